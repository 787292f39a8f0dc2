/*
 * Reads archives through a libarchive bound at run time, so every library call goes through the
 * table Api returns. Each listing or read opens its own reader at the start of the pack, walks the
 * headers in order, describes entries to the caller as plain records, and frees the reader on
 * return. Open is the one place that checks whether the library loaded; the code after it relies
 * on that.
 */
#include "platform/archive/pack_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <memory>

namespace qv {

namespace {

// libarchive, with the compression and character-set libraries behind it,
// is loaded the first time a pack is opened: a program that never opens
// one (most runs of quixrender) does not pay for loading it at start.
struct ArchiveApi {
  // decltype takes only the signature from libarchive's header, so naming the functions here does
  // not make the program link against them.
  decltype(&::archive_read_free) read_free = nullptr;
  decltype(&::archive_read_new) read_new = nullptr;
  decltype(&::archive_read_support_filter_all) read_support_filter_all = nullptr;
  decltype(&::archive_read_support_format_all) read_support_format_all = nullptr;
  decltype(&::archive_read_open_fd) read_open_fd = nullptr;
  decltype(&::archive_read_open_memory) read_open_memory = nullptr;
  decltype(&::archive_read_next_header) read_next_header = nullptr;
  decltype(&::archive_entry_pathname) entry_pathname = nullptr;
  decltype(&::archive_entry_filetype) entry_filetype = nullptr;
  decltype(&::archive_entry_size_is_set) entry_size_is_set = nullptr;
  decltype(&::archive_entry_size) entry_size = nullptr;
  decltype(&::archive_format) format = nullptr;
  decltype(&::archive_entry_is_encrypted) entry_is_encrypted = nullptr;
  decltype(&::archive_read_data) read_data = nullptr;
};

const ArchiveApi* Api() {
  // The lambda runs once, even with several threads calling, and a failure is remembered too:
  // after one null result later calls do not try to load again.
  static const ArchiveApi* api = []() -> const ArchiveApi* {
    void* lib = dlopen(QV_LIBARCHIVE_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) return nullptr;
    static ArchiveApi a;
    bool all = true;
    auto get = [&](auto& f, const char* name) {
      f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(dlsym(lib, name));
      all = all && f != nullptr;
    };
    get(a.read_free, "archive_read_free");
    get(a.read_new, "archive_read_new");
    get(a.read_support_filter_all, "archive_read_support_filter_all");
    get(a.read_support_format_all, "archive_read_support_format_all");
    get(a.read_open_fd, "archive_read_open_fd");
    get(a.read_open_memory, "archive_read_open_memory");
    get(a.read_next_header, "archive_read_next_header");
    get(a.entry_pathname, "archive_entry_pathname");
    get(a.entry_filetype, "archive_entry_filetype");
    get(a.entry_size_is_set, "archive_entry_size_is_set");
    get(a.entry_size, "archive_entry_size");
    get(a.format, "archive_format");
    get(a.entry_is_encrypted, "archive_entry_is_encrypted");
    get(a.read_data, "archive_read_data");
    // One missing symbol rejects the whole table, so callers test the table and never a single
    // pointer.
    return all ? &a : nullptr;
  }();
  return api;
}

struct ArchiveCloser {
  // Api() needs no null test: a reader exists only if the table loaded, and unique_ptr skips the
  // deleter when empty.
  void operator()(archive* a) const { Api()->read_free(a); }
};
using Archive = std::unique_ptr<archive, ArchiveCloser>;

struct Source {
  Archive reader;
};

bool Open(const PackInput& pack, Source& source) {
  if (Api() == nullptr) return false;
  source.reader.reset(Api()->read_new());
  archive* a = source.reader.get();
  if (!a) return false;
  Api()->read_support_filter_all(a);
  Api()->read_support_format_all(a);
  if (pack.fd >= 0) {
    // An earlier call leaves the descriptor's offset wherever its reading stopped. A descriptor
    // that cannot seek fails here.
    if (::lseek(pack.fd, 0, SEEK_SET) != 0) return false;
    return Api()->read_open_fd(a, pack.fd, 64 * 1024) == ARCHIVE_OK;
  }
  // libarchive reads these bytes in place, so they must outlive the reader.
  return Api()->read_open_memory(a, pack.bytes.data(), pack.bytes.size()) == ARCHIVE_OK;
}

// The next header; Damaged past a broken one, NotFound at the end.
PackResult NextHeader(archive* a, archive_entry*& entry) {
  int r = Api()->read_next_header(a, &entry);
  if (r == ARCHIVE_EOF) return PackResult::NotFound;
  if (r == ARCHIVE_OK || r == ARCHIVE_WARN) return PackResult::Ok;
  return PackResult::Damaged;
}

PackMember Describe(archive_entry* entry) {
  PackMember m;
  const char* name = Api()->entry_pathname(entry);
  m.name = name ? name : "";
  m.directory = Api()->entry_filetype(entry) == AE_IFDIR;
  // A trailing slash marks a folder even when the stored type does not.
  if (!m.directory && !m.name.empty() && m.name.back() == '/') m.directory = true;
  if (Api()->entry_size_is_set(entry)) m.size = Api()->entry_size(entry);
  return m;
}

}  // namespace

PackResult ListPack(const PackInput& pack, const std::function<bool(const PackMember&)>& each) {
  Source source;
  if (!Open(pack, source)) return PackResult::Unopened;
  archive* a = source.reader.get();
  for (;;) {
    archive_entry* entry = nullptr;
    PackResult r = NextHeader(a, entry);
    if (r == PackResult::NotFound) return PackResult::Ok;
    if (r != PackResult::Ok) return r;
    // A raw stream (a lone .gz) has one nameless member: no folder.
    if ((Api()->format(a) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_RAW)
      return PackResult::Unopened;
    // Stopping early counts as success, so damage in later headers goes unreported.
    if (!each(Describe(entry))) return PackResult::Ok;
  }
}

PackResult ReadPackMember(const PackInput& pack,
                          const std::function<bool(const PackMember&)>& wanted, size_t bound,
                          std::string& data) {
  Source source;
  if (!Open(pack, source)) return PackResult::Unopened;
  archive* a = source.reader.get();
  for (;;) {
    archive_entry* entry = nullptr;
    PackResult r = NextHeader(a, entry);
    if (r != PackResult::Ok) return r;
    if ((Api()->format(a) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_RAW)
      return PackResult::Unopened;
    PackMember m = Describe(entry);
    // Folders are passed over before wanted sees them. The first member accepted settles the
    // result, so a later duplicate of its name is never tried.
    if (m.directory || !wanted(m)) continue;
    if (Api()->entry_filetype(entry) != AE_IFREG) return PackResult::NotFound;
    if (Api()->entry_is_encrypted(entry)) return PackResult::Encrypted;
    // An unknown size is -1 and passes here, which leaves the limit to the read loop.
    if (m.size > static_cast<int64_t>(bound)) return PackResult::TooLarge;
    // Results before this point leave data as it was; a failure after it leaves the part already
    // read.
    data.clear();
    char chunk[64 * 1024];
    for (;;) {
      la_ssize_t n = Api()->read_data(a, chunk, sizeof chunk);
      if (n == 0) return PackResult::Ok;
      if (n < 0) {
        // libarchive knows a member is encrypted only once it tries to read it.
        if (Api()->entry_is_encrypted(entry)) return PackResult::Encrypted;
        return PackResult::Damaged;
      }
      // Tested before appending, so data never exceeds bound. With a bound of 100000, a first
      // chunk of 65536 fits and a second full one would make 131072, so the result is TooLarge.
      if (data.size() + static_cast<size_t>(n) > bound) return PackResult::TooLarge;
      data.append(chunk, static_cast<size_t>(n));
    }
  }
}

}  // namespace qv
