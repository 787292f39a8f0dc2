/*
 * Forwards to OpenSourceFile, which handles host files and pack members alike.
 */
#include "base/open_file.h"

#include "base/file_source.h"

namespace qv {

int OpenRegularFile(const std::string& path) {
  return OpenSourceFile(path);
}

}  // namespace qv
