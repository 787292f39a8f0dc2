// A child's fast output through its emulator, as quixview-vt takes it: lines
// of text in 64 KB requests, a sync at about each frame's worth. Our screen
// on libvterm's state layer against libvterm's own screen layer, and the
// state layer with a screen that keeps nothing (the floor of this design).
#include <benchmark/benchmark.h>
#include <vterm.h>

#include <algorithm>
#include <string>

#include "platform/child/child_protocol.h"
#include "platform/child/emulator_core.h"

namespace {

using namespace qv::childproto;

// Builds the text on the first call and hands the same string to each caller. Whole lines of 85
// bytes are appended until the size reaches 8,000,000, so it stops at 94,118 lines, 8,000,030
// bytes, and never ends inside a line.
const std::string& Text() {
  static const std::string text = [] {
    const std::string line = "The quick brown fox jumps over the lazy dog; 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ.\r\n";
    std::string t;
    while (t.size() < 8'000'000) t += line;
    return t;
  }();
  return text;
}

// The core is built anew in each iteration, so its construction is part of the time, while serial
// runs on across iterations.
void Emulator(benchmark::State& st, qv::EmulatorCore::Layer layer) {
  const std::string& text = Text();
  std::string requests, replies;
  uint32_t serial = 0;
  for (auto _ : st) {
    qv::EmulatorCore core(120, 40, layer);
    size_t sinceSync = 0;
    for (size_t at = 0; at < text.size(); at += 65536) {
      // substr shortens the last piece: the 123rd request carries 4,638 bytes.
      Frame(requests, kFeed, std::string_view(text).substr(at, 65536));
      sinceSync += 65536;
      // Reached on every fifth request (5 x 65,536 = 327,680), so the sync travels in the same
      // Take as that request's text.
      if (sinceSync >= 300'000) {
        std::string p;
        PutU32(p, ++serial);
        Frame(requests, kSync, p);
        sinceSync = 0;
      }
      replies.clear();
      core.Take(requests.data(), requests.size(), replies);
      // Without this the next Take would be given the old requests again.
      requests.clear();
      benchmark::DoNotOptimize(replies.data());
    }
  }
  st.SetBytesProcessed(int64_t(st.iterations() * text.size()));
}

void BM_ChildOutputThroughOurScreen(benchmark::State& st) {
  Emulator(st, qv::EmulatorCore::Layer::Own);
}
BENCHMARK(BM_ChildOutputThroughOurScreen)->Unit(benchmark::kMillisecond);

void BM_ChildOutputThroughLibvtermsScreen(benchmark::State& st) {
  Emulator(st, qv::EmulatorCore::Layer::Libvterm);
}
BENCHMARK(BM_ChildOutputThroughLibvtermsScreen)->Unit(benchmark::kMillisecond);

// Returning 1 tells libvterm the event was handled; from Scroll it also stops libvterm breaking
// the scroll into moves and erases.
int Glyph(VTermGlyphInfo*, VTermPos, void*) { return 1; }
int Scroll(VTermRect, int, int, void*) { return 1; }
int Erase(VTermRect, int, void*) { return 1; }

void BM_ChildOutputThroughTheStateAlone(benchmark::State& st) {
  const std::string& text = Text();
  VTermStateCallbacks callbacks = {};
  callbacks.putglyph = Glyph;
  callbacks.scrollrect = Scroll;
  callbacks.erase = Erase;
  for (auto _ : st) {
    // libvterm takes rows first: 40 rows of 120 columns.
    VTerm* vt = vterm_new(40, 120);
    vterm_set_utf8(vt, 1);
    VTermState* state = vterm_obtain_state(vt);
    // libvterm keeps this pointer, so callbacks must outlive the terminal.
    vterm_state_set_callbacks(state, &callbacks, nullptr);
    vterm_state_reset(state, 1);
    for (size_t at = 0; at < text.size(); at += 4096) {
      vterm_input_write(vt, text.data() + at, std::min<size_t>(4096, text.size() - at));
    }
    vterm_free(vt);
  }
  st.SetBytesProcessed(int64_t(st.iterations() * text.size()));
}
BENCHMARK(BM_ChildOutputThroughTheStateAlone)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
