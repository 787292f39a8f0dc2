// The directory scan: the ordinary files of one directory whose DOS names
// (the name itself, or the alias of a long name) match a DOS mask, in the
// order the directory lists them.
#include "files/scan.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/file_source.h"
#include "base/viewer_state.h"
#include "files/dos_names.h"

namespace qv {

namespace {

constexpr size_t kNameWidth = 8;
constexpr size_t kExtensionWidth = 3;

// One field of a mask as DOS keeps it: '*' already spread into '?' up to the
// field's width, so matching is a cell-by-cell compare.
struct MaskField {
  char cells[kNameWidth] = {};
  size_t length = 0;
};

struct Mask {
  MaskField name;
  MaskField extension;
};

// Both separators: a user may still type "art\*.ans".
bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

size_t FilePartStart(std::string_view mask) {
  size_t at = mask.size();
  while (at > 0 && !IsSeparator(mask[at - 1])) --at;
  return at;
}

// Splits "name.ext" at its one dot; false when there is more than one.
bool SplitAtDot(std::string_view text, std::string_view& name, std::string_view& extension) {
  size_t dot = text.find('.');
  if (dot == std::string_view::npos) {
    name = text;
    extension = {};
    return true;
  }
  if (text.find('.', dot + 1) != std::string_view::npos) return false;
  name = text.substr(0, dot);
  extension = text.substr(dot + 1);
  return true;
}

// What DOS does with a field of the mask: an over-long field is cut at its
// width, and "*" makes every later cell of the field a "?".
MaskField ParseField(std::string_view text, size_t width) {
  MaskField f;
  for (char c : text) {
    if (f.length == width) break;
    if (c == '*') {
      while (f.length < width) f.cells[f.length++] = '?';
      break;
    }
    f.cells[f.length++] = c;
  }
  return f;
}

bool ParseMask(std::string_view filePart, Mask& mask) {
  std::string_view name, extension;
  if (filePart.empty() || !SplitAtDot(filePart, name, extension)) return false;
  mask.name = ParseField(name, kNameWidth);
  mask.extension = ParseField(extension, kExtensionWidth);
  return true;
}

char Fold(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Cell by cell over the field's width; past its end a field holds "nothing",
// which a "?" accepts (DOS pads with blanks, and "?" takes a blank).
bool FieldMatches(const MaskField& f, std::string_view value, size_t width) {
  for (size_t i = 0; i < width; ++i) {
    bool maskEnded = i >= f.length;
    if (!maskEnded && f.cells[i] == '?') continue;
    bool valueEnded = i >= value.size();
    if (maskEnded || valueEnded) {
      if (maskEnded != valueEnded) return false;
      continue;
    }
    if (Fold(f.cells[i]) != Fold(value[i])) return false;
  }
  return true;
}

bool NameMatches(const Mask& mask, std::string_view name) {
  std::string_view base, extension;
  if (!SplitAtDot(name, base, extension)) return false;
  if (base.empty() || base.size() > kNameWidth || extension.size() > kExtensionWidth) {
    return false;
  }
  return FieldMatches(mask.name, base, kNameWidth) &&
         FieldMatches(mask.extension, extension, kExtensionWidth);
}

void StoreEntry(uint8_t* table, int index, std::string_view name) {
  uint8_t* e = table + (index - 1) * kFileEntrySize;
  size_t length = std::min<size_t>(name.size(), kFileEntrySize - 1);
  e[0] = static_cast<uint8_t>(length);
  std::memcpy(e + 1, name.data(), length);
}

}  // namespace

namespace {

// The names a listing can show, in the folder's order: hidden ones (and
// "." and "..") never are.
struct Listing {
  std::vector<std::string> names;
  std::vector<SourceKind> kinds;
};

bool ReadListing(const std::string& directory, Listing& listing) {
  std::vector<SourceEntry> entries;
  if (!ListFolder(directory, entries)) return false;
  listing.names.reserve(entries.size());
  listing.kinds.reserve(entries.size());
  for (SourceEntry& e : entries) {
    listing.names.push_back(std::move(e.name));
    listing.kinds.push_back(e.kind);
  }
  return true;
}

void StoreFolder(uint8_t* table, int index, std::string_view name) {
  StoreEntry(table, index, name);
  table[(index - 1) * kFileEntrySize] |= kFolderFlag;
}

}  // namespace

void ScanDirectory(std::string_view mask, uint8_t* table, int16_t& count, FolderEntries folders) {
  ScanFolder(MaskDirectory(mask), mask.substr(FilePartStart(mask)), table, count, folders);
}

void ScanFolder(const std::string& directory, std::string_view filePart, uint8_t* table,
                int16_t& count, FolderEntries folders) {
  count = 0;
  Mask parsed;
  if (!ParseMask(filePart, parsed)) return;
  Listing listing;
  if (!ReadListing(directory, listing)) return;
  const bool inside = IsInsidePack(directory);
  if (folders == FolderEntries::Listed && inside) {
    StoreFolder(table, ++count, kUpName);
  }
  // Every name of the directory counts for the aliases, so that they do not
  // depend on the mask.
  const std::vector<std::string> dosNames = DosNames(listing.names);
  for (size_t i = 0; i < dosNames.size() && count < kMaxFileEntries; ++i) {
    if (dosNames[i].empty()) continue;
    // Folders are listed whatever the mask, as DOS lists directories; a pack
    // is a file to a picker that does not enter them.
    SourceKind kind = listing.kinds[i];
    if (kind == SourceKind::Folder && folders == FolderEntries::Listed) {
      StoreFolder(table, ++count, dosNames[i]);
      continue;
    }
    if (kind == SourceKind::Folder && inside) continue;
    if (kind == SourceKind::Other || !NameMatches(parsed, dosNames[i])) continue;
    StoreEntry(table, ++count, dosNames[i]);
  }
}

std::string RealName(std::string_view directory, std::string_view dosName) {
  std::string here = std::string(directory) + std::string(dosName);
  struct stat st;
  // A DOS name that is there is its own file: no alias is ever a name that
  // is taken.
  if (!IsInsidePack(here) && lstat(here.c_str(), &st) == 0) return std::string(dosName);
  Listing listing;
  if (!ReadListing(std::string(directory), listing)) return std::string(dosName);
  for (const std::string& name : listing.names) {
    if (name == dosName) return name;
  }
  const std::vector<std::string> dosNames = DosNames(listing.names);
  for (size_t i = 0; i < dosNames.size(); ++i) {
    if (dosNames[i] == dosName) return listing.names[i];
  }
  return std::string(dosName);  // gone since the scan: opening it says so
}

int FindEntry(const uint8_t* table, int count, std::string_view directory,
              std::string_view realName) {
  Listing listing;
  if (!ReadListing(std::string(directory), listing)) return 0;
  const std::vector<std::string> dosNames = DosNames(listing.names);
  std::string dosName;
  for (size_t i = 0; i < listing.names.size(); ++i) {
    if (listing.names[i] == realName) dosName = dosNames[i];
  }
  if (dosName.empty()) return 0;
  for (int index = 1; index <= count; ++index) {
    if (EntryName(table, index) == dosName) return index;
  }
  return 0;
}

bool EntryIsFolder(const uint8_t* table, int index) {
  return (table[(index - 1) * kFileEntrySize] & kFolderFlag) != 0;
}

std::string EntryName(const uint8_t* table, int index) {
  const uint8_t* e = table + (index - 1) * kFileEntrySize;
  size_t length = std::min<size_t>(e[0] & ~kFolderFlag, kFileEntrySize - 1);
  return std::string(reinterpret_cast<const char*>(e + 1), length);
}

std::string MaskDirectory(std::string_view mask) {
  std::string directory(mask.substr(0, FilePartStart(mask)));
  std::replace(directory.begin(), directory.end(), '\\', '/');
  return directory;
}

bool MatchesMask(std::string_view mask, std::string_view name) {
  Mask parsed;
  if (!ParseMask(mask.substr(FilePartStart(mask)), parsed)) return false;
  return NameMatches(parsed, name);
}

}  // namespace qv
