#include "platform/archive/pack_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <memory>

namespace qv {

namespace {

struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
using Archive = std::unique_ptr<archive, ArchiveCloser>;

struct Source {
  Archive reader;
};

bool Open(const PackInput& pack, Source& source) {
  source.reader.reset(archive_read_new());
  archive* a = source.reader.get();
  if (!a) return false;
  archive_read_support_filter_all(a);
  archive_read_support_format_all(a);
  if (pack.fd >= 0) {
    if (::lseek(pack.fd, 0, SEEK_SET) != 0) return false;
    return archive_read_open_fd(a, pack.fd, 64 * 1024) == ARCHIVE_OK;
  }
  return archive_read_open_memory(a, pack.bytes.data(), pack.bytes.size()) == ARCHIVE_OK;
}

// The next header; Damaged past a broken one, NotFound at the end.
PackResult NextHeader(archive* a, archive_entry*& entry) {
  int r = archive_read_next_header(a, &entry);
  if (r == ARCHIVE_EOF) return PackResult::NotFound;
  if (r == ARCHIVE_OK || r == ARCHIVE_WARN) return PackResult::Ok;
  return PackResult::Damaged;
}

PackMember Describe(archive_entry* entry) {
  PackMember m;
  const char* name = archive_entry_pathname(entry);
  m.name = name ? name : "";
  m.directory = archive_entry_filetype(entry) == AE_IFDIR;
  if (!m.directory && !m.name.empty() && m.name.back() == '/') m.directory = true;
  if (archive_entry_size_is_set(entry)) m.size = archive_entry_size(entry);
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
    if ((archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_RAW)
      return PackResult::Unopened;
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
    if ((archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_RAW)
      return PackResult::Unopened;
    PackMember m = Describe(entry);
    if (m.directory || !wanted(m)) continue;
    if (archive_entry_filetype(entry) != AE_IFREG) return PackResult::NotFound;
    if (archive_entry_is_encrypted(entry)) return PackResult::Encrypted;
    if (m.size > static_cast<int64_t>(bound)) return PackResult::TooLarge;
    data.clear();
    char chunk[64 * 1024];
    for (;;) {
      la_ssize_t n = archive_read_data(a, chunk, sizeof chunk);
      if (n == 0) return PackResult::Ok;
      if (n < 0) {
        // libarchive knows a member is encrypted only once it tries to read it.
        if (archive_entry_is_encrypted(entry)) return PackResult::Encrypted;
        return PackResult::Damaged;
      }
      if (data.size() + static_cast<size_t>(n) > bound) return PackResult::TooLarge;
      data.append(chunk, static_cast<size_t>(n));
    }
  }
}

}  // namespace qv
