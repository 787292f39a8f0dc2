// Where the program's files come from: the folders of the file system, and
// art packs (archives) read as folders. Every file the program reads is
// opened through here (base/open_file.h), so a path may run into a pack:
// "art/PACK.ZIP/sub/pic.ans" is the member "sub/pic.ans" of art/PACK.ZIP.
// Packs are read-only; nothing is ever written inside one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// A member is read into memory only up to this size.
constexpr size_t kMaxMemberBytes = 16 * 1024 * 1024;

enum class SourceKind : unsigned char {
  File,    // an ordinary file (or a link to one), or a member
  Folder,  // a pack, or a folder inside one: the picker enters it
  Other,   // anything the pickers never list
};

struct SourceEntry {
  std::string name;
  SourceKind kind = SourceKind::Other;
};

// The names of a folder ("" for the current one, else ending in '/'), in its
// own order; hidden names never. A pack's folder holds the members below it
// with safe names (no ".." or "." part, not absolute); a folder that is only
// implied by its members' names is listed once, where it first appears.
// False when the folder cannot be read.
bool ListFolder(const std::string& folder, std::vector<SourceEntry>& entries);

// A name the file pickers treat as a pack (by its extension: .zip, .rar,
// .7z, .lha, .lzh, .arj, .tar, .tgz and the like).
bool IsPackName(std::string_view name);

// A path inside a pack, such as "art/PACK.ZIP/pic.ans".
bool IsInsidePack(const std::string& path);

// Opens path for reading as base/open_file.h says; a member comes back as a
// descriptor of an anonymous regular file holding its bytes. A member that is
// too large fails with ENOMEM, an encrypted one with EACCES, a damaged one
// with EIO, a name that would leave the pack with EACCES.
int OpenSourceFile(const std::string& path);

// What went wrong, in words, after OpenSourceFile(path) failed with
// errnoValue inside a pack; empty for a file of the file system.
std::string PackProblem(const std::string& path, int errnoValue);

// The listing of folder inside ("" or ending in '/') of a pack held in
// memory, as ListFolder gives it; and a member of it read as OpenSourceFile
// reads one (0 or the errno value). For checks that have no file.
bool ListPackBytes(std::string_view pack, const std::string& inside,
                   std::vector<SourceEntry>& entries);
int ReadPackBytesMember(std::string_view pack, const std::string& member, std::string& data);

// A member name that stays inside its pack.
bool IsSafeMemberName(std::string_view name);

}  // namespace qv
