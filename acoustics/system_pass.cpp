#include "acoustics/system_pass.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "core/encodings.h"
#include "curves/filter.h"

namespace zelto::acoustics {

namespace {

constexpr int kPointsPerOctave = 96;
constexpr double kSumSmoothingOctaves = 1.0 / 6;
constexpr double kExcessSmoothingOctaves = 1.0 / 3;
// The EQ corrects the sum's tilt, not its deepest combs.
constexpr double kMostExcessDb = 6.0;

/// The bin of `r` nearest `hz` in log frequency.
std::optional<std::size_t> Nearest(const Response& r, double hz) {
  if (r.hz.empty() || r.phaseDeg.size() != r.hz.size() || hz < r.hz.front() || hz > r.hz.back()) return std::nullopt;
  const auto it = std::lower_bound(r.hz.begin(), r.hz.end(), hz);
  auto i = static_cast<std::size_t>(it - r.hz.begin());
  if (i == r.hz.size()) --i;
  if (i > 0 && std::abs(std::log(r.hz[i - 1] / hz)) < std::abs(std::log(r.hz[i] / hz))) --i;
  return i;
}

/// `curve` on log-spaced `hz` averaged over `octaves` around each point.
std::vector<double> SmoothLog(std::span<const double> hz, std::span<const double> curve, double octaves) {
  std::vector<double> out(curve.size(), 0.0);
  std::size_t lo = 0, hi = 0;
  double sum = 0;
  for (std::size_t i = 0; i < hz.size(); ++i) {
    const double from = hz[i] * std::exp2(-octaves / 2), to = hz[i] * std::exp2(octaves / 2);
    while (hi < hz.size() && hz[hi] <= to) sum += curve[hi++];
    while (lo < hi && hz[lo] < from) sum -= curve[lo++];
    out[i] = hi > lo ? sum / static_cast<double>(hi - lo) : curve[i];
  }
  return out;
}

double Interpolated(const measure::Target& t, double hz) {
  const auto& grid = FrequencyGrid();
  if (hz <= grid.front()) return t.front();
  if (hz >= grid.back()) return t.back();
  const auto it = std::upper_bound(grid.begin(), grid.end(), hz);
  const auto b = static_cast<std::size_t>(it - grid.begin());
  const double x = std::log(hz / grid[b - 1]) / std::log(grid[b] / grid[b - 1]);
  return t[b - 1] + x * (t[b] - t[b - 1]);
}

}  // namespace

std::vector<double> SumFrequencies() {
  std::vector<double> hz;
  for (double f = kFilterMinHz; f <= kFilterMaxHz; f *= std::exp2(1.0 / kPointsPerOctave)) hz.push_back(f);
  return hz;
}

std::vector<double> PredictedSumPower(std::span<const SummedChannel> channels, std::span<const double> hz) {
  const PositionSums sums = PredictedSums(channels, hz);
  if (sums.power.empty()) return {};
  std::vector<double> mean(hz.size(), 0.0);
  for (const auto& p : sums.power)
    for (std::size_t k = 0; k < hz.size(); ++k) mean[k] += p[k] / static_cast<double>(sums.power.size());
  return mean;
}

PositionSums PredictedSums(std::span<const SummedChannel> channels, std::span<const double> hz) {
  PositionSums out;
  if (channels.empty()) return out;
  // The positions every channel was measured at.
  std::vector<int> common = channels.front().positionIndex;
  for (const SummedChannel& c : channels) {
    std::vector<int> kept;
    for (int p : common)
      if (std::find(c.positionIndex.begin(), c.positionIndex.end(), p) != c.positionIndex.end()) kept.push_back(p);
    common = std::move(kept);
  }
  if (common.empty()) return out;
  std::vector<std::vector<double>> eqChange;
  for (const SummedChannel& c : channels) {
    const auto before = measure::BandsResponseAt(c.bandsBefore, hz);
    const auto after = measure::BandsResponseAt(c.bandsAfter, hz);
    std::vector<double> change(hz.size());
    for (std::size_t k = 0; k < hz.size(); ++k) change[k] = after[k] - before[k];
    eqChange.push_back(std::move(change));
  }
  for (int p : common) {
    std::vector<std::complex<double>> sum(hz.size());
    for (std::size_t c = 0; c < channels.size(); ++c) {
      const SummedChannel& ch = channels[c];
      const auto at = static_cast<std::size_t>(std::find(ch.positionIndex.begin(), ch.positionIndex.end(), p) -
                                               ch.positionIndex.begin());
      if (at >= ch.positions.size() || at >= ch.arrivalMs.size()) return {};
      const Response& r = ch.positions[at];
      const double ms = ch.arrivalMs[at] + ch.delayChangeMs;
      for (std::size_t k = 0; k < hz.size(); ++k) {
        const auto i = Nearest(r, hz[k]);
        if (!i) continue;
        const double db = r.db[*i] + ch.gainChangeDb + eqChange[c][k];
        const double phase = r.phaseDeg[*i] * std::numbers::pi / 180 - 2 * std::numbers::pi * hz[k] * ms / 1000;
        sum[k] += (ch.flip ? -1.0 : 1.0) * std::polar(std::pow(10.0, db / 20), phase);
      }
    }
    std::vector<double> power(hz.size());
    for (std::size_t k = 0; k < hz.size(); ++k) power[k] = std::norm(sum[k]);
    out.positions.push_back(p);
    out.power.push_back(std::move(power));
  }
  return out;
}

std::optional<measure::Target> SummedExcess(std::span<const SummedChannel> channels, const measure::Target& target,
                                            double loHz, double hiHz) {
  const std::vector<double> hz = SumFrequencies();
  const auto power = PredictedSumPower(channels, hz);
  if (power.empty()) return std::nullopt;
  const auto smooth = SmoothLog(hz, power, kSumSmoothingOctaves);
  std::vector<double> excess(hz.size(), 0.0);
  double offset = 0;
  int count = 0;
  for (std::size_t k = 0; k < hz.size(); ++k) {
    excess[k] = 10 * std::log10(std::max(smooth[k], 1e-30)) - Interpolated(target, hz[k]);
    if (hz[k] < loHz || hz[k] > hiHz) continue;
    offset += excess[k];
    ++count;
  }
  if (count == 0) return std::nullopt;
  offset /= count;
  for (double& e : excess) e -= offset;
  const auto wide = SmoothLog(hz, excess, kExcessSmoothingOctaves);
  measure::Target out{};
  const auto& grid = FrequencyGrid();
  for (std::size_t g = 0; g < grid.size(); ++g) {
    if (grid[g] < loHz || grid[g] > hiHz) continue;
    const auto it = std::lower_bound(hz.begin(), hz.end(), grid[g]);
    const auto k = std::min(static_cast<std::size_t>(it - hz.begin()), hz.size() - 1);
    out[g] = std::clamp(wide[k], -kMostExcessDb, kMostExcessDb);
  }
  return out;
}

}  // namespace zelto::acoustics
