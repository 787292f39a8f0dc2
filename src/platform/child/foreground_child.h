// Runs a child as the foreground job of the terminal the viewer is on.
#pragma once

#include <string>
#include <vector>

namespace qv {

// Starts argv in a process group of its own that takes ttyFd as its
// foreground group, waits for it while calling service (when given) about
// every 50 ms, and gives the terminal back to our group. 0 when the child
// could be started, else the errno of the failed start.
int RunForegroundChild(int ttyFd, const std::vector<std::string>& argv, void (*service)(void*),
                       void* context);

}  // namespace qv
