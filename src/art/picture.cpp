/*
 * Turns a file on disk into a Picture: the bytes are read whole, the SAUCE record is split off the
 * end, a format is chosen from that record and the extension, and one reader is run over what is
 * left. LoadPictureFile drives these steps, and LoadPicture can be called alone when the content
 * and format are already known. Failures to open or read the file are thrown as FatalError, while
 * content that gives no picture comes back as false with a message. One extension table serves
 * both the choice of format and the list of extensions.
 */
#include "art/picture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cctype>

#include "art/picture_readers.h"
#include "base/fatal_error.h"
#include "base/open_file.h"

namespace qv {

namespace {

struct ExtensionFormat {
  const char* extension;
  ArtFormat format;
};
constexpr ExtensionFormat kExtensions[] = {
    {"bin", ArtFormat::BinaryText}, {"xb", ArtFormat::XBin},    {"adf", ArtFormat::ArtWorx},
    {"idf", ArtFormat::IceDraw},    {"pcb", ArtFormat::PcBoard}, {"tnd", ArtFormat::TundraDraw},
};

std::string LowerExtension(const std::string& path) {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a directory: in "art.d/readme" the dot is at 3 and the
  // slash at 5, so there is no extension. A leading dot does count, so ".bin" gives "bin".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = char(std::tolower(uint8_t(c)));
  return ext;
}

}  // namespace

AdapterLook Picture::Look() const {
  AdapterLook look;
  look.blinkEnabled = !iceColours;
  look.font = font;
  if (palette) {
    look.ownPalette = true;
    look.palette = *palette;
  }
  return look;
}

ArtFormat ChooseFormat(const std::string& path, const Sauce* sauce) {
  if (sauce != nullptr) {
    if (sauce->dataType == kSauceBinaryText) return ArtFormat::BinaryText;
    if (sauce->dataType == kSauceXBin) return ArtFormat::XBin;
    if (sauce->dataType == kSauceCharacter && sauce->fileType == kSaucePcBoard)
      return ArtFormat::PcBoard;
    if (sauce->dataType == kSauceCharacter && sauce->fileType == kSauceTundraDraw)
      return ArtFormat::TundraDraw;
  }
  std::string ext = LowerExtension(path);
  ArtFormat byName = ArtFormat::Ansi;
  for (const ExtensionFormat& e : kExtensions)
    if (ext == e.extension) byName = e.format;
  // A record that calls the file a character stream is believed, except for
  // the formats SAUCE has no type of its own for.
  bool stream = sauce != nullptr && sauce->dataType == kSauceCharacter &&
                (sauce->fileType == kSauceAscii || sauce->fileType == kSauceAnsi ||
                 sauce->fileType == kSauceAnsiMation);
  // With an ANSI record "x.bin" is drawn as ANSI, while "x.adf", "x.idf" and "x.xb" keep the
  // format of their extension. Without a stream record the extension decides alone.
  if (stream && byName != ArtFormat::ArtWorx && byName != ArtFormat::IceDraw &&
      byName != ArtFormat::XBin)
    return ArtFormat::Ansi;
  return byName;
}

const std::vector<std::string>& PictureExtensions() {
  static const std::vector<std::string> kList = [] {
    std::vector<std::string> list;
    for (const ExtensionFormat& e : kExtensions) list.push_back(e.extension);
    return list;
  }();
  return kList;
}

const char* FormatName(ArtFormat format) {
  switch (format) {
    case ArtFormat::Ansi: return "ANSI";
    case ArtFormat::BinaryText: return "BinaryText";
    case ArtFormat::XBin: return "XBin";
    case ArtFormat::ArtWorx: return "ArtWorx";
    case ArtFormat::IceDraw: return "iCE Draw";
    case ArtFormat::PcBoard: return "PCBoard";
    case ArtFormat::TundraDraw: return "TundraDraw";
  }
  return "?";
}

bool LoadPicture(std::string_view content, ArtFormat format, const Sauce* sauce, Picture& p,
                 std::string& error) {
  // Everything is reset first, so a Picture used before keeps no cells, font, palette or notice
  // from the earlier file.
  p = Picture{};
  p.format = format;
  bool ok = false;
  switch (format) {
    case ArtFormat::BinaryText: ok = ReadBinaryText(content, sauce, p, error); break;
    case ArtFormat::XBin: ok = ReadXBin(content, p, error); break;
    case ArtFormat::ArtWorx: ok = ReadArtWorx(content, p, error); break;
    case ArtFormat::IceDraw: ok = ReadIceDraw(content, p, error); break;
    case ArtFormat::PcBoard: ok = ReadPcBoard(content, p, error); break;
    case ArtFormat::TundraDraw: ok = ReadTundraDraw(content, p, error); break;
    case ArtFormat::Ansi: error = "an ANSI file is drawn, not loaded"; return false;
  }
  if (ok && (p.rows <= 0 || p.width <= 0)) {
    error = std::string("the ") + FormatName(format) + " file holds no picture";
    ok = false;
  }
  return ok;
}

bool LoadPictureFile(const std::string& path, Picture& picture, std::optional<Sauce>& sauce,
                     std::string& error) {
  int fd = OpenRegularFile(path);
  if (fd < 0) throw FatalError{DosErrorCode(errno, path)};
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    // errno is turned into a code before close, which may overwrite it.
    int code = DosErrorCode(errno);
    ::close(fd);
    throw FatalError{code};
  }
  std::string bytes;
  bytes.resize(size_t(st.st_size));
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int code = DosErrorCode(errno);
      ::close(fd);
      throw FatalError{code};
    }
    if (n == 0) break;
    got += size_t(n);
  }
  ::close(fd);
  // A file that shrank after fstat gives fewer bytes; without this cut the zero padding would
  // stand where ReadSauce looks for the record.
  bytes.resize(got);
  SauceRead r = ReadSauce(bytes);
  sauce = r.sauce;
  std::string_view content(bytes.data(), size_t(r.contentSize));
  // sauce is already filled in here, so the caller has the record even when this returns false, as
  // it does for an ANSI file.
  return LoadPicture(content, ChooseFormat(path, sauce ? &*sauce : nullptr),
                     sauce ? &*sauce : nullptr, picture, error);
}

}  // namespace qv
