// Interim entry point until the terminal host and the main loop land.
#include <cstdio>

int main() {
  std::puts("quixview 3.50");
  return 0;
}
