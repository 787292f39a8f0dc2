// A file, directory or memory failure that ends the program. The code is the
// DOS error number, shown in the message and used as the exit code.
#pragma once

#include <string>
#include <string_view>

namespace qv {

struct FatalError {
  int code;
  std::string detail = {};  // what the number alone does not say (a pack's trouble)
};

// What DOS calls an error number ("file not found"); "error" for others.
const char* DosErrorName(int code);

// The DOS error number closest to a C library errno value.
int DosErrorCode(int errnoValue);

// The same for a failure on the file named by path: ENOENT is "file not found"
// (2) only while the file's directory is there; when the directory is missing
// or was removed meanwhile, DOS says "path not found" (3).
int DosErrorCode(int errnoValue, std::string_view path);

// The same for a failure on a directory itself (making it current, asking
// for the current one): ENOENT is "path not found" (3).
int DosDirectoryErrorCode(int errnoValue);

}  // namespace qv
