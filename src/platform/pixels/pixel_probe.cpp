/*
 * Builds the query bytes, recognises the terminal's answers among other input, and turns them into
 * a protocol and a cell size. Small matchers test for one kind of reply at a given offset and say
 * where it ends; ParsePixelReport collects values through them, and WithoutPixelReplies uses them
 * to cut replies out. ChoosePixelProtocol and CellPixels then decide from the report and from what
 * the caller knows. Nothing here does I/O or keeps state between calls, so a growing buffer can be
 * parsed again from its start after each read.
 */
#include "platform/pixels/pixel_probe.h"

#include <vector>

namespace qv {
namespace {

constexpr std::string_view kSt = "\x1b\\";
// PixelQuery spells this id out in its string as i=31, so the two must change together, or
// ParsePixelReport will ignore the answer.
constexpr int kKittyProbeId = 31;

// Digits at i as a number (moving i past them); -1 when none or too many.
int Number(std::string_view s, size_t& i) {
  size_t start = i;
  long v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 6) v = v * 10 + (s[i++] - '0');
  // The loop stops after six digits, so v stays at or below 999999. A digit still waiting here
  // means a longer number, which is refused whole: "1234567" gives -1, not 123456 with a stray 7.
  if (i == start || (i < s.size() && s[i] >= '0' && s[i] <= '9')) return -1;
  return int(v);
}

// The numbers of a CSI reply starting at `at` ("\x1b[" prefix...), up to
// its final byte, which must be `final`; false otherwise. end is past it.
bool CsiNumbers(std::string_view s, size_t at, std::string_view prefix, char final,
                std::vector<int>& numbers, size_t& end) {
  numbers.clear();
  // at must not be past the end of s, or compare throws. A reply cut short inside the prefix
  // simply compares unequal.
  if (s.compare(at, prefix.size(), prefix) != 0) return false;
  size_t i = at + prefix.size();
  for (;;) {
    // An empty field is 0 (kitty answers the attributes as "62;").
    bool empty = i < s.size() && (s[i] == ';' || s[i] == final);
    // Number gives -1 where there is no digit, so an empty field has to be caught first. "62;"
    // before the final byte gives {62, 0}, and no digits at all give {0}.
    int n = empty ? 0 : Number(s, i);
    if (n < 0) return false;
    numbers.push_back(n);
    if (i < s.size() && s[i] == ';') {
      ++i;
      continue;
    }
    if (i < s.size() && s[i] == final) {
      end = i + 1;
      return true;
    }
    return false;
  }
}

// A string sequence (ESC introducer ... ST) at `at`: its body and its end.
bool StringAt(std::string_view s, size_t at, char introducer, std::string_view& body,
              size_t& end) {
  if (at + 1 >= s.size() || s[at] != '\x1b' || s[at + 1] != introducer) return false;
  size_t close = s.find(kSt, at + 2);
  // Without its terminator the sequence is no match, so half a reply is left alone until a later
  // call sees the rest.
  if (close == std::string_view::npos) return false;
  body = s.substr(at + 2, close - at - 2);
  end = close + kSt.size();
  return true;
}

// The body is a view into s, still with its leading G, and is valid only as long as the caller's
// bytes are.
bool KittyReplyAt(std::string_view s, size_t at, std::string_view& body, size_t& end) {
  return StringAt(s, at, '_', body, end) && !body.empty() && body[0] == 'G';
}

bool VersionReplyAt(std::string_view s, size_t at, std::string_view& body, size_t& end) {
  return StringAt(s, at, 'P', body, end) && body.size() >= 2 && body[0] == '>' && body[1] == '|';
}

// Only size reports that start with 4 or 6 count, so WithoutPixelReplies leaves other sequences
// ending in t where they are.
bool SizeReplyAt(std::string_view s, size_t at, size_t& end) {
  std::vector<int> n;
  return CsiNumbers(s, at, "\x1b[", 't', n, end) && n.size() == 3 && (n[0] == 4 || n[0] == 6);
}

bool AttributesReplyAt(std::string_view s, size_t at, size_t& end) {
  std::vector<int> n;
  return CsiNumbers(s, at, "\x1b[?", 'c', n, end);
}

}  // namespace

bool ParsePixelProtocol(std::string_view name, PixelProtocol& protocol) {
  static constexpr std::pair<std::string_view, PixelProtocol> kNames[] = {
      {"off", PixelProtocol::Off},     {"auto", PixelProtocol::Auto},
      {"kitty", PixelProtocol::Kitty}, {"sixel", PixelProtocol::Sixel},
      {"iterm", PixelProtocol::Iterm},
  };
  for (const auto& [n, p] : kNames) {
    if (n == name) {
      protocol = p;
      return true;
    }
  }
  return false;
}

const char* PixelProtocolName(PixelProtocol protocol) {
  switch (protocol) {
    case PixelProtocol::Off: return "off";
    case PixelProtocol::Auto: return "auto";
    case PixelProtocol::Kitty: return "kitty";
    case PixelProtocol::Sixel: return "sixel";
    case PixelProtocol::Iterm: return "iterm";
  }
  return "off";
}

std::string PixelQuery() {
  // A 1 x 1 image that is only checked (a=q), never kept.
  return "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"
         "\x1b[>0q"
         "\x1b[16t"
         "\x1b[14t";
}

PixelReport ParsePixelReport(std::string_view s) {
  PixelReport r;
  std::vector<int> n;
  // The search moves on one byte after a match rather than to its end. The escape that closes a
  // string reply is tried too, but the backslash after it fits no matcher.
  for (size_t at = s.find('\x1b'); at != std::string_view::npos; at = s.find('\x1b', at + 1)) {
    std::string_view body;
    size_t end = 0;
    if (KittyReplyAt(s, at, body, end)) {
      // G i=31;OK  (an error says what failed instead of OK)
      size_t semi = body.find(';');
      std::string_view keys = body.substr(1, semi == std::string_view::npos ? body.npos : semi - 1);
      bool ours = false;
      for (size_t k = 0; k <= keys.size();) {
        size_t comma = keys.find(',', k);
        std::string_view kv = keys.substr(k, comma == keys.npos ? keys.npos : comma - k);
        // The whole pair is compared, so i=310 or I=31 does not pass for the probe's answer.
        if (kv == "i=" + std::to_string(kKittyProbeId)) ours = true;
        if (comma == keys.npos) break;
        k = comma + 1;
      }
      if (ours && semi != std::string_view::npos && body.substr(semi + 1) == "OK")
        r.kittyGraphics = true;
    } else if (VersionReplyAt(s, at, body, end)) {
      r.version = std::string(body.substr(2));
    } else if (CsiNumbers(s, at, "\x1b[", 't', n, end) && n.size() == 3) {
      // Height comes before width in these replies: 6;16;8 means cells 8 wide and 16 high. A zero
      // in either place leaves the fields as they were.
      if (n[0] == 6 && n[1] > 0 && n[2] > 0) r.cellHeight = n[1], r.cellWidth = n[2];
      if (n[0] == 4 && n[1] > 0 && n[2] > 0) r.areaHeight = n[1], r.areaWidth = n[2];
    } else if (CsiNumbers(s, at, "\x1b[?", 'c', n, end)) {
      // In 62;4;22 the 4 at index 1 sets sixel; a 4 in first place would not, as the loop starts
      // after it.
      r.attributes = true;
      // The first number is the terminal's class; the rest are what it has.
      for (size_t i = 1; i < n.size(); ++i) r.sixel |= n[i] == 4;
    }
  }
  return r;
}

std::string WithoutPixelReplies(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    std::string_view body;
    size_t end = 0;
    if (s[i] == '\x1b' &&
        (KittyReplyAt(s, i, body, end) || VersionReplyAt(s, i, body, end) ||
         SizeReplyAt(s, i, end) || AttributesReplyAt(s, i, end))) {
      // A match always ends past i, so the loop advances. Unfinished replies fall to the other
      // branch and are kept byte by byte.
      i = end;
    } else {
      out += s[i++];
    }
  }
  return out;
}

PixelProtocol ChoosePixelProtocol(PixelProtocol asked, const PixelReport& r,
                                  const PixelPlace& place) {
  switch (asked) {
    case PixelProtocol::Off: return PixelProtocol::Off;
    case PixelProtocol::Kitty: return place.tmux ? PixelProtocol::Off : PixelProtocol::Kitty;
    case PixelProtocol::Sixel:
    case PixelProtocol::Iterm: return asked;
    case PixelProtocol::Auto: break;
  }
  // tmux answers the device attributes itself, with sixel where it draws
  // them; the kitty query never reaches the terminal outside.
  if (r.kittyGraphics && !place.tmux) return PixelProtocol::Kitty;
  if (r.sixel) return PixelProtocol::Sixel;
  // rfind from position 0 can only match at the start, so this is a prefix test on the version
  // text.
  if (!place.tmux && (r.version.rfind("iTerm2", 0) == 0 || place.itermProgram))
    return PixelProtocol::Iterm;
  return PixelProtocol::Off;
}

bool CellPixels(int columns, int rows, int ttyWidth, int ttyHeight, const PixelReport& r,
                int& cellWidth, int& cellHeight) {
  if (columns <= 0 || rows <= 0) return false;
  // Both sizes must be at least one pixel a cell, or the next source is tried. Division rounds
  // down: 1920 x 1080 over 240 x 67 cells gives 8 x 16. Once a source is taken, failing the range
  // check below returns false without trying another, with the outputs already written.
  if (ttyWidth >= columns && ttyHeight >= rows) {
    cellWidth = ttyWidth / columns, cellHeight = ttyHeight / rows;
  } else if (r.cellWidth > 0 && r.cellHeight > 0) {
    cellWidth = r.cellWidth, cellHeight = r.cellHeight;
  } else if (r.areaWidth >= columns && r.areaHeight >= rows) {
    cellWidth = r.areaWidth / columns, cellHeight = r.areaHeight / rows;
  } else {
    return false;
  }
  // Absurd sizes are a wrong answer, not a terminal.
  return cellWidth >= 2 && cellHeight >= 2 && cellWidth <= 512 && cellHeight <= 512;
}

bool ParseCursorReport(std::string_view s, int& row, int& column) {
  std::vector<int> n;
  size_t end = 0;
  for (size_t at = s.find("\x1b[?"); at != std::string_view::npos; at = s.find("\x1b[?", at + 1)) {
    // Other private replies, such as the device attributes, end in another byte and are passed
    // over; the first report that fits wins.
    if (CsiNumbers(s, at, "\x1b[?", 'R', n, end) && (n.size() == 2 || n.size() == 3)) {
      row = n[0], column = n[1];
      return true;
    }
  }
  return false;
}

std::string WithoutCursorReports(std::string_view s) {
  std::string out;
  std::vector<int> n;
  for (size_t i = 0; i < s.size();) {
    size_t end = 0;
    // The count of numbers is not checked here, so this removes any private reply ending in R,
    // even one ParseCursorReport would not accept.
    if (s[i] == '\x1b' && CsiNumbers(s, i, "\x1b[?", 'R', n, end)) {
      i = end;
    } else {
      out += s[i++];
    }
  }
  return out;
}

}  // namespace qv
