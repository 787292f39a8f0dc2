/*
 * Finds the SAUCE record in the last 128 bytes of a file, decodes it into a Sauce, and works out
 * how many leading bytes are the picture itself. ReadSauceFile fetches just enough of the end for
 * the largest comment block and passes it to ReadSauce, which does the parsing in memory. The
 * Sauce methods then interpret the raw numbers, whose meaning depends on dataType and fileType,
 * and SauceJson prints both the raw and the interpreted values.
 */
#include "art/sauce.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/fatal_error.h"
#include "base/open_file.h"
#include "platform/cp437.h"

namespace qv {

namespace {

constexpr size_t kCommentHeader = 5;  // "COMNT"
// 128 + 5 + 64 * 255 + 1 = 16454 bytes: the record, the comment header, the most lines a one-byte
// count can give, and the Ctrl-Z.
constexpr size_t kLongestTail =
    kSauceSize + kCommentHeader + kSauceCommentLine * kSauceMaxComments + 1;

// A fixed-width field: up to the first NUL, trailing blanks dropped, as UTF-8.
std::string Field(const char* p, size_t n) {
  size_t len = 0;
  while (len < n && p[len] != '\0') ++len;
  while (len > 0 && p[len - 1] == ' ') --len;
  std::string out;
  for (size_t i = 0; i < len; ++i) AppendUtf8(out, kCp437Glyphs[uint8_t(p[i])]);
  return out;
}

// Low byte first: 0x2C 0x01 is 300.
uint16_t Word(const char* p) {
  return uint16_t(uint8_t(p[0]) | uint8_t(p[1]) << 8);
}

bool CharacterTypeWithFlags(uint8_t fileType) {
  return fileType == kSauceAscii || fileType == kSauceAnsi || fileType == kSauceAnsiMation;
}

std::string Json(const std::string& s) {
  std::string out = "\"";
  // Bytes from 0x80 up are copied as they are, so UTF-8 sequences stay whole; read as signed char
  // they would be negative and land in the control branch below.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

}  // namespace

bool Sauce::HasAnsiFlags() const {
  return (dataType == kSauceCharacter && CharacterTypeWithFlags(fileType)) ||
         dataType == kSauceBinaryText;
}

int Sauce::LetterSpacing() const {
  if (!HasAnsiFlags()) return 0;
  // Bits 1 and 2 hold the choice: flags 0x05 shifts to 2, which is 9 dots. Values 0 and 3 choose
  // nothing.
  switch ((flags >> 1) & 3) {
    case 1: return 8;
    case 2: return 9;
    default: return 0;
  }
}

int Sauce::Width() const {
  switch (dataType) {
    case kSauceCharacter:
      return fileType <= kSauceTundraDraw && fileType != kSauceRip && fileType != kSauceHtml &&
                     fileType != kSauceSource
                 ? tInfo[0]
                 : 0;
    // BinaryText keeps half its width in the file type, so 80 means 160 columns and 510 is the
    // widest it can state.
    case kSauceBinaryText: return fileType * 2;
    case kSauceXBin: return tInfo[0];
    default: return 0;
  }
}

int Sauce::Height() const {
  // BinaryText gives no height here, and a record without a width gives none either, even when
  // tInfo[1] is set.
  if (Width() == 0 || dataType == kSauceBinaryText) return 0;
  return tInfo[1];
}

int Sauce::Year() const {
  if (date.size() != 8) return 0;
  // Checking for digits first keeps std::stoi from throwing on the pieces below.
  for (char c : date)
    if (c < '0' || c > '9') return 0;
  int year = std::stoi(date.substr(0, 4));
  int month = std::stoi(date.substr(4, 2)), day = std::stoi(date.substr(6, 2));
  if (month < 1 || month > 12 || day < 1 || day > 31) return 0;
  return year;
}

std::string Sauce::IsoDate() const {
  // A year of 0000 also comes back as the stored text, since Year uses 0 for no date.
  if (Year() == 0) return date;
  return date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6, 2);
}

std::string Sauce::Caption() const {
  std::string who = author;
  if (!group.empty()) who += (who.empty() ? "" : " / ") + group;
  if (int year = Year(); year != 0) who += (who.empty() ? "" : ", ") + std::to_string(year);
  if (title.empty()) return who;
  if (who.empty()) return title;
  return title + " \u2014 " + who;
}

std::string Sauce::DataTypeName() const {
  // The order has to follow the values of SauceDataType, since dataType is the index.
  static const char* const kNames[] = {"None",       "Character", "Bitmap",  "Vector",    "Audio",
                                       "BinaryText", "XBin",      "Archive", "Executable"};
  return dataType < std::size(kNames) ? kNames[dataType] : "unknown";
}

std::string Sauce::FileTypeName() const {
  if (dataType == kSauceCharacter) {
    static const char* const kNames[] = {"ASCII",  "ANSi", "ANSiMation", "RIP script", "PCBoard",
                                         "Avatar", "HTML", "Source",     "TundraDraw"};
    return fileType < std::size(kNames) ? kNames[fileType] : "unknown";
  }
  // Here fileType is half a width, not a kind, so no table applies.
  if (dataType == kSauceBinaryText) return "BinaryText";
  if (dataType == kSauceXBin) return "XBin";
  return std::to_string(fileType);
}

SauceRead ReadSauce(std::string_view tail, uint64_t fileSize) {
  SauceRead r;
  r.contentSize = fileSize;
  if (tail.size() > fileSize) tail = tail.substr(tail.size() - fileSize);
  if (tail.size() < kSauceSize) return r;
  const char* rec = tail.data() + tail.size() - kSauceSize;
  if (std::memcmp(rec, "SAUCE", 5) != 0) return r;
  // Version "00" is the only one there is; a record with other digits is
  // still read, for its fields sit where they always did.
  Sauce s;
  // Offsets follow the five letters and two version digits: 7 + 35 = 42, + 20 = 62, + 20 = 82, + 8
  // = 90, and the last field ends at 106 + 22 = 128.
  s.title = Field(rec + 7, 35);
  s.author = Field(rec + 42, 20);
  s.group = Field(rec + 62, 20);
  s.date = Field(rec + 82, 8);
  s.fileSize = uint32_t(uint8_t(rec[90])) | uint32_t(uint8_t(rec[91])) << 8 |
               uint32_t(uint8_t(rec[92])) << 16 | uint32_t(uint8_t(rec[93])) << 24;
  s.dataType = uint8_t(rec[94]);
  s.fileType = uint8_t(rec[95]);
  for (int i = 0; i < 4; ++i) s.tInfo[i] = Word(rec + 96 + 2 * i);
  uint8_t count = uint8_t(rec[104]);
  s.flags = uint8_t(rec[105]);
  s.fontName = Field(rec + 106, 22);

  uint64_t start = fileSize - kSauceSize;  // where the picture's trailer begins
  if (count > 0) {
    // With 2 comments the block is 5 + 2 * 64 = 133 bytes and ends right where the record begins.
    size_t block = kCommentHeader + kSauceCommentLine * count;
    size_t before = tail.size() - kSauceSize;
    const char* c = rec - block;
    if (block <= before && std::memcmp(c, "COMNT", kCommentHeader) == 0) {
      for (size_t i = 0; i < count; ++i)
        s.comments.push_back(Field(c + kCommentHeader + kSauceCommentLine * i, kSauceCommentLine));
      // Trailing empty lines say nothing.
      while (!s.comments.empty() && s.comments.back().empty()) s.comments.pop_back();
      start -= block;
    } else {
      // The record is still used, but start is not moved back, so the bytes where the block should
      // be stay part of the picture.
      s.commentsDamaged = true;
    }
  }
  // The Ctrl-Z before the trailer ends the picture, when it is there.
  size_t startInTail = size_t(tail.size() - (fileSize - start));
  // In a 1000-byte file without comments start is 872, and a Ctrl-Z at 871 makes contentSize 871.
  // Only one is taken off, and the startInTail test keeps the index from going below 0.
  if (start > 0 && startInTail > 0 && tail[startInTail - 1] == '\x1a') --start;
  r.contentSize = start;
  r.sauce = std::move(s);
  return r;
}

SauceRead ReadSauceFile(const std::string& path) {
  // Through the file source, so a pack's member has its record read too.
  int fd = OpenRegularFile(path);
  if (fd < 0) throw FatalError{DosErrorCode(errno, path)};
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw FatalError{DosErrorCode(EACCES)};
  }
  uint64_t size = uint64_t(st.st_size);
  size_t want = size < kLongestTail ? size_t(size) : kLongestTail;
  std::string tail(want, '\0');
  size_t got = 0;
  while (got < want) {
    // Reads at explicit offsets, so a short read resumes where it stopped: for a 100000-byte file
    // the first offset is 100000 - 16454 = 83546.
    ssize_t n = ::pread(fd, tail.data() + got, want - got, off_t(size - want + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int code = DosErrorCode(errno);
      ::close(fd);
      throw FatalError{code};
    }
    if (n == 0) break;  // shrank under us: what is there
    got += size_t(n);
  }
  ::close(fd);
  // A file that shrank while read has no known end: no record.
  if (got != want) return SauceRead{std::nullopt, size};
  return ReadSauce(tail, size);
}

std::string SauceJson(const Sauce& s) {
  std::string out = "{\"title\": " + Json(s.title) + ", \"author\": " + Json(s.author) +
                    ", \"group\": " + Json(s.group) + ", \"date\": " + Json(s.date) +
                    ", \"fileSize\": " + std::to_string(s.fileSize) +
                    ", \"dataType\": " + std::to_string(s.dataType) +
                    ", \"dataTypeName\": " + Json(s.DataTypeName()) +
                    ", \"fileType\": " + std::to_string(s.fileType) +
                    ", \"fileTypeName\": " + Json(s.FileTypeName());
  // Keys count from 1, so tInfo[0] is printed as tInfo1.
  for (int i = 0; i < 4; ++i)
    out += ", \"tInfo" + std::to_string(i + 1) + "\": " + std::to_string(s.tInfo[i]);
  out += ", \"width\": " + std::to_string(s.Width()) +
         ", \"height\": " + std::to_string(s.Height()) +
         ", \"flags\": " + std::to_string(s.flags) +
         ", \"iceColours\": " + (s.IceColours() ? "true" : "false") +
         ", \"letterSpacing\": " + std::to_string(s.LetterSpacing()) +
         ", \"legacyAspect\": " + (s.LegacyAspect() ? "true" : "false") +
         ", \"font\": " + Json(s.fontName) + ", \"comments\": [";
  for (size_t i = 0; i < s.comments.size(); ++i) out += (i ? ", " : "") + Json(s.comments[i]);
  out += "]";
  if (s.commentsDamaged) out += ", \"commentsDamaged\": true";
  return out + "}";
}

}  // namespace qv
