/*
 * Renders lists of timed timer divisors to samples and checks the result without opening an audio
 * device. DivisorOf and Changes turn pitches and lengths into such a list, RenderSpeaker turns the
 * list into samples, and Runs, RisingEdges and MeasuredHz read lengths and pitch back out of them.
 * Long renders that arrive in pieces are compared with a SquareWave stepped one sample at a time,
 * and WAV output is read back byte by byte through Le. Tests share only constants and helpers, so
 * they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "audio_measure.h"
#include "platform/audio/tone_render.h"

namespace qv::test {
namespace {

constexpr uint64_t kMs = 1'000'000;
constexpr uint64_t kStart = 5'000'000'000;  // not 0: times are host clock readings

// A segment holds how long it lasts, not when it starts; Changes adds the lengths up into absolute
// times.
struct Segment {
  uint64_t ns;
  uint32_t hz;  // 0 = silence
};

// The division drops the remainder, so the real pitch is at or slightly above the one asked for:
// 1000 Hz gives 1193, which sounds at 1000.15 Hz. Zero must be caught before the division, and
// divisor 0 is also what switches the speaker off.
uint32_t DivisorOf(uint32_t hz) {
  return hz ? kPitClockHz / hz : 0;
}

// The speaker changes that play the segments one after another from kStart,
// ending with the speaker off.
std::vector<SpeakerChange> Changes(const std::vector<Segment>& segments) {
  std::vector<SpeakerChange> changes;
  uint64_t at = kStart;
  for (const Segment& s : segments) {
    changes.push_back({at, DivisorOf(s.hz)});
    at += s.ns;
  }
  // Each change ends the segment before it, so the last one needs this extra off. Its time is the
  // end of the tune, which callers read from back().atNs.
  changes.push_back({at, 0});
  return changes;
}

TEST(AudioToneRender, ToneAndSilenceLengthsAreExactToTheSample) {
  struct Case {
    const char* name;
    int rate;
    std::vector<Segment> segments;
    std::vector<size_t> wantRuns;  // lengths of the sound/silence runs in order
  };
  // In the "no drift" case the edges at 4 and 5 ms fall at 176.4 and 220.5 samples and round to
  // 176 and 221, so the fifth run is the one with 45.
  const Case cases[] = {
      {"tune at 44.1k",
       44100,
       {{100 * kMs, 1000}, {50 * kMs, 0}, {250 * kMs, 500}},
       {4410, 2205, 11025}},
      {"tune at 48k", 48000, {{100 * kMs, 440}, {20 * kMs, 0}, {10 * kMs, 2000}}, {4800, 960, 480}},
      {"low rate", 8000, {{62'500'000, 262}, {37'500'000, 0}, {1000 * kMs, 131}}, {500, 300, 8000}},
      // Thirds of a second are 3674.99.. samples each; edges round from the
      // start, so the runs still add up to the second.
      {"thirds",
       11025,
       {{333'333'333, 880}, {333'333'333, 0}, {333'333'334, 880}},
       {3675, 3675, 3675}},
      // 1 ms is 44.1 samples: rounding each length alone would give 44 ten
      // times and lose 1 sample in 441; rounding each edge gives one 45.
      {"no drift",
       44100,
       {{kMs, 5000},
        {kMs, 0},
        {kMs, 5000},
        {kMs, 0},
        {kMs, 5000},
        {kMs, 0},
        {kMs, 5000},
        {kMs, 0},
        {kMs, 5000},
        {kMs, 0}},
       {44, 44, 44, 44, 45, 44, 44, 44, 44, 44}},
  };
  for (const Case& c : cases) {
    std::vector<SpeakerChange> changes = Changes(c.segments);
    // Render 10 ms past the final tone off, so a trailing silence shows too.
    const std::vector<int16_t> out =
        RenderSpeaker(changes, c.rate, kStart, changes.back().atNs + 10 * kMs);
    std::vector<size_t> want = c.wantRuns;
    // The extra 10 ms form a run of their own after a final tone, but only lengthen the last run
    // when the tune already ends in silence: the final 44 of "no drift" becomes 485.
    if (c.segments.back().hz != 0) want.push_back(0);
    want.back() += static_cast<size_t>(c.rate / 100);
    std::vector<size_t> got;
    for (const SoundRun& r : Runs(out)) got.push_back(r.length);
    EXPECT_EQ(got, want) << c.name;
  }
}

TEST(AudioToneRender, PitchIsTheTimersAndTheWaveIsSquare) {
  struct Case {
    int rate;
    uint32_t hz;
    double fullScale;
    int16_t amplitude;
  };
  // A quarter of full scale is expected as 8192 and a half as 16384. Asking for 2.0 gives the same
  // 32767 as 1.0, so too loud a level is capped and does not wrap round.
  const Case cases[] = {
      {44100, 1000, 1.0, 32767}, {44100, 500, 1.0, 32767}, {48000, 4186, 0.25, 8192},
      {22050, 19, 0.5, 16384},   {8000, 3000, 1.0, 32767}, {44100, 131, 2.0, 32767},
  };
  for (const Case& c : cases) {
    const std::string name = std::to_string(c.hz) + " Hz at " + std::to_string(c.rate);
    const uint32_t divisor = DivisorOf(c.hz);
    // Seldom a whole number: 1000 Hz at 44100 has 44.09 samples to the period.
    const double period = c.rate * double(divisor) / kPitClockHz;  // in samples
    // Long enough for at least 50 periods.
    const uint64_t ns = std::max<uint64_t>(250 * kMs, uint64_t(50 * 1e9 / c.hz));
    const std::vector<int16_t> out =
        RenderSpeaker({{kStart, divisor}, {kStart + ns, 0}}, c.rate, c.fullScale);
    ASSERT_EQ(out.size(), size_t(NsToFrames(int64_t(ns), c.rate))) << name;

    size_t high = 0, low = 0;
    for (int16_t s : out) {
      if (s == c.amplitude) ++high;
      if (s == -c.amplitude) ++low;
    }
    EXPECT_EQ(high + low, out.size()) << name << ": only +A and -A while sounding";
    EXPECT_EQ(out.front(), c.amplitude) << name << ": a tone starts high";
    // The two halves of a period can differ by a sample when it does not divide evenly, hence an
    // allowance of one sample per period and one more.
    EXPECT_LE(std::abs(double(high) - double(low)), out.size() / period + 1) << name;

    const SoundRun run{0, out.size(), true};
    // The expected pitch comes from the divisor, not from c.hz: 3000 Hz truncates to divisor 397,
    // or 3005.5 Hz, which is already further off than the 0.1% allowed here.
    EXPECT_NEAR(MeasuredHz(out, run, c.rate), double(kPitClockHz) / divisor,
                0.001 * kPitClockHz / divisor)
        << name;
    const std::vector<size_t> edges = RisingEdges(out, run);
    // The average pitch could hide uneven periods, so each one is checked too: with 44.09 samples
    // only 44 or 45 will do.
    for (size_t i = 1; i < edges.size(); ++i) {
      ASSERT_GE(double(edges[i] - edges[i - 1]), std::floor(period)) << name << " edge " << i;
      ASSERT_LE(double(edges[i] - edges[i - 1]), std::ceil(period)) << name << " edge " << i;
    }
  }
}

TEST(AudioToneRender, RetuningKeepsThePhaseOnlyForTheSamePitch) {
  const uint32_t divisor = DivisorOf(500);
  // 51 ms is 25.5 periods: the wave is just going low.
  const uint64_t retune = kStart + 51 * kMs;
  // A period is 88.19 samples, so the wave turns low at 2248.8 and this is its first low sample.
  const size_t retuneFrame = 2249;  // 51 ms at 44.1 kHz, rounded
  const std::vector<int16_t> plain =
      RenderSpeaker({{kStart, divisor}, {kStart + 100 * kMs, 0}}, 44100);
  const std::vector<int16_t> same =
      RenderSpeaker({{kStart, divisor}, {retune, divisor}, {kStart + 100 * kMs, 0}}, 44100);
  EXPECT_EQ(same, plain);
  // The check on the new pitch rests on this: had the plain wave been high here, a high sample
  // would not show that the period restarted.
  ASSERT_LT(plain[retuneFrame], 0);
  const std::vector<int16_t> other =
      RenderSpeaker({{kStart, divisor}, {retune, divisor - 1}, {kStart + 100 * kMs, 0}}, 44100);
  EXPECT_EQ(other[retuneFrame - 1], plain[retuneFrame - 1]);
  EXPECT_EQ(other[retuneFrame], 32767) << "a new pitch starts its period high";
}

TEST(AudioToneRender, WindowStartsInTheStateOfEarlierChanges) {
  const uint32_t divisor = DivisorOf(1000);
  // The last change leaves the tone on, so it is the window's end that stops the render.
  const std::vector<SpeakerChange> changes = {
      {kStart, divisor}, {kStart + 100 * kMs, 0}, {kStart + 150 * kMs, divisor}};
  struct Case {
    uint64_t from, to;
    std::vector<SoundRun> want;
  };
  // Run starts count from the window's first sample, not from kStart. In the first case the tone
  // has 50 ms left, 2205 samples, and 20 ms of silence follow, 882 samples. An empty window gives
  // no samples and so no runs.
  const Case cases[] = {
      // From inside the first tone: it sounds from sample 0.
      {kStart + 50 * kMs, kStart + 120 * kMs, {{0, 2205, true}, {2205, 882, false}}},
      // From inside the silence, into the second tone that never ends.
      {kStart + 140 * kMs, kStart + 200 * kMs, {{0, 441, false}, {441, 2205, true}}},
      // Before any change: silence first.
      {kStart - 10 * kMs, kStart + 10 * kMs, {{0, 441, false}, {441, 441, true}}},
      {kStart + 10 * kMs, kStart + 10 * kMs, {}},
  };
  for (const Case& c : cases) {
    const std::vector<int16_t> out = RenderSpeaker(changes, 44100, c.from, c.to);
    const std::vector<SoundRun> got = Runs(out);
    ASSERT_EQ(got.size(), c.want.size()) << (c.from - kStart) / kMs << " ms";
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].start, c.want[i].start) << (c.from - kStart) / kMs << " ms, run " << i;
      EXPECT_EQ(got[i].length, c.want[i].length) << (c.from - kStart) / kMs << " ms, run " << i;
      EXPECT_EQ(got[i].sounding, c.want[i].sounding) << (c.from - kStart) / kMs << " ms, run " << i;
    }
  }
}

TEST(AudioToneRender, NsToFramesRoundsToNearestWithoutOverflow) {
  struct Case {
    int64_t ns;
    int rate;
    int64_t want;
  };
  // A year in nanoseconds times 192000 is about 6e21, far beyond 64 bits, so multiplying first and
  // dividing afterwards would overflow. The 2605 ns added in the last case are 0.50016 of a frame
  // and must still round up.
  const Case cases[] = {
      {0, 44100, 0},
      {11'337, 44100, 0},  // 0.49996 frame
      {11'338, 44100, 1},  // 0.50001 frame
      {100'000'000, 44100, 4410},
      {-100'000'000, 44100, -4410},
      {1'000'000'000, 1001, 1001},
      {3600LL * 24 * 365 * 1'000'000'000, 192000, 3600LL * 24 * 365 * 192000},  // a year
      {3600LL * 24 * 365 * 1'000'000'000 + 2'605, 192000, 3600LL * 24 * 365 * 192000 + 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NsToFrames(c.ns, c.rate), c.want) << c.ns << " at " << c.rate;
}

// Reads a little-endian number of up to four bytes, going from the last byte down so that the
// first ends up lowest: 44 AC in hex gives AC44, which is 44100. The caller must make sure the
// bytes are there.
uint32_t Le(const std::vector<uint8_t>& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + i];
  return v;
}

TEST(AudioToneRender, WavFileHoldsTheSamplesBehindAPcmHeader) {
  const std::vector<int16_t> mono = {0, 32767, -32767, -32768, 1, -1};
  const std::vector<uint8_t> wav = WavFile(mono, 44100);
  // Stops the test on a wrong size, because the reads below index into the file unchecked.
  ASSERT_EQ(wav.size(), 44 + 2 * mono.size());
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  // The RIFF size leaves out its own eight-byte start: 56 bytes in all give 48.
  EXPECT_EQ(Le(wav, 4, 4), wav.size() - 8);
  EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(Le(wav, 16, 4), 16u);
  EXPECT_EQ(Le(wav, 20, 2), 1u);  // PCM
  EXPECT_EQ(Le(wav, 22, 2), 1u);  // mono
  EXPECT_EQ(Le(wav, 24, 4), 44100u);
  // Bytes per second: 44100 frames of one two-byte sample.
  EXPECT_EQ(Le(wav, 28, 4), 88200u);
  EXPECT_EQ(Le(wav, 32, 2), 2u);
  EXPECT_EQ(Le(wav, 34, 2), 16u);
  EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
  EXPECT_EQ(Le(wav, 40, 4), 2 * mono.size());
  for (size_t i = 0; i < mono.size(); ++i) {
    // The cast brings the sign back: 32769 as read becomes -32767.
    EXPECT_EQ(static_cast<int16_t>(Le(wav, 44 + 2 * i, 2)), mono[i]) << i;
  }
}

// A long tune comes in pieces that join into the sample-by-sample wave:
// no sample lost or repeated and the phase kept where two pieces meet.
TEST(AudioToneRender, PiecesOfALongRenderJoinExactly) {
  const uint32_t divisor = DivisorOf(440);
  const std::vector<SpeakerChange> changes = {
      {kStart, divisor}, {kStart + 1700 * kMs, DivisorOf(523)}, {kStart + 2900 * kMs, 0}};
  const uint64_t end = kStart + 3100 * kMs;
  std::vector<int16_t> joined;
  size_t pieces = 0;
  RenderSpeaker(changes, 44100, kStart, end, [&](const int16_t* s, size_t n) {
    // A failed ASSERT leaves only this call of the lambda, not the test.
    ASSERT_GT(n, 0u);
    ++pieces;
    joined.insert(joined.end(), s, s + n);
  });
  EXPECT_GT(pieces, 1u) << "3.1 s is more than one piece";
  ASSERT_EQ(joined.size(), SpeakerFrames(44100, kStart, end));
  EXPECT_EQ(joined.size(), 136710u);
  // The reference wave runs through from start to end, so a phase reset or a lost sample at a join
  // shows at the first sample that differs. Each SetDivisor comes before NextSample because a
  // change already governs the sample at its own frame.
  SquareWave wave;
  for (size_t i = 0; i < joined.size(); ++i) {
    if (i == 0) SetDivisor(wave, divisor);
    if (i == 74970) SetDivisor(wave, DivisorOf(523));  // 1.7 s
    if (i == 127890) SetDivisor(wave, 0);               // 2.9 s
    ASSERT_EQ(joined[i], NextSample(wave, 44100, 32767)) << "sample " << i;
  }
}

TEST(AudioToneRender, AWavHeaderRefusesMoreThanItsSizesHold) {
  // The largest count gives a RIFF size of 4294967294, and one more two-byte frame would make it
  // 2^32, which no longer fits the field. Only the header is built, so the test needs no gigabytes
  // of samples.
  std::vector<uint8_t> header = WavHeader(kWavMaxFrames, 44100);
  EXPECT_EQ(Le(header, 40, 4), kWavMaxFrames * 2);
  EXPECT_EQ(Le(header, 4, 4), 36 + kWavMaxFrames * 2);
  EXPECT_THROW(WavHeader(kWavMaxFrames + 1, 44100), std::length_error);
  EXPECT_EQ(kWavMaxFrames, 2147483629u);
}

}  // namespace
}  // namespace qv::test
