#include "acoustics/time_of_flight.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "acoustics/signals.h"

namespace zelto::acoustics {
namespace {

using testing::Biquad;
using testing::Tap;

constexpr double kRate = 48000;
// Every speaker below sounds from 50 ms on: the 40 ms before hold only the noise.
constexpr std::size_t kQuiet = 1920;

struct Filter {
  double hz;
  double q;
  bool highPass;
};

struct Speaker {
  const char* name;
  std::vector<Tap> taps;  // the direct sound first, then reflections
  std::vector<Filter> filters;
  double toleranceSamples;
  std::vector<Filter> known = {};  // the processor's filters, known to the analysis
};

// The cookbook section of `Biquad` at `hz`.
std::complex<double> SectionAt(const Filter& f, double hz) {
  const double w = 2 * std::numbers::pi * f.hz / kRate;
  const double alpha = std::sin(w) / (2 * f.q);
  const double c = std::cos(w);
  const double a0 = 1 + alpha;
  const double b0 = (f.highPass ? (1 + c) / 2 : (1 - c) / 2) / a0;
  const double b1 = (f.highPass ? -(1 + c) : 1 - c) / a0;
  const double a1 = -2 * c / a0, a2 = (1 - alpha) / a0;
  const std::complex<double> z = std::polar(1.0, -2 * std::numbers::pi * hz / kRate);
  return (b0 + b1 * z + b0 * z * z) / (1.0 + a1 * z + a2 * z * z);
}

KnownResponse Known(const std::vector<Filter>& filters) {
  if (filters.empty()) return {};
  return [filters](double hz) {
    std::complex<double> h = 1;
    for (const Filter& f : filters) h *= SectionAt(f, hz);
    return h;
  };
}

// A Linkwitz-Riley 24 dB/octave corner is two Butterworth sections.
std::vector<Filter> Lr4(double hz, bool highPass) { return {{hz, M_SQRT1_2, highPass}, {hz, M_SQRT1_2, highPass}}; }

std::vector<Filter> Join(std::vector<Filter> a, const std::vector<Filter>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<float> ResponseOf(const Speaker& s, double noiseDb) {
  std::vector<float> impulse(1, 1.0f);
  const std::vector<double> played = testing::Play(impulse, s.taps, static_cast<std::size_t>(0.25 * kRate));
  std::vector<float> ir(played.begin(), played.end());
  for (const Filter& f : s.filters) Biquad(ir, f.hz, f.q, f.highPass, kRate);
  for (const Filter& f : s.known) Biquad(ir, f.hz, f.q, f.highPass, kRate);
  const std::vector<double> asDouble(ir.begin(), ir.end());
  double peak = 0;
  for (float v : ir) peak = std::max(peak, static_cast<double>(std::abs(v)));
  return testing::WithNoise(asDouble, peak, noiseDb);
}

TEST(TimeOfFlight, IsTheDirectSoundsDelayWhateverFiltersAndReflectionsFollowIt) {
  const Speaker speakers[] = {
      {"tweeter behind a 3 kHz high-pass, a reflection 2 ms later",
       {{2400.3, 1.0}, {2497.0, 0.4}},
       Lr4(3000, true),
       0.5},
      {"the same tweeter, the processor's high-pass known", {{2400.3, 1.0}, {2497.0, 0.4}}, {}, 0.5, Lr4(3000, true)},
      // The box's own roll-off is not known and bends the lowest octave's phase: a few samples.
      {"subwoofer in a 30 Hz box behind the processor's 70 Hz low-pass, a boot reflection",
       {{2411.7, 1.0}, {2560.0, 0.5}},
       {{30, 0.9, true}},
       8.0,
       Lr4(70, false)},
      {"mid-bass between 70 Hz and 3 kHz, wired the wrong way round",
       {{2455.25, -1.0}, {2600.0, -0.3}},
       {},
       2.5,
       Join(Lr4(70, true), Lr4(3000, false))},
      {"full range, two reflections", {{2500.0, 1.0}, {2530.0, 0.5}, {2700.0, 0.3}}, {{60, M_SQRT1_2, true}}, 0.5},
  };
  for (const Speaker& s : speakers) {
    SCOPED_TRACE(s.name);
    const auto ir = ResponseOf(s, 60);
    const auto flight = TimeOfFlight(ir, static_cast<int>(kRate), kQuiet, Known(s.known));
    ASSERT_TRUE(flight);
    EXPECT_NEAR(flight->samples, s.taps.front().delay, s.toleranceSamples);
    EXPECT_EQ(flight->polarity, s.taps.front().gain < 0 ? -1 : 1);
  }
}

TEST(TimeOfFlight, ALowPassedSpeakerArrivesLongBeforeItsPeak) {
  // Why the peak cannot time a subwoofer: at 70 Hz its peak is several milliseconds late.
  const Speaker sub{"sub", {{2400.0, 1.0}}, {}, 1.0, Lr4(70, false)};
  const auto ir = ResponseOf(sub, 200);
  const auto peak = std::max_element(ir.begin(), ir.end(), [](float a, float b) { return std::abs(a) < std::abs(b); });
  EXPECT_GT(static_cast<double>(peak - ir.begin()) - 2400.0, 0.004 * kRate);
  const auto flight = TimeOfFlight(ir, static_cast<int>(kRate), kQuiet, Known(sub.known));
  ASSERT_TRUE(flight);
  EXPECT_NEAR(flight->samples, 2400.0, 1.0);
}

TEST(TimeOfFlight, SilenceHasNone) {
  EXPECT_FALSE(TimeOfFlight(std::vector<float>(4096, 0.0f), 48000));
  EXPECT_FALSE(TimeOfFlight(std::vector<float>(3, 1.0f), 48000));
}

}  // namespace
}  // namespace zelto::acoustics
