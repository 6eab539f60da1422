#pragma once
// An independent judge of a car's tuning: from the car as its model describes it (where each
// speaker sits, which one is wired the wrong way round, which one is late), the impulse responses
// built from that model and the processor's memory after tuning, it works out what a listener
// would get, in the figures the goals of the automatic tuning name. It shares nothing with the
// engine's measurement, response or analysis code: the processor's sound comes from the twin's
// own audio path (an impulse through its ProcessorModel), the car's from its impulse responses,
// and the transforms from FFTW directly.
//
// What it computes, per tuned channel c and microphone position p, is H(c,p) = processor(c) ×
// car(c,p), the processor fed one mono signal on both analogue inputs. From that:
// - arrival at the centre position: distance / speed of sound + the amplifier's lateness + the
//   channel's delay setting (the geometry, not a measurement);
// - polarity: the phase switch is on exactly for the speakers wired in reverse;
// - level: |H|² averaged over the positions, 1/6-octave smoothed, mean dB against the target over
//   the channel's pass band (where its crossovers' response is within 3 dB of unity, 40 Hz to
//   16 kHz); differences between left and right of one kind and between the drivers of one side
//   (a centred speaker belongs to both sides);
// - summed response at each position, coherent (Σ H: what the listener hears) and in power
//   (Σ |H|²), 1/6-octave smoothed, matched in level to the target over 40 Hz–16 kHz, RMS deviation
//   on a 1/24-octave grid; the positions' figure is that of the positions' average power curve.

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/device_image.h"
#include "sim/twin/car.h"
#include "sim/twin/demo_car.h"

namespace zelto::testing {

inline constexpr double kJudgeLoHz = 40;
inline constexpr double kJudgeHiHz = 16000;
inline constexpr double kJudgeSmoothingOctaves = 1.0 / 6;
inline constexpr int kJudgeGridPerOctave = 24;
/// A channel's pass band: where its crossovers are within this of unity (the usual -3 dB
/// points; a Linkwitz-Riley corner itself is 6 dB down and belongs to the slope).
inline constexpr double kPassBandDropDb = 3;

// The goals of the automatic tuning.
inline constexpr double kGoalArrivalSpreadMs = 0.05;
inline constexpr double kGoalLevelDifferenceDb = 0.5;
inline constexpr double kGoalSummedRmsDb = 1.5;
/// No position's summed response may get worse than before by more than this (dB RMS).
inline constexpr double kGoalWorseAtPositionDb = 1.0;

/// A target curve as (Hz, dB) points, interpolated over log frequency; no points is flat.
using TargetPoints = std::vector<std::pair<double, double>>;

struct JudgedChannel {
  int channel = 0;  // 0-based output
  std::string name;
  double arrivalMs = 0;
  int delayCode = 0;
  bool inverted = false;  // the phase switch
  bool reversed = false;  // the speaker is wired in reverse
  bool PolarityRight() const { return inverted == reversed; }
  int gainCode = 0;
  double levelDb = 0;
  double bandLoHz = 0;
  double bandHiHz = 0;
};

struct LevelDifference {
  int a = 0;  // 0-based outputs
  int b = 0;
  double db = 0;           // level of a minus level of b
  bool leftRight = false;  // left against right of one kind, else two drivers of one side
};

struct Deviation {
  double rms = 0;
  double offsetDb = 0;  // the response's level above the target
};

struct SummedDeviation {
  std::vector<Deviation> perPosition;
  Deviation averaged;  // of the positions' average power curve
};

struct TuningGoals {
  std::vector<JudgedChannel> channels;
  double arrivalSpreadMs = 0;
  /// The same among the speakers that are not subwoofers.
  double arrivalSpreadWithoutSubwoofersMs = 0;
  bool polarityRight = true;
  std::vector<LevelDifference> levelDifferences;
  /// The largest |difference| of levelDifferences, and the largest minus the smallest level.
  double largestLevelDifferenceDb = 0;
  double levelSpreadDb = 0;
  SummedDeviation coherent;
  SummedDeviation power;
};

class TuningJudge {
 public:
  /// `channels` (0-based outputs) are those tuned: only they are judged and summed.
  TuningJudge(twin::CarModel model, const twin::Car& car, std::vector<int> channels, TargetPoints target = {});
  ~TuningJudge();
  TuningJudge(const TuningJudge&) = delete;
  TuningJudge& operator=(const TuningJudge&) = delete;

  TuningGoals Judge(const DeviceImage& memory) const;
  /// The most the channel's bands (its EQ alone) lift anything from `loHz` to `hiHz`, in dB.
  double LargestEqLiftDb(const DeviceImage& memory, int channel, double loHz, double hiHz) const;
  /// The 1/24-octave frequencies the figures are computed on.
  const std::vector<double>& Grid() const { return grid_; }

 private:
  struct Spectra;
  std::vector<double> SmoothedDb(const std::vector<double>& binPower) const;
  Deviation Compare(const std::vector<double>& db) const;

  twin::CarModel model_;
  int rate_;
  std::vector<int> channels_;
  std::vector<double> grid_;
  std::vector<double> target_;                                  // dB on the grid
  std::vector<std::pair<std::size_t, std::size_t>> smoothing_;  // bins [first, last] per grid point
  std::unique_ptr<Spectra> car_;
};

/// The judge's figures before and after as a table, one line per figure.
std::string GoalsTable(const TuningGoals& before, const TuningGoals& after, const std::vector<std::string>& positions);

}  // namespace zelto::testing
