// The SAUCE record art files carry at their end: 128 bytes starting "SAUCE00",
// after an optional comment block ("COMNT" and 64-byte lines) and the Ctrl-Z
// that ends the picture. Damaged records are read for what they hold: a
// comment count that points outside the file drops the comments, a field of
// NULs is empty, nothing is ever read outside the bytes given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

constexpr size_t kSauceSize = 128;
constexpr size_t kSauceCommentLine = 64;
constexpr size_t kSauceMaxComments = 255;

// SAUCE's data types, those this program tells apart.
enum SauceDataType : uint8_t {
  kSauceNone = 0,
  kSauceCharacter = 1,
  kSauceBitmap = 2,
  kSauceVector = 3,
  kSauceAudio = 4,
  kSauceBinaryText = 5,
  kSauceXBin = 6,
  kSauceArchive = 7,
  kSauceExecutable = 8,
};
// File types of the Character data type.
enum SauceCharacterType : uint8_t {
  kSauceAscii = 0,
  kSauceAnsi = 1,
  kSauceAnsiMation = 2,
  kSauceRip = 3,
  kSaucePcBoard = 4,
  kSauceAvatar = 5,
  kSauceHtml = 6,
  kSauceSource = 7,
  kSauceTundraDraw = 8,
};

struct Sauce {
  // Text fields as UTF-8 (the record holds code page 437), trailing blanks
  // and NULs taken off.
  std::string title, author, group;
  std::string date;  // CCYYMMDD as stored
  uint32_t fileSize = 0;  // what the record says, which may be wrong
  uint8_t dataType = 0;
  uint8_t fileType = 0;
  uint16_t tInfo[4] = {0, 0, 0, 0};
  uint8_t flags = 0;     // TFlags
  std::string fontName;  // TInfoS
  std::vector<std::string> comments;
  bool commentsDamaged = false;  // a count was given, the block is not there

  // The flags where the data type gives them (Character ANSI types and
  // BinaryText): bit 0 non-blink, bits 1-2 letter spacing, bits 3-4 aspect.
  bool HasAnsiFlags() const;
  bool IceColours() const { return HasAnsiFlags() && (flags & 1) != 0; }
  // 8 or 9 where the record chooses, else 0.
  int LetterSpacing() const;
  // The picture was drawn for the legacy non-square pixels (stretch to 4:3).
  bool LegacyAspect() const { return HasAnsiFlags() && ((flags >> 3) & 3) == 1; }
  // The picture's width and height in characters where the data type keeps
  // them (0 where not): TInfo1/2 for character types, twice FileType for
  // BinaryText, TInfo1/2 for XBin.
  int Width() const;
  int Height() const;
  // The year of the date, or 0 when the date is not one.
  int Year() const;
  // The date as 1996-05-12, or the stored text when it is not a date.
  std::string IsoDate() const;
  // "Title — Author / Group, 1996", with the missing parts left out.
  std::string Caption() const;
  // The names of the data and file types ("Character", "ANSi").
  std::string DataTypeName() const;
  std::string FileTypeName() const;
};

struct SauceRead {
  std::optional<Sauce> sauce;
  // How many leading bytes are the picture: before the Ctrl-Z that ends it,
  // the comment block and the record (all of it without a record).
  uint64_t contentSize = 0;
};

// Reads the record from a file's last bytes. `tail` holds the file's final
// bytes (the whole file, or at least its last 128 + 5 + 64 * 255 + 1) and
// fileSize is the whole file's size.
SauceRead ReadSauce(std::string_view tail, uint64_t fileSize);
inline SauceRead ReadSauce(std::string_view whole) { return ReadSauce(whole, whole.size()); }

// Reads just the end of a file (a picture may be large). Throws FatalError
// with the DOS number when the file cannot be read.
SauceRead ReadSauceFile(const std::string& path);

// The record as one JSON object line (without the newline).
std::string SauceJson(const Sauce& sauce);

}  // namespace qv
