#pragma once
// The listener hears every channel at once: at each microphone position the channels' sound adds
// with its phase, in step at low frequencies, as an average of comb filters higher up. A tuning
// that makes every channel flat on its own still leaves that sum's own tilt. From each channel's
// responses at every position (phase and arrival from the same timing reference) and what the
// tuning changes on it, the sum is predicted and compared with the target; what it lacks or has
// too much of is what every channel's EQ is then fitted against, on top of the target.

#include <optional>
#include <span>
#include <vector>

#include "acoustics/response.h"
#include "measure/band_fit.h"
#include "measure/measurement.h"

namespace zelto::acoustics {

/// One channel in the sum, measured as it was and with the tuning's changes.
struct SummedChannel {
  std::vector<Response> positions;  // phase relative to each one's arrival
  std::vector<int> positionIndex;
  std::vector<double> arrivalMs;  // each position's, from its timing reference
  double delayChangeMs = 0;
  bool flip = false;
  double gainChangeDb = 0;
  std::vector<measure::BandSetting> bandsBefore;
  std::vector<measure::BandSetting> bandsAfter;
};

/// The predicted sum's power (linear) at `hz`, at each position where every channel was measured.
struct PositionSums {
  std::vector<int> positions;
  std::vector<std::vector<double>> power;
};
PositionSums PredictedSums(std::span<const SummedChannel> channels, std::span<const double> hz);
/// Their average over the positions; empty when there is no such position.
std::vector<double> PredictedSumPower(std::span<const SummedChannel> channels, std::span<const double> hz);
/// The frequencies the sum is predicted at: 96 per octave over the processor's range.
std::vector<double> SumFrequencies();

/// How far the predicted sum lies above the target (dB) on the grid, level matched over
/// `loHz`..`hiHz`, smoothed to a third of an octave (the sum's combs are not chased) and 0 outside
/// that range; nothing when the sum cannot be predicted.
std::optional<measure::Target> SummedExcess(std::span<const SummedChannel> channels, const measure::Target& target,
                                            double loHz, double hiHz);

}  // namespace zelto::acoustics
