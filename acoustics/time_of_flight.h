#pragma once
// When a speaker's sound set out, read from its impulse response: the delay that is left once the
// response's minimum-phase part is taken out. Crossovers, EQ, a driver's own roll-off, cabin
// modes and reflections weaker than the direct sound are all minimum phase, so what remains is
// the time of flight (and any pure delay on the way). The peak of a response is not: a low-passed
// subwoofer peaks milliseconds after its sound arrives, so aligning peaks misaligns the crossover.

#include <complex>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>

namespace zelto::acoustics {

struct FlightTime {
  double samples = 0;  // from the first sample of the response given
  int polarity = 1;    // -1: the sound starts with a push the other way (a reversed wire)
};

/// A response on the way that is known exactly (the processor's own filters), at a frequency.
using KnownResponse = std::function<std::complex<double>(double hz)>;

/// The time of flight in `ir` (at `sampleRate`, long enough to hold its lowest tone), with `known`
/// taken out when given. Its first `quietSamples` hold no sound yet: they tell the noise, and the
/// frequencies the sound does not rise well above it are left to the slopes around them. Nothing
/// when the response holds no sound to tell it from.
std::optional<FlightTime> TimeOfFlight(std::span<const float> ir, int sampleRate, std::size_t quietSamples = 0,
                                       const KnownResponse& known = {});

}  // namespace zelto::acoustics
