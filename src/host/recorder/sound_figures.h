// Figures of the mixed sound for the run report: its momentary loudness in
// 0.4 s blocks and a spectrogram on a log frequency axis. Both take the
// sound as the host receives it (44.1 kHz, interleaved left/right) in any
// amount at a time, and keep only their results, not the samples.
#pragma once

#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace host {

// The instruction sets the figures may use, widest last; each is chosen only
// where the processor has it. Every one gives the same figures, within the
// report's rounding.
enum class FigureLanes { plain, fma, avx, avx512 };
// At most `widest` from now on (all the processor has by default): the tests
// check each narrower path on a machine that has the widest.
void limit_figure_lanes(FigureLanes widest);

// The loudness meters' K-weighting (a high shelf of about +4 dB above
// 1.5 kHz, then a high pass at 38 Hz) on each channel, and the mean square
// of both channels over each block: LUFS = -0.691 + 10 log10(sum). A full
// scale 997 Hz sine in one channel reads -3.01 LUFS, in both 0.
class Loudness {
 public:
  static constexpr double kBlockSeconds = 0.4;
  // The level given to a silent block.
  static constexpr float kSilence = -120.0f;

  explicit Loudness(int rate_hz);
  void add(const std::int16_t* lr, std::size_t frames);
  // Takes in what add() holds back: blocks are weighed two or four at a
  // time where the processor can.
  void finish();
  // Each whole block so far (once finished, all), in LUFS; a block's value
  // covers its 0.4 s.
  const std::vector<float>& blocks() const { return blocks_; }

 private:
  // One stage's coefficients (a0 = 1).
  struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  };
  // How long the filters run on the sound before a block that is weighed
  // beside the one before it, and so does not start from their state.
  static constexpr std::size_t kSettleFrames = 4096;
  static constexpr bool kGroups = true, kOneByOne = false;
  // Weighs the whole blocks of the `frames` at `lr`, as many at a time as
  // the processor can (and only whole groups) or one by one; returns the
  // frames weighed.
  std::size_t weigh(const std::int16_t* lr, std::size_t frames, bool groups);
  Biquad shelf_, high_pass_;
  // The stages' state in direct form I, whose outputs wait on only one
  // product of the output before: the last two inputs and outputs of each,
  // the left channel's then the right's, as the first frame held found them.
  double state_[2][4][2] = {};  // [shelf, high pass][x1, x2, y1, y2][left, right]
  std::size_t block_frames_;
  std::vector<std::int16_t> pending_;  // the frames held back, from a block's start
  std::vector<float> blocks_;
};

// A column every kHop frames: the Hann-windowed spectrum of the mono mix
// over kWindow frames, as kBands levels from kLowHz to kHighHz on a log
// axis, each the power of the loudest FFT bin of its band relative to a
// full-scale sine's (1, 0 dB). Powers, not decibels: the picture averages
// the columns under a pixel as powers, and takes decibels only of that.
class Spectrogram {
 public:
  static constexpr int kWindow = 2048;
  static constexpr int kHop = 2048;
  static constexpr int kBands = 160;
  static constexpr double kLowHz = 40;
  static constexpr double kHighHz = 20000;
  // What the picture shows: levels from kFloorDb (black) to kTopDb (white).
  static constexpr float kFloorDb = -110;
  static constexpr float kTopDb = -10;

  explicit Spectrogram(int rate_hz);
  void add(const std::int16_t* lr, std::size_t frames);
  std::size_t columns() const { return levels_.size() / kBands; }
  // Column `i`'s kBands powers, lowest band first.
  const float* column(std::size_t i) const { return &levels_[i * kBands]; }
  // A power in dB (a silent band very far down).
  static float decibels(float power) { return 10 * std::log10(power + 1e-30f); }
  // The frequency of band `b`'s lower edge.
  static double band_low_hz(int b);

  // The picture as RGB, `width` x kBands, highest band in the top row: its
  // columns spread evenly over the first `seconds` of a run whose sound
  // began at `start` (before it and past its end, black), each pixel the
  // mean power of the spectrogram's columns under it.
  std::vector<std::uint8_t> draw(int width, double seconds, double start = 0) const;
  // A level's colour on the picture's scale.
  static void colour(float db, std::uint8_t* rgb);

 private:
  void transform();
  int rate_hz_;
  std::vector<float> window_;   // Hann
  std::vector<float> samples_;  // kWindow, of which the first filled_ are the window's so far
  std::size_t filled_ = 0;
  // The real FFT of kWindow samples as a complex one of half the size:
  // even samples as the real parts, odd ones as the imaginary parts.
  std::vector<float> re_, im_;
  std::vector<float> cos_, sin_;  // e^(-2 pi i k / kWindow), k < kWindow / 2
  // The same twiddles stage by stage, each stage's in a row (those of the
  // stage of `size` from size / 2 - 1 on), so that its loop reads them in
  // order.
  std::vector<float> stage_cos_, stage_sin_;
  std::vector<int> reversed_;  // the half-size FFT's bit-reversed order
  std::vector<float> power_;   // of bins 0..kWindow / 2
  // Band b covers bins [band_first_[b], band_end_[b]), at least one.
  std::vector<int> band_first_, band_end_;
  std::vector<float> levels_;
};

// Both figures, worked out on a thread of their own from blocks of the
// sound handed over as the run goes, so that the run does not wait for them.
class SoundAnalysis {
 public:
  explicit SoundAnalysis(int rate_hz);
  SoundAnalysis(const SoundAnalysis&) = delete;
  SoundAnalysis& operator=(const SoundAnalysis&) = delete;
  ~SoundAnalysis();
  void add(const std::int16_t* lr, std::size_t frames);
  // Waits until everything added is in the figures; add() no more after it.
  void finish();
  const Loudness& loudness() const { return loudness_; }
  const Spectrogram& spectrogram() const { return spectrogram_; }

 private:
  // Blocks of 6 s: the analysis wakes seldom (a wake-up costs as much as
  // the figures of a few thousand frames).
  static constexpr std::size_t kBlockFrames = 262144;
  // About 95 s of sound (16 MB): the analysis may fall well behind while
  // the video's encoders take every core, and catches up as they finish.
  static constexpr std::size_t kMaxQueued = 16;
  void hand_over();
  void run();
  Loudness loudness_;
  Spectrogram spectrogram_;
  std::vector<std::int16_t> block_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<std::int16_t>> queue_;
  // Blocks the analysis is done with, to fill again: no new memory a block.
  std::vector<std::vector<std::int16_t>> spare_;
  bool finishing_ = false;
  std::thread thread_;
};

}  // namespace host
