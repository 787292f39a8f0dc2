// pixel_animation: plays a menu's moving arrows through the pixel presenter
// on this terminal (standard output), as a real terminal must show them,
// then writes the last frame as the terminal should now show it (the
// rasterizer's frame at the presenter's scale) and stays until killed.
//   pixel_animation kitty|sixel|iterm WANT.png
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/pixels/pixel_encode.h"
#include "platform/pixels/pixel_presenter.h"
#include "platform/raster/raster.h"
#include "platform/raster/rom_fonts.h"

namespace {

void WriteAll(const std::string& s) {
  for (size_t done = 0; done < s.size();) {
    ssize_t n = write(1, s.data() + done, s.size() - done);
    if (n <= 0) return;
    done += size_t(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  qv::PixelProtocol protocol = qv::PixelProtocol::Off;
  if (argc != 3 || !qv::ParsePixelProtocol(argv[1], protocol) ||
      protocol == qv::PixelProtocol::Off || protocol == qv::PixelProtocol::Auto) {
    std::fprintf(stderr, "usage: pixel_animation kitty|sixel|iterm WANT.png\n");
    return 2;
  }
  winsize ws{};
  if (ioctl(1, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0 || ws.ws_xpixel == 0 ||
      ws.ws_ypixel == 0) {
    std::fprintf(stderr, "pixel_animation: the terminal tells no size in pixels\n");
    return 1;
  }
  const qv::RomFonts& fonts = qv::BuiltInRomFonts(qv::FontCoverage::Cp437);
  qv::PixelPresenter presenter(protocol, fonts);
  presenter.Resize(ws.ws_col, ws.ws_row, ws.ws_xpixel / ws.ws_col, ws.ws_ypixel / ws.ws_row);

  // A label on a bar, text around it, and arrows at its ends that cycle
  // through colours and walk inwards and back, as the main menu's do.
  std::vector<uint8_t> cells(80 * 25 * 2, 0);
  auto put = [&](int x, int y, uint8_t ch, uint8_t attr) {
    cells[size_t(y * 80 + x) * 2] = ch;
    cells[size_t(y * 80 + x) * 2 + 1] = attr;
  };
  for (int y = 0; y < 25; ++y) {
    for (int x = 0; x < 80; ++x) put(x, y, uint8_t(0xB0 + (x + y) % 3), uint8_t(0x10 | (y % 7 + 1)));
  }
  for (int x = 28; x <= 55; ++x) put(x, 6, ' ', 0x1F);
  const char label[] = "Change Directory";
  for (int x = 0; label[x] != 0; ++x) put(34 + x, 6, uint8_t(label[x]), 0x1F);
  static constexpr uint8_t kColours[7] = {0x0, 0x8, 0x4, 0xC, 0x4, 0x8, 0x1};
  qv::ScreenFrame f;
  f.cells = cells.data();
  uint64_t now = 1'000'000'000;
  WriteAll(presenter.Render(f, now));
  for (int step = 0; step < 7 * 10 * 6 + 3; ++step) {
    int offset = (step / 7) % 8;
    offset = offset < 5 ? offset : 8 - offset;
    const uint8_t attr = uint8_t(0x10 | kColours[step % 7]);
    put(28 + offset, 6, 0xAE, attr);
    put(55 - offset, 6, 0xAF, attr);
    now += qv::kPixelFrameNs;
    WriteAll(presenter.Render(f, now));
    usleep(5000);
  }
  now += qv::kPixelFrameNs + qv::kPixelLateNs;
  WriteAll(presenter.Refresh(now));

  // The frame as it should be shown, at the presenter's scale.
  qv::IndexedImage image;
  qv::Rasterize(f, fonts, {}, image);
  const qv::PixelPlacement p =
      qv::PlacePixels(image.width, image.height, ws.ws_col, ws.ws_row, ws.ws_xpixel / ws.ws_col,
                      ws.ws_ypixel / ws.ws_row, protocol != qv::PixelProtocol::Kitty);
  const int k = p.fits ? p.scale : 1;
  std::vector<uint8_t> scaled(size_t(image.width * k) * size_t(image.height * k));
  for (int y = 0; y < image.height * k; ++y) {
    for (int x = 0; x < image.width * k; ++x)
      scaled[size_t(y) * size_t(image.width * k) + size_t(x)] = image.At(x / k, y / k);
  }
  qv::IndexedView v{scaled.data(), image.width * k, image.height * k, image.width * k,
                    &image.palette};
  std::ofstream(argv[2], std::ios::binary) << qv::EncodeIndexedPng(v);
  for (;;) pause();
}
