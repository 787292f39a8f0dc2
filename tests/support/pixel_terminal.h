// The screen of a terminal that shows inline images, as far as the viewer
// uses it: cursor moves (CUP, CUU, CUD, CR, LF without scrolling, save and
// restore), clearing, kitty graphics commands (zlib-packed RGB
// or PNG in base64 chunks, transmitted and shown at once or placed later,
// placements by image and placement id stacked by z, deletion), sixel
// (colour registers, repeats, bands) and iTerm2 inline PNG files (decoded by
// libspng), each drawn at the cursor. Everything else is skipped; what a
// test needs to know about it is counted.
#pragma once

#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::test {

// Turns the viewer's output bytes into a grid of pixels a test can compare. Feed cuts the stream
// into characters and escape sequences, and the handlers behind it share one cursor, counted in
// cells, which decides where a picture lands. Sixel and iTerm2 pictures are painted into the grid
// as they arrive. Kitty images and their placements are kept apart and laid over a copy of the
// grid when Shown is called, so deleting a placement uncovers what lies beneath it. Text moves the
// cursor and is counted, but leaves no pixels.
class PixelScreen {
 public:
  // Rgb puts 8-bit channels into the low 24 bits, so drawn black (0) stays distinct from a pixel
  // never drawn.
  static constexpr uint32_t kUnset = 0xFF000000;  // no pixel drawn here

  // stringsAsText: a terminal that knows no DCS and prints its bytes.
  PixelScreen(int columns, int rows, int cellWidth, int cellHeight, bool stringsAsText = false)
      : stringsAsText_(stringsAsText), columns_(columns), rows_(rows), cw_(cellWidth), ch_(cellHeight),
        pixels_(size_t(columns * cellWidth) * size_t(rows * cellHeight), kUnset) {}

  int Width() const { return columns_ * cw_; }
  int Height() const { return rows_ * ch_; }
  int CursorRow() const { return row_; }        // 0-based
  int CursorColumn() const { return column_; }  // 0-based
  int Images() const { return images_; }        // images drawn so far
  int Clears() const { return clears_; }
  int KittyDeletes() const { return deletes_; }
  // A request to place an image that is not held counts here too.
  int BadImages() const { return bad_; }        // images that did not decode
  bool KittyPlaced() const { return !placements_.empty(); }
  size_t KittyPlacements() const { return placements_.size(); }
  size_t KittyImagesHeld() const { return kittyImages_.size(); }
  size_t TextCharacters() const { return text_; }  // printable bytes outside sequences

  // Every pixel as shown, row by row: kitty's placements from the lowest z
  // up, the later of the same z on top.
  std::vector<uint32_t> Shown() const {
    std::vector<uint32_t> out = pixels_;
    std::vector<const PlacementEntry*> order;
    for (const PlacementEntry& one : placements_) order.push_back(&one);
    std::sort(order.begin(), order.end(), [](const PlacementEntry* a, const PlacementEntry* b) {
      // The map is ordered by ids and std::sort is not stable, so seq has to settle equal z: of
      // two placements at z 0 with seq 3 and 5, the second is drawn last.
      return a->second.z != b->second.z ? a->second.z < b->second.z : a->second.seq < b->second.seq;
    });
    for (const auto* one : order) {
      const auto& key = one->first;
      const Placement& pl = one->second;
      auto it = kittyImages_.find(key.first);
      if (it == kittyImages_.end()) continue;
      const Picture& img = it->second;
      for (int y = 0; y < img.height; ++y) {
        for (int x = 0; x < img.width; ++x) {
          int sx = pl.column * cw_ + x, sy = pl.row * ch_ + y;
          // Clipping right and bottom is enough, as the cursor is never negative; a cursor move
          // can put it past the last cell, though.
          if (sx < Width() && sy < Height())
            out[size_t(sy) * size_t(Width()) + size_t(sx)] = img.rgb[size_t(y) * size_t(img.width) + size_t(x)];
        }
      }
    }
    return out;
  }

  // Input may be split anywhere. An unfinished sequence stays in held_ and is tried again from its
  // start with the next bytes, so "\x1b[1" followed by "2H" works as one cursor move.
  void Feed(std::string_view bytes) {
    held_.append(bytes);
    size_t i = 0;
    while (i < held_.size()) {
      size_t used = Step(std::string_view(held_).substr(i));
      if (used == 0) break;  // incomplete
      i += used;
    }
    // Erased after the loop, because the views handed to Step point into held_.
    held_.erase(0, i);
  }

 private:
  struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;
  };
  struct Placement {
    int column = 0, row = 0;
    long z = 0;
    uint64_t seq = 0;  // the order they were made in
  };
  using PlacementEntry = std::pair<const std::pair<uint32_t, uint32_t>, Placement>;

  static uint32_t Rgb(unsigned r, unsigned g, unsigned b) { return r << 16 | g << 8 | b; }

  // Handles the one character or sequence at the front of s, which must not be empty. Returns the
  // bytes used, or 0 when the sequence is not complete yet; Feed relies on 0 meaning nothing else.
  size_t Step(std::string_view s) {
    if (s[0] != '\x1b') {
      // Counted by bytes, so a three-byte UTF-8 character moves the cursor three columns.
      if (uint8_t(s[0]) >= 0x20) Print();
      if (s[0] == '\n') row_ = std::min(row_ + 1, rows_ - 1);  // no scrolling: tall enough
      if (s[0] == '\r') column_ = 0;
      return 1;
    }
    if (s.size() < 2) return 0;
    char k = s[1];
    if (k == '[') {
      // The first byte from 0x40 to 0x7E ends the sequence. For ESC [ 5 ; 1 0 H that is index 6:
      // the parameters are "5;10" and 7 bytes are used.
      size_t i = 2;
      while (i < s.size() && !(s[i] >= 0x40 && s[i] <= 0x7E)) ++i;
      if (i >= s.size()) return 0;
      Csi(s.substr(2, i - 2), s[i]);
      return i + 1;
    }
    if (k == '7') savedRow_ = row_, savedColumn_ = column_;
    if (k == '8') row_ = savedRow_, column_ = savedColumn_;
    if (k == 'P' && stringsAsText_) {
      Print();  // the P; the rest follows as text
      return 2;
    }
    if (k == '_' || k == 'P' || k == ']') {
      size_t end = s.find("\x1b\\", 2);
      // An OSC may end in BEL as well as ESC \, and whichever comes first counts; for the other
      // strings BEL is plain data.
      size_t bel = k == ']' ? s.find('\a', 2) : std::string_view::npos;
      if (bel != std::string_view::npos && (end == std::string_view::npos || bel < end)) {
        Osc(s.substr(2, bel - 2));
        return bel + 1;
      }
      // Nothing is used until the terminator is there, so the handlers get whole strings.
      if (end == std::string_view::npos) return 0;
      std::string_view body = s.substr(2, end - 2);
      if (k == '_') Apc(body);
      if (k == 'P') Dcs(body);
      if (k == ']') Osc(body);
      return end + 2;
    }
    return 2;
  }

  // Wraps at once: with 80 columns, a character printed in column 79 leaves the cursor in column 0
  // of the next row, or of the same row at the bottom.
  void Print() {
    ++text_;
    if (++column_ >= columns_) column_ = 0, row_ = std::min(row_ + 1, rows_ - 1);
  }

  // Gives at least one number, with 0 for an empty one: "" is {0} and "5;;3" is {5, 0, 3}. Callers
  // may read n[0] unchecked.
  static std::vector<int> Numbers(std::string_view p) {
    std::vector<int> n(1, 0);
    for (char c : p) {
      if (c == ';') n.push_back(0);
      else if (c >= '0' && c <= '9') n.back() = n.back() * 10 + (c - '0');
    }
    return n;
  }

  void Csi(std::string_view params, char final) {
    // Numbers ignores the prefix, so without this test "?2J" would clear the screen as "2J" does.
    if (!params.empty() && (params[0] == '?' || params[0] == '>')) return;
    std::vector<int> n = Numbers(params);
    if (final == 'H') {
      // From 1-based to 0-based, with a missing number or 0 taken as 1: "5;10H" gives row 4,
      // column 9, and a bare "H" the top left.
      row_ = std::max(n[0], 1) - 1;
      column_ = std::max(n.size() > 1 ? n[1] : 1, 1) - 1;
    } else if (final == 'A') {
      row_ = std::max(0, row_ - std::max(n[0], 1));
    } else if (final == 'B') {
      row_ = std::min(rows_ - 1, row_ + std::max(n[0], 1));
    } else if (final == 'J' && n[0] == 2) {
      // Kitty's placements and the cursor are left as they are.
      std::fill(pixels_.begin(), pixels_.end(), kUnset);
      ++clears_;
    }
  }

  // Paints at the cursor without moving it. Unset pixels of the picture are copied too and replace
  // what was there.
  void Draw(const Picture& p) {
    for (int y = 0; y < p.height; ++y) {
      for (int x = 0; x < p.width; ++x) {
        int sx = column_ * cw_ + x, sy = row_ * ch_ + y;
        if (sx < Width() && sy < Height())
          pixels_[size_t(sy) * size_t(Width()) + size_t(sx)] = p.rgb[size_t(y) * size_t(p.width) + size_t(x)];
      }
    }
    ++images_;
  }

  static std::string Base64(std::string_view in) {
    std::string out;
    uint32_t v = 0;
    int bits = 0;
    for (char c : in) {
      int d = c >= 'A' && c <= 'Z' ? c - 'A' : c >= 'a' && c <= 'z' ? c - 'a' + 26
              : c >= '0' && c <= '9' ? c - '0' + 52 : c == '+' ? 62 : c == '/' ? 63 : -1;
      // Padding and line breaks are skipped. "TQ==" gives 19 and 16, 12 bits in all: the upper 8
      // are 77, 'M', and the other 4 are dropped.
      if (d < 0) continue;
      v = v << 6 | uint32_t(d);
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        out += char((v >> bits) & 0xFF);
      }
    }
    return out;
  }

  // Kitty: G key=value,... ; payload
  void Apc(std::string_view body) {
    if (body.empty() || body[0] != 'G') return;
    size_t semi = body.find(';');
    std::string_view keys = body.substr(1, semi == body.npos ? body.npos : semi - 1);
    std::string_view payload = semi == body.npos ? std::string_view() : body.substr(semi + 1);
    std::map<char, std::string> kv;
    for (size_t at = 0; at < keys.size();) {
      size_t comma = keys.find(',', at);
      std::string_view one = keys.substr(at, comma == keys.npos ? keys.npos : comma - at);
      if (one.size() >= 2 && one[1] == '=') kv[one[0]] = std::string(one.substr(2));
      if (comma == keys.npos) break;
      at = comma + 1;
    }
    // Every command while chunking_ is set counts as a continuation. Its m is the one key used;
    // the others come from the first chunk, and a missing m ends the image like m=0.
    if (chunking_) {
      kittyData_ += payload;
      if (kv['m'] != "1") {
        chunking_ = false;
        FinishKitty();
      }
      return;
    }
    if (kv['a'] == "d") {
      ++deletes_;
      if (kv['d'] == "A" || kv['d'] == "a") placements_.clear();
      if (kv['d'] == "I" || kv['d'] == "i") {
        uint32_t id = uint32_t(std::stoul(kv['i']));
        // With a p key one placement goes, without it all those of the image. Tested by count,
        // since [] would insert an empty string that stoul throws on.
        bool one = kv.count('p') != 0;
        uint32_t pid = one ? uint32_t(std::stoul(kv['p'])) : 0;
        for (auto it = placements_.begin(); it != placements_.end();) {
          bool hit = it->first.first == id && (!one || it->first.second == pid);
          it = hit ? placements_.erase(it) : std::next(it);
        }
        // Upper case frees the image's data too.
        if (kv['d'] == "I") kittyImages_.erase(id);
      }
      return;
    }
    if (kv['a'] == "p") {
      uint32_t id = kv.count('i') ? uint32_t(std::stoul(kv['i'])) : 0;
      if (kittyImages_.count(id) == 0) {
        ++bad_;  // a placement of an image the terminal does not hold
        return;
      }
      Place(id, kv);
      ++images_;
      return;
    }
    if (kv['a'] != "T" && kv['a'] != "t") return;
    kittyKeys_ = kv;
    kittyData_ = std::string(payload);
    if (kv['m'] == "1") {
      chunking_ = true;
    } else {
      FinishKitty();
    }
  }

  // A placement at the cursor; the same image and placement id moves it.
  void Place(uint32_t id, std::map<char, std::string>& kv) {
    uint32_t pid = kv.count('p') ? uint32_t(std::stoul(kv['p'])) : 0;
    if (pid == 0) pid = nextOwnId_++;  // no id: a placement of its own
    long z = kv.count('z') ? std::stol(kv['z']) : 0;
    // Moving a placement also gives it a new seq, which puts it on top of others with the same z.
    placements_[{id, pid}] = {column_, row_, z, seq_++};
  }

  // Decodes the joined payload under the first chunk's keys, stores the image and, for a=T, places
  // it at the cursor as it stands after the last chunk.
  void FinishKitty() {
    std::map<char, std::string>& kv = kittyKeys_;
    Picture p;
    std::string packed = Base64(kittyData_);
    bool ok = false;
    if (kv['f'] == "100") {
      ok = DecodePng(packed, p);
    } else if (kv['f'] == "24" && kv['o'] == "z") {
      p.width = std::stoi(kv['s']);
      p.height = std::stoi(kv['v']);
      std::string rgb(size_t(p.width) * size_t(p.height) * 3, '\0');
      // uncompress takes the room available in size and returns the bytes written. Too much data
      // fails there, too little in the comparison with rgb.size().
      uLongf size = uLongf(rgb.size());
      ok = uncompress(reinterpret_cast<Bytef*>(rgb.data()), &size,
                      reinterpret_cast<const Bytef*>(packed.data()), uLong(packed.size())) == Z_OK &&
           size == rgb.size();
      for (size_t i = 0; ok && i < rgb.size(); i += 3)
        p.rgb.push_back(Rgb(uint8_t(rgb[i]), uint8_t(rgb[i + 1]), uint8_t(rgb[i + 2])));
    }
    if (!ok) {
      ++bad_;
      return;
    }
    // Without an id the image is one of its own.
    uint32_t id = kv.count('i') ? uint32_t(std::stoul(kv['i'])) : nextOwnId_++;
    kittyImages_[id] = std::move(p);
    // A new image with the same id replaces the old one and its placements.
    for (auto it = placements_.begin(); it != placements_.end();)
      it = it->first.first == id ? placements_.erase(it) : std::next(it);
    if (kv['a'] == "t") return;  // kept, not shown
    // Has to follow the loop that erases the old placements, or the new one would go with them.
    Place(id, kv);
    ++images_;
  }

  // Sixel: P1;P2;P3 q "Pan;Pad;Ph;Pv #reg;2;r;g;b #reg data $ -
  void Dcs(std::string_view body) {
    size_t q = body.find('q');
    if (q == body.npos) return;
    std::string_view d = body.substr(q + 1);
    // Registers start black for each picture; no colours carry over from the last one.
    uint32_t regs[256] = {};
    Picture p;
    // Dots are collected first because the size is known only at the end. Each holds its colour,
    // not its register, so redefining a register leaves earlier dots alone.
    std::vector<std::pair<std::pair<int, int>, uint32_t>> dots;
    int x = 0, top = 0, colour = 0, maxX = 0, maxY = 0, declaredW = 0, declaredH = 0;
    for (size_t i = 0; i < d.size();) {
      char c = d[i];
      // Reads digits from i onwards and moves i past them; gives 0 when there are none.
      auto number = [&] {
        int v = 0;
        while (i < d.size() && d[i] >= '0' && d[i] <= '9') v = v * 10 + (d[i++] - '0');
        return v;
      };
      if (c == '"') {
        ++i;
        std::vector<int> n;
        for (;;) {
          n.push_back(number());
          if (i < d.size() && d[i] == ';') ++i; else break;
        }
        if (n.size() >= 4) declaredW = n[2], declaredH = n[3];
      } else if (c == '#') {
        ++i;
        int reg = number() & 255;
        if (i < d.size() && d[i] == ';') {
          std::vector<int> n;
          while (i < d.size() && d[i] == ';') ++i, n.push_back(number());
          if (n.size() == 4 && n[0] == 2) {
            // Percent to 0..255, rounded: 67 gives (17085 + 50) / 100 = 171.
            auto level = [](int pct) { return unsigned((pct * 255 + 50) / 100); };
            regs[reg] = Rgb(level(n[1]), level(n[2]), level(n[3]));
          }
        } else {
          colour = reg;
        }
      } else if (c == '!') {
        ++i;
        int count = number();
        if (i < d.size()) Six(d[i++], count, x, top, regs[colour], dots, maxX, maxY);
      } else if (c == '$') {
        // Back to the left edge of the same band, so that another colour can be laid over it; '-'
        // goes on to the next band, six pixels down.
        ++i, x = 0;
      } else if (c == '-') {
        ++i, x = 0, top += 6;
      } else if (c >= '?' && c <= '~') {
        ++i;
        Six(c, 1, x, top, regs[colour], dots, maxX, maxY);
      } else {
        ++i;
      }
    }
    // Dots outside the declared size enlarge the picture, which keeps the indexing below in range;
    // declared pixels without a dot stay unset.
    p.width = std::max(maxX, declaredW);
    p.height = std::max(maxY, declaredH);
    p.rgb.assign(size_t(p.width) * size_t(p.height), kUnset);
    for (const auto& [at, rgb] : dots) p.rgb[size_t(at.second) * size_t(p.width) + size_t(at.first)] = rgb;
    Draw(p);
  }

  // Each character is a column of six pixels, bit 0 on top: '@' is 1, the top pixel alone, and '~'
  // is 63, all six. Moves the caller's x on by count, but blank columns do not widen the picture.
  static void Six(char c, int count, int& x, int top, uint32_t rgb,
                  std::vector<std::pair<std::pair<int, int>, uint32_t>>& dots, int& maxX, int& maxY) {
    int bits = c - '?';
    for (int n = 0; n < count; ++n, ++x) {
      for (int r = 0; r < 6; ++r) {
        if (bits & (1 << r)) {
          dots.push_back({{x, top + r}, rgb});
          maxX = std::max(maxX, x + 1);
          maxY = std::max(maxY, top + r + 1);
        }
      }
    }
  }

  // Any PNG colour type comes out as three bytes a pixel, without alpha. p is filled only on
  // success.
  static bool DecodePng(const std::string& png, Picture& p) {
    spng_ctx* ctx = spng_ctx_new(0);
    bool ok = false;
    spng_ihdr ihdr;
    size_t size = 0;
    if (spng_set_png_buffer(ctx, png.data(), png.size()) == 0 && spng_get_ihdr(ctx, &ihdr) == 0 &&
        spng_decoded_image_size(ctx, SPNG_FMT_RGB8, &size) == 0) {
      std::vector<uint8_t> rgb(size);
      if (spng_decode_image(ctx, rgb.data(), size, SPNG_FMT_RGB8, 0) == 0) {
        p.width = int(ihdr.width), p.height = int(ihdr.height);
        for (size_t i = 0; i + 2 < rgb.size(); i += 3) p.rgb.push_back(Rgb(rgb[i], rgb[i + 1], rgb[i + 2]));
        ok = true;
      }
    }
    spng_ctx_free(ctx);
    return ok;
  }

  // iTerm2: 1337;File=key=value;...:base64
  void Osc(std::string_view body) {
    if (body.rfind("1337;File=", 0) != 0) return;
    // The options before the colon are not looked at; the picture is drawn at its own size in
    // pixels.
    size_t colon = body.find(':');
    if (colon == body.npos) return;
    Picture p;
    if (!DecodePng(Base64(body.substr(colon + 1)), p)) {
      ++bad_;
      return;
    }
    Draw(p);
  }

  bool stringsAsText_;
  int columns_, rows_, cw_, ch_;
  int row_ = 0, column_ = 0, savedRow_ = 0, savedColumn_ = 0;
  int images_ = 0, clears_ = 0, bad_ = 0, deletes_ = 0;
  size_t text_ = 0;
  std::vector<uint32_t> pixels_;
  std::string held_;
  std::map<uint32_t, Picture> kittyImages_;
  std::map<std::pair<uint32_t, uint32_t>, Placement> placements_;
  // Set from a first chunk with m=1 until a chunk without it.
  bool chunking_ = false;
  // Ids for images and placements sent without one, starting high to keep clear of the small ids a
  // sender picks.
  uint32_t nextOwnId_ = 0x80000000;
  uint64_t seq_ = 0;
  std::map<char, std::string> kittyKeys_;
  std::string kittyData_;
};

}  // namespace qv::test
