/*
 * Translates errno values into DOS error numbers and gives words for those numbers. One table does
 * the translation; the path and directory variants settle ENOENT first, where DOS tells a missing
 * file from a missing directory, and pass the rest to that table.
 */
#include "base/fatal_error.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace qv {

namespace {

constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;

// A directory that is gone: not there, not a directory, or removed while it
// was still someone's current directory (it then has no links left).
bool DirectoryGone(const std::string& directory) {
  struct stat st;
  return ::stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_nlink == 0;
}

std::string DirectoryOf(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // A slash at index 0 is kept, so "/a.ans" gives "/" rather than an empty string, while
  // "art/a.ans" gives "art".
  return std::string(path.substr(0, slash == 0 ? 1 : slash));
}

}  // namespace

const char* DosErrorName(int code) {
  switch (code) {
    case 2: return "file not found";
    case 3: return "path not found";
    case 4: return "too many open files";
    case 5: return "access denied";
    case 6: return "invalid handle";
    case 8: return "not enough memory";
    case 29: return "write fault";
    case 30: return "read fault";
    case 39: return "disk full";
    default: return "error";
  }
}

int DosErrorCode(int errnoValue) {
  struct Pair {
    int errnoValue;
    int dos;
  };
  static constexpr Pair kTable[] = {
      {ENOENT, kFileNotFound},
      {ENOTDIR, kPathNotFound},
      {ENAMETOOLONG, kPathNotFound},
      {ELOOP, kPathNotFound},
      {EMFILE, 4},
      {ENFILE, 4},
      {EACCES, 5},
      {EPERM, 5},
      {EROFS, 5},
      {EISDIR, 5},
      {ENXIO, 5},
      {EBADF, 6},
      {ENOMEM, 8},
      {EIO, 29},
      {EBADMSG, 30},
      {ENOSPC, 39},
      {EDQUOT, 39},
      {EFBIG, 39},
      {EEXIST, 80},
  };
  for (const Pair& p : kTable) {
    if (p.errnoValue == errnoValue) return p.dos;
  }
  return 5;  // anything else: access denied
}

int DosErrorCode(int errnoValue, std::string_view path) {
  // The directory is looked at only for ENOENT, and only after the failure, so the answer reflects
  // its state now. A member missing from "art/P.ZIP/x.ans" gives 3 as well, because "art/P.ZIP" is
  // a regular file.
  if (errnoValue == ENOENT && DirectoryGone(DirectoryOf(path))) return kPathNotFound;
  return DosErrorCode(errnoValue);
}

int DosDirectoryErrorCode(int errnoValue) {
  return errnoValue == ENOENT ? kPathNotFound : DosErrorCode(errnoValue);
}

}  // namespace qv
