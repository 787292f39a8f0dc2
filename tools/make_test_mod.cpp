// make_test_mod: writes "quixtune", a small 4-channel ProTracker (M.K.) module
// made from scratch: a pulse lead, a sine bass, a kick and a noise snare/hat,
// two patterns of a little tune in C. Deterministic: the same bytes every run.
//
//   make_test_mod OUT.mod
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kRows = 64;
constexpr int kChannels = 4;
constexpr double kPi = 3.14159265358979323846;

// ProTracker periods at finetune 0, octaves 1-3, C to B.
constexpr uint16_t kPeriods[3][12] = {
    {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453},
    {428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226},
    {214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113},
};

// "C-2", "F#1"; "---" or anything else unknown: no note.
uint16_t Period(std::string_view note) {
  static constexpr std::string_view kNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                                  "F#", "G-", "G#", "A-", "A#", "B-"};
  if (note.size() != 3 || note[2] < '1' || note[2] > '3') return 0;
  for (int i = 0; i < 12; ++i) {
    if (note.substr(0, 2) == kNames[i]) return kPeriods[note[2] - '1'][i];
  }
  return 0;
}

struct Event {
  uint16_t period = 0;
  uint8_t sample = 0;
  uint8_t effect = 0;
  uint8_t param = 0;
};

using Pattern = std::vector<Event>;  // kRows * kChannels, row by row

struct Sample {
  std::string name;
  std::vector<int8_t> data;
  uint8_t volume;
  bool looped;
};

int8_t Clip(double v) {
  return static_cast<int8_t>(std::lround(std::fmax(-127.0, std::fmin(127.0, v))));
}

// A pulse of 25% duty, its edges softened so the lead does not buzz.
Sample Lead() {
  Sample s{"pulse lead", {}, 40, true};
  for (int i = 0; i < 32; ++i) {
    double v = i < 8 ? 90 : -30;
    if (i == 0 || i == 8) v = 30;
    s.data.push_back(Clip(v));
  }
  return s;
}

Sample Bass() {
  Sample s{"sine bass", {}, 64, true};
  for (int i = 0; i < 32; ++i) s.data.push_back(Clip(110 * std::sin(2 * kPi * i / 32)));
  return s;
}

// A sine sweeping down from 150 to 45 Hz, played at C-2 (8287 Hz).
Sample Kick() {
  Sample s{"kick", {}, 64, false};
  const double rate = 8287;
  double phase = 0;
  for (int i = 0; i < 1800; ++i) {
    const double t = i / rate;
    const double hz = 45 + 105 * std::exp(-t * 25);
    phase += 2 * kPi * hz / rate;
    s.data.push_back(Clip(120 * std::exp(-t * 9) * std::sin(phase)));
  }
  s.data[0] = s.data[1] = 0;
  return s;
}

// Noise with a short tone under it; the hat is the same sample an octave up.
Sample Snare() {
  Sample s{"noise snare", {}, 48, false};
  uint32_t seed = 0x51A7E;
  for (int i = 0; i < 1600; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const double noise = static_cast<int>(seed >> 24) - 128;
    const double t = i / 8287.0;
    const double tone = 50 * std::sin(2 * kPi * 190 * t) * std::exp(-t * 30);
    s.data.push_back(Clip((noise * 0.8 + tone) * std::exp(-t * 14)));
  }
  s.data[0] = s.data[1] = 0;
  return s;
}

enum SampleNumber : uint8_t { kLead = 1, kBass = 2, kKick = 3, kSnare = 4 };

// Eighth notes (two rows each) of the lead, 32 to a pattern.
constexpr const char* kMelody[2] = {
    "E-3 --- G-3 E-3 D-3 --- C-3 --- D-3 E-3 G-3 --- A-3 G-3 E-3 --- "
    "C-3 --- E-3 D-3 C-3 --- A-2 --- G-2 A-2 C-3 --- D-3 --- --- ---",
    "A-2 --- C-3 E-3 A-3 --- G-3 E-3 F-3 --- A-3 F-3 E-3 --- C-3 --- "
    "D-3 --- F-3 E-3 D-3 C-3 B-2 --- C-3 --- --- --- C-3 --- --- ---",
};
// One root for each bar of 16 rows.
constexpr const char* kRoots[2][4] = {{"C-1", "F-1", "A-1", "G-1"}, {"A-1", "F-1", "G-1", "C-1"}};

Pattern Compose(int number) {
  Pattern p(kRows * kChannels);
  auto at = [&](int row, int channel) -> Event& { return p[row * kChannels + channel]; };
  std::string_view melody = kMelody[number];
  for (int step = 0; step < 32; ++step) {
    const uint16_t period = Period(melody.substr(step * 4, 3));
    if (period) at(step * 2, 0) = {period, kLead};
  }
  for (int bar = 0; bar < 4; ++bar) {
    const int top = bar * 16;
    std::string root = kRoots[number][bar];
    std::string octaveUp = root;
    octaveUp[2] = '2';
    const char* line[4] = {root.c_str(), root.c_str(), octaveUp.c_str(), root.c_str()};
    const int rows[4] = {0, 6, 8, 12};
    for (int i = 0; i < 4; ++i) at(top + rows[i], 1) = {Period(line[i]), kBass};
    at(top + 0, 2) = {Period("C-2"), kKick};
    at(top + 8, 2) = {Period("C-2"), kKick};
    at(top + 10, 2) = {Period("C-2"), kKick, 0xC, 0x20};
    at(top + 4, 3) = {Period("C-2"), kSnare};
    at(top + 12, 3) = {Period("C-2"), kSnare};
    for (int hat : {2, 6, 10, 14}) at(top + hat, 3) = {Period("C-3"), kSnare, 0xC, 0x0C};
  }
  at(0, 1).effect = 0xF;  // speed 6, so the tempo holds whatever a player assumes
  at(0, 1).param = 6;
  return p;
}

void PutWord(std::vector<uint8_t>& out, size_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value & 0xFF));
}

void PutText(std::vector<uint8_t>& out, std::string_view text, size_t width) {
  for (size_t i = 0; i < width; ++i) out.push_back(i < text.size() ? text[i] : 0);
}

std::vector<uint8_t> BuildModule() {
  const std::vector<Sample> samples = {Lead(), Bass(), Kick(), Snare()};
  const std::vector<uint8_t> order = {0, 1};
  std::vector<uint8_t> out;
  PutText(out, "quixtune", 20);
  for (int i = 0; i < 31; ++i) {
    if (i < static_cast<int>(samples.size())) {
      const Sample& s = samples[i];
      PutText(out, s.name, 22);
      PutWord(out, s.data.size() / 2);
      out.push_back(0);  // finetune
      out.push_back(s.volume);
      PutWord(out, 0);
      PutWord(out, s.looped ? s.data.size() / 2 : 1);
    } else {
      PutText(out, "", 22);
      PutWord(out, 0);
      out.push_back(0);
      out.push_back(0);
      PutWord(out, 0);
      PutWord(out, 1);
    }
  }
  out.push_back(static_cast<uint8_t>(order.size()));
  out.push_back(127);  // no restart position, as ProTracker writes it
  for (int i = 0; i < 128; ++i) out.push_back(i < static_cast<int>(order.size()) ? order[i] : 0);
  PutText(out, "M.K.", 4);
  for (int number = 0; number < 2; ++number) {
    for (const Event& e : Compose(number)) {
      out.push_back(static_cast<uint8_t>((e.sample & 0xF0) | (e.period >> 8)));
      out.push_back(static_cast<uint8_t>(e.period & 0xFF));
      out.push_back(static_cast<uint8_t>(((e.sample & 0x0F) << 4) | e.effect));
      out.push_back(e.param);
    }
  }
  for (const Sample& s : samples) {
    for (int8_t v : s.data) out.push_back(static_cast<uint8_t>(v));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_test_mod OUT.mod\n");
    return 2;
  }
  const std::vector<uint8_t> module = BuildModule();
  std::FILE* f = std::fopen(argv[1], "wb");
  if (!f) {
    std::perror(argv[1]);
    return 1;
  }
  const bool ok = std::fwrite(module.data(), 1, module.size(), f) == module.size();
  if (std::fclose(f) != 0 || !ok) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
