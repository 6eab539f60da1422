#include "acoustics/time_of_flight.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <functional>
#include <vector>

#include "acoustics/fft.h"

namespace zelto::acoustics {

namespace {

// Where the smoothed magnitude is this close to its loudest, it is sound, not noise. Beyond, the
// response's slopes are carried on as they were heard: a minimum phase taken from a magnitude that
// stops falling at the noise would turn a subwoofer's phase by tens of degrees in its own band.
constexpr double kHeardDb = -90.0;
// And this far above the noise the response's quiet lead holds.
constexpr double kAboveNoiseDb = 20.0;
constexpr std::size_t kMinQuietSamples = 64;
// Bins this close to the loudest vote on the delay. Far enough down to let a subwoofer's upper
// octaves vote, where its direct sound outweighs the cabin: in its loudest octaves the
// reflections add up to more than the direct sound, and what they leave is not minimum phase.
constexpr double kVotingDb = -40.0;
constexpr double kDeepestDb = -200.0;
constexpr double kSmoothingOctaves = 1.0 / 6;

double Db(double power) { return 10 * std::log10(std::max(power, 1e-300)); }

/// Power averaged over a fraction of an octave around each bin, in dB.
std::vector<double> SmoothedDb(const ComplexVector& spectrum) {
  const std::size_t bins = spectrum.size();
  std::vector<double> sum(bins + 1, 0.0);
  for (std::size_t k = 0; k < bins; ++k) sum[k + 1] = sum[k] + Power(spectrum[k]);
  std::vector<double> out(bins);
  const double half = std::pow(2.0, kSmoothingOctaves / 2);
  for (std::size_t k = 0; k < bins; ++k) {
    const auto lo = static_cast<std::size_t>(std::floor(static_cast<double>(k) / half));
    const auto hi = std::min(bins - 1, static_cast<std::size_t>(std::ceil(static_cast<double>(k) * half)));
    out[k] = Db((sum[hi + 1] - sum[lo]) / static_cast<double>(hi + 1 - lo));
  }
  return out;
}

/// The level at bin `k` as a straight line in log frequency through its neighbours would have it
/// (dB averaged with equal weight per octave, within first..last): where the sound is carried on from, with no step
/// between the heard and the carried-on magnitude.
double LevelAt(const ComplexVector& spectrum, std::size_t k, std::size_t first, std::size_t last) {
  const double half = std::pow(2.0, kSmoothingOctaves / 2);
  const auto lo = std::max(first, static_cast<std::size_t>(std::floor(static_cast<double>(k) / half)));
  const auto hi = std::min(last, static_cast<std::size_t>(std::ceil(static_cast<double>(k) * half)));
  double sum = 0, weights = 0;
  for (std::size_t j = lo; j <= hi; ++j) {
    const double w = 1.0 / static_cast<double>(j);
    sum += w * Db(Power(spectrum[j]));
    weights += w;
  }
  return weights > 0 ? sum / weights : Db(Power(spectrum[k]));
}

}  // namespace

std::optional<FlightTime> TimeOfFlight(std::span<const float> ir, int sampleRate, std::size_t quietSamples,
                                       const KnownResponse& known) {
  if (ir.size() < 8) return std::nullopt;
  // Twice as long as the response, so the cepstrum's folding and the delay's pulse do not wrap.
  const std::size_t n = FastFftSize(2 * ir.size());
  const Fft fft(n);
  RealVector x(n, 0.0);
  std::copy(ir.begin(), ir.end(), x.begin());
  ComplexVector spectrum = fft.Forward(x);
  const std::size_t bins = fft.Bins();

  const std::vector<double> smooth = SmoothedDb(spectrum);
  const double loudestDb = *std::max_element(smooth.begin() + 1, smooth.end());
  if (!std::isfinite(loudestDb) || loudestDb <= Db(0)) return std::nullopt;
  // The noise as the quiet lead has it, at the level it has over the whole response.
  std::vector<double> noise(bins, loudestDb + kHeardDb - kAboveNoiseDb);
  if (quietSamples >= kMinQuietSamples && quietSamples < ir.size()) {
    RealVector q(n, 0.0);
    std::copy(ir.begin(), ir.begin() + static_cast<std::ptrdiff_t>(quietSamples), q.begin());
    ComplexVector quiet = fft.Forward(q);
    const double scale = static_cast<double>(ir.size()) / static_cast<double>(quietSamples);
    for (auto& c : quiet) c *= std::sqrt(scale);
    noise = SmoothedDb(quiet);
  }
  std::size_t lo = bins, hi = 0;
  for (std::size_t k = 1; k < bins; ++k) {
    if (smooth[k] < loudestDb + kHeardDb || smooth[k] < noise[k] + kAboveNoiseDb) continue;
    lo = std::min(lo, k);
    hi = std::max(hi, k);
  }
  if (lo >= hi) return std::nullopt;
  // What the processor did is known to the last digit: taken out, what remains is the speaker and
  // the car, whose slopes beyond the heard band are far gentler than a crossover's.
  if (known) {
    for (std::size_t k = lo; k <= hi; ++k) {
      const std::complex<double> h = known(static_cast<double>(k) * sampleRate / static_cast<double>(n));
      if (Power(h) > 0) spectrum[k] /= h;
    }
  }
  // The slopes over the last octave heard at either end, carried on beyond it.
  const auto octaves = [](std::size_t a, std::size_t b) {
    return std::log2(static_cast<double>(b) / static_cast<double>(a));
  };
  const std::size_t hiBack = std::max(lo, hi / 2);
  const std::size_t loOn = std::min(hi, 2 * lo);
  const double atHi = LevelAt(spectrum, hi, lo, hi);
  const double atLo = LevelAt(spectrum, lo, lo, hi);
  const double fall =
      hi > hiBack ? std::min(0.0, (atHi - LevelAt(spectrum, hiBack, lo, hi)) / octaves(hiBack, hi)) : 0.0;
  const double rise = loOn > lo ? std::max(0.0, (LevelAt(spectrum, loOn, lo, hi) - atLo) / octaves(lo, loOn)) : 0.0;
  const double deepest = loudestDb + kDeepestDb;
  const auto modelledDb = [&](std::size_t k) {
    if (k > hi) return std::max(deepest, atHi + fall * octaves(hi, k));
    // DC has no octave: it takes its neighbour's level.
    if (k < lo) return std::max(deepest, atLo - rise * octaves(std::max<std::size_t>(k, 1), lo));
    return Db(Power(spectrum[k]));
  };
  const double voting = loudestDb + kVotingDb;

  // The minimum-phase response with the same magnitude, through the folded cepstrum.
  ComplexVector logMagnitude(bins);
  for (std::size_t k = 0; k < bins; ++k) logMagnitude[k] = modelledDb(k) * std::log(10.0) / 20;
  RealVector cepstrum = fft.Inverse(std::move(logMagnitude));
  for (std::size_t k = 1; k < n; ++k) {
    if (2 * k < n)
      cepstrum[k] *= 2;
    else if (2 * k > n)
      cepstrum[k] = 0;
  }
  const ComplexVector minimumPhase = fft.Forward(cepstrum);

  // What is left when the minimum phase is taken out: for a pure delay, a band-limited pulse at
  // that delay, weighted by where the speaker plays.
  ComplexVector excess(bins);
  bool any = false;
  for (std::size_t k = 0; k < bins; ++k) {
    if (k < lo || k > hi || smooth[k] < voting || smooth[k] < noise[k] + kAboveNoiseDb) continue;
    any = true;
    const double phase = std::arg(spectrum[k]) - minimumPhase[k].imag();
    excess[k] = std::polar(std::pow(10.0, (smooth[k] - loudestDb) / 20), phase);
  }
  if (!any) return std::nullopt;
  const RealVector pulse = fft.Inverse(std::move(excess));

  std::size_t at = 0;
  for (std::size_t i = 1; i < n; ++i)
    if (std::abs(pulse[i]) > std::abs(pulse[at])) at = i;
  double offset = 0;
  const double a = std::abs(pulse[(at + n - 1) % n]);
  const double b = std::abs(pulse[at]);
  const double c = std::abs(pulse[(at + 1) % n]);
  if (const double d = a - 2 * b + c; d < 0) offset = 0.5 * (a - c) / d;
  double samples = static_cast<double>(at) + offset;
  if (samples > static_cast<double>(n) / 2) samples -= static_cast<double>(n);
  return FlightTime{samples, pulse[at] < 0 ? -1 : 1};
}

}  // namespace zelto::acoustics
