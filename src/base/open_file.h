// Opening a file the program reads (a picture, a capture, a module, a
// program's head). A name in the table may have been replaced by anything
// since the scan: a FIFO or a device would block the open or the reads, deaf
// to every key, so opening never waits and only a regular file is kept.
#pragma once

#include <string>

namespace qv {

// A descriptor for reading, or -1 with errno set (a path into an art pack
// opens the member: base/file_source.h); anything but a regular file
// (a directory, a FIFO, a device, a socket) fails with EACCES, which DOS calls
// "access denied" (5).
int OpenRegularFile(const std::string& path);

}  // namespace qv
