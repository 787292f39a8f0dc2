// Interim picker: leaves at once until the file picker lands.
#include "files/picker.h"

namespace qv {

void PickFile(Console&, ViewerState&, int16_t& fileIndex, const uint8_t*, int16_t count,
              uint8_t& done) {
  fileIndex = static_cast<int16_t>(count + 1);
  done = 1;
}

}  // namespace qv
