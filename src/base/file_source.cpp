/*
 * Resolves a path either to the file system or to a member of an archive on it. SplitAtPack makes
 * that choice for opening, for listing and for the pack test alike. Opening a member unpacks it
 * whole into memory and copies it to an anonymous file, so the caller gets a plain descriptor in
 * both cases. Errors travel as errno values, which PackProblem can later put into words.
 */
#include "base/file_source.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "platform/archive/pack_archive.h"

namespace qv {

namespace {

char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only the name's letters are folded, so end must be given in lower case. A name that is nothing
// but the ending, such as ".zip", does not match.
bool EndsWithNoCase(std::string_view name, std::string_view end) {
  if (name.size() <= end.size()) return false;
  std::string_view tail = name.substr(name.size() - end.size());
  for (size_t i = 0; i < end.size(); ++i) {
    if (Lower(tail[i]) != end[i]) return false;
  }
  return true;
}

int OpenHostFile(const std::string& path) {
  int fd;
  do {
    // O_NONBLOCK: a FIFO without a writer opens at once; O_NOCTTY: a
    // terminal named here never becomes ours.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st;
  int err = 0;
  // The type is asked of the open descriptor, not of the path, so the file checked is the one that
  // will be read even if the name is replaced meanwhile.
  if (::fstat(fd, &st) != 0) {
    err = errno;
  } else if (!S_ISREG(st.st_mode)) {
    err = EACCES;
  }
  if (err != 0) {
    ::close(fd);
    // Set again after close, which may change errno itself.
    errno = err;
    return -1;
  }
  // Reads of a regular file never wait anyway; the flag goes so that the
  // descriptor behaves as any other.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

// Splits path at the first part that is a pack on the file system: the pack's
// path and what follows it inside ("" for its top).
bool SplitAtPack(const std::string& path, std::string& pack, std::string& inside) {
  size_t start = 0;
  while (start < path.size()) {
    size_t slash = path.find('/', start);
    // The last part is not tested unless a slash follows it: "art/P.ZIP" is the archive as a file,
    // "art/P.ZIP/" is its top folder with inside "".
    if (slash == std::string::npos) return false;
    std::string_view part(path.data() + start, slash - start);
    if (IsPackName(part)) {
      std::string prefix = path.substr(0, slash);
      struct stat st;
      // A real directory called "old.zip" is not a regular file, so the search goes on to the
      // parts below it.
      if (::stat(prefix.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        pack = prefix;
        inside = path.substr(slash + 1);
        return true;
      }
    }
    start = slash + 1;
  }
  return false;
}

// A member's name without the "./" some archivers put before every name.
std::string_view MemberPath(std::string_view name) {
  while (name.size() >= 2 && name[0] == '.' && name[1] == '/') name.remove_prefix(2);
  return name;
}

// Closes the pack's descriptor on whichever return is taken. A copy would close the same
// descriptor twice.
struct PackFile {
  int fd = -1;
  ~PackFile() {
    if (fd >= 0) ::close(fd);
  }
};

int Fail(int errnoValue) {
  errno = errnoValue;
  return -1;
}

// An anonymous regular file holding bytes, read from its start.
int MemoryFile(const std::string& bytes) {
  int fd = ::memfd_create("quixview-member", MFD_CLOEXEC);
  if (fd < 0) return -1;
  size_t done = 0;
  while (done < bytes.size()) {
    // One write may take fewer bytes than asked, so the loop goes on from done until the whole
    // member is stored.
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes sets no errno; treating it as EIO keeps the loop from spinning
      // forever.
      int err = n < 0 ? errno : EIO;
      ::close(fd);
      // The file lives in memory, so running out of room is reported as lack of memory, not as a
      // full disk.
      return Fail(err == ENOSPC ? ENOMEM : err);
    }
    done += static_cast<size_t>(n);
  }
  // The writes leave the offset at the end, where a reader would get nothing.
  if (::lseek(fd, 0, SEEK_SET) != 0) {
    int err = errno;
    ::close(fd);
    return Fail(err);
  }
  return fd;
}

// The member's bytes: 0, or the errno value that says why not.
int ReadMember(const PackInput& pack, const std::string& member, std::string& data) {
  // "sub/" passes IsSafeMemberName but names a folder, hence the separate slash test. An empty
  // member fails the first test, so back() is not reached for it.
  if (!IsSafeMemberName(member) || member.back() == '/') return EPERM;
  PackResult r;
  try {
    r = ReadPackMember(
        pack, [&](const PackMember& m) { return MemberPath(m.name) == member; }, kMaxMemberBytes,
        data);
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
  switch (r) {
    case PackResult::Ok:
      return 0;
    case PackResult::NotFound:
      return ENOENT;
    case PackResult::TooLarge:
      return ENOMEM;
    case PackResult::Encrypted:
      return EACCES;
    case PackResult::Unopened:
    case PackResult::Damaged:
      return EBADMSG;
  }
  return EBADMSG;
}

int OpenMember(const std::string& packPath, const std::string& member) {
  // Tested here as well as in ReadMember, so that a refused name fails before the pack is opened.
  if (!IsSafeMemberName(member) || member.back() == '/') return Fail(EPERM);
  PackFile pack{OpenHostFile(packPath)};
  if (pack.fd < 0) return -1;
  std::string data;
  int err = ReadMember(PackInput{pack.fd, {}}, member, data);
  return err ? Fail(err) : MemoryFile(data);
}

bool ListHostFolder(const std::string& folder, std::vector<SourceEntry>& entries) {
  DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!d) return false;
  int fd = ::dirfd(d);
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] == 0 || e->d_name[0] == '.') continue;
    SourceEntry entry{e->d_name, SourceKind::Other};
    // The directory's own type tells most entries apart without a stat.
    bool regular = e->d_type == DT_REG;
    // Some file systems report no type, and a link's own type says nothing of its target. The stat
    // follows links: one to a regular file counts as a file, a broken one stays Other.
    if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
      struct stat st;
      regular = ::fstatat(fd, e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
    }
    if (regular) entry.kind = IsPackName(entry.name) ? SourceKind::Folder : SourceKind::File;
    entries.push_back(std::move(entry));
  }
  ::closedir(d);
  return true;
}

bool ListPackFolder(const PackInput& pack, const std::string& inside,
                    std::vector<SourceEntry>& entries) {
  std::set<std::string, std::less<>> folders;
  PackResult r = ListPack(pack, [&](const PackMember& m) {
    std::string_view name = MemberPath(m.name);
    // As inside ends in '/', "sub/" does not also take in "subway/x.ans".
    if (!IsSafeMemberName(name) || name.substr(0, inside.size()) != inside) return true;
    std::string_view rest = name.substr(inside.size());
    size_t slash = rest.find('/');
    // An empty rest is the entry of the listed folder itself.
    if (rest.empty() || rest[0] == '.') return true;
    // With inside "sub/", the member "sub/a/b.ans" leaves "a/b.ans" and lists folder "a", while
    // "sub/c.ans" lists file "c.ans". A directory entry without a slash gives its whole rest as
    // the folder's name.
    if (slash != std::string_view::npos || m.directory) {
      std::string_view folder = rest.substr(0, slash);
      // The set keeps a folder from being listed again for a further member below it.
      if (folders.insert(std::string(folder)).second) {
        entries.push_back({std::string(folder), SourceKind::Folder});
      }
    } else {
      // A pack inside a pack is a file: packs are entered one level deep.
      entries.push_back({std::string(rest), SourceKind::File});
    }
    return true;
  });
  // A pack cut short still lists what came before the break.
  return r != PackResult::Unopened;
}

}  // namespace

bool IsPackName(std::string_view name) {
  static constexpr std::string_view kEnds[] = {".zip", ".rar",    ".7z",      ".lha",   ".lzh",
                                               ".arj", ".cab",    ".tar",     ".tgz",   ".tbz",
                                               ".txz", ".tar.gz", ".tar.bz2", ".tar.xz"};
  for (std::string_view end : kEnds) {
    if (EndsWithNoCase(name, end)) return true;
  }
  return false;
}

// Checks the name part by part: "a//b", "a/../b" and "/a" fail. One closing slash passes, since
// the loop ends before an empty last part is looked at.
bool IsSafeMemberName(std::string_view name) {
  if (name.empty() || name[0] == '/') return false;
  size_t start = 0;
  while (start < name.size()) {
    size_t slash = name.find('/', start);
    std::string_view part = name.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return true;
}

bool IsInsidePack(const std::string& path) {
  std::string pack, inside;
  return SplitAtPack(path, pack, inside);
}

bool ListFolder(const std::string& folder, std::vector<SourceEntry>& entries) {
  std::string pack, inside;
  if (SplitAtPack(folder, pack, inside)) {
    // The last character is taken to be the closing slash and is left out of the check; the top of
    // the pack, "", needs none.
    if (!inside.empty() && !IsSafeMemberName(inside.substr(0, inside.size() - 1))) return false;
    PackFile file{OpenHostFile(pack)};
    if (file.fd < 0) return false;
    return ListPackFolder(PackInput{file.fd, {}}, inside, entries);
  }
  return ListHostFolder(folder, entries);
}

bool ListPackBytes(std::string_view pack, const std::string& inside,
                   std::vector<SourceEntry>& entries) {
  // The bytes in memory take the descriptor's place; the listing code is the same as for a pack on
  // disk.
  return ListPackFolder(PackInput{-1, pack}, inside, entries);
}

int ReadPackBytesMember(std::string_view pack, const std::string& member, std::string& data) {
  return ReadMember(PackInput{-1, pack}, member, data);
}

int OpenSourceFile(const std::string& path) {
  std::string pack, inside;
  if (SplitAtPack(path, pack, inside)) return OpenMember(pack, inside);
  return OpenHostFile(path);
}

std::string PackProblem(const std::string& rawPath, int errnoValue) {
  if (!IsInsidePack(rawPath)) return {};
  // Member names are anything the archive says: no control byte reaches the
  // terminal the message is written on.
  std::string path = rawPath;
  for (char& c : path) {
    // Without the cast, UTF-8 bytes would be negative where char is signed and would become "?"
    // too.
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  }
  switch (errnoValue) {
    case ENOMEM:
      return path + ": larger than the 16 MiB a pack member may have";
    case EACCES:
      return path + ": the member is encrypted";
    case EPERM:
      return path + ": the name leaves the pack";
    case EBADMSG:
      return path + ": the pack is damaged";
    case ENOENT:
      return path + ": no such member in the pack";
    // Values without a pack meaning, EMFILE for one, give an empty text.
    default:
      return {};
  }
}

}  // namespace qv
