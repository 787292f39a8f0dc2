// A file, directory or memory failure that ends the program. The code is the
// DOS error number, shown in the message and used as the exit code.
#pragma once

#include <cerrno>

namespace qv {

struct FatalError {
  int code;
};

// The DOS error number closest to a C library errno value.
inline int DosErrorCode(int errnoValue) {
  struct Pair {
    int errnoValue;
    int dos;
  };
  static constexpr Pair kTable[] = {
      {ENOENT, 2}, {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {ELOOP, 3},  {EMFILE, 4},  {ENFILE, 4},
      {EACCES, 5}, {EPERM, 5},   {EROFS, 5},        {EISDIR, 5}, {EBADF, 6},   {ENOMEM, 8},
      {EIO, 29},   {ENOSPC, 39}, {EDQUOT, 39},      {EFBIG, 39}, {EEXIST, 80},
  };
  for (const Pair& p : kTable) {
    if (p.errnoValue == errnoValue) return p.dos;
  }
  return 5;  // anything else: access denied
}

}  // namespace qv
