// The acoustic timing reference holds however late the streams start: a chain of sound cards and a
// simulated car can add more latency than the silence between the reference and the measurement.

#include <gtest/gtest.h>

#include <cmath>

#include "acoustics/analysis.h"
#include "acoustics/signals.h"
#include "acoustics/sweep.h"

namespace zelto::acoustics {
namespace {

constexpr int kRate = 48000;

TEST(TimingReference, IsFoundWhenTheLatencyOutlastsTheGapBeforeTheMeasurement) {
  SweepParams params;
  params.sampleRate = kRate;
  params.seconds = 1.0;
  params.tailSeconds = 0.3;
  const ReferencedStream stream = MakeReferencedStream(params);
  ASSERT_FALSE(stream.reference.empty());
  const double reference = 150.0;  // the reference tweeter, 1.08 m away
  // The measurement sweep starts this long into the stream; latencies beyond it, far beyond it.
  const double offset = static_cast<double>(stream.measurementOffset);
  for (const double latency : {offset + 1000.5, 1.6 * offset, 2.0 * kRate}) {
    for (const double speaker : {96.5, 402.25, 1500.0}) {
      SCOPED_TRACE(::testing::Message() << "latency " << latency << " speaker " << speaker);
      const std::size_t length = stream.measurement.size() + static_cast<std::size_t>(latency) + kRate / 2;
      std::vector<double> y = testing::Play(stream.reference, {{latency + reference, 0.4}}, length);
      const std::vector<double> m =
          testing::Play(stream.measurement, {{latency + speaker, 0.5}, {latency + speaker + 700, 0.2}}, length);
      for (std::size_t i = 0; i < y.size(); ++i) y[i] += m[i];
      const std::vector<float> rec = testing::WithNoise(y, 0.1, 40);
      const AnalysisOrRejection r = AnalyseWithAcousticReference(rec, stream, params, OptionsFor(params));
      ASSERT_TRUE(std::holds_alternative<Analysis>(r)) << std::get<Rejection>(r).Text(Language::English);
      EXPECT_NEAR(std::get<Analysis>(r).arrival.samples, speaker - reference, 1.0);
      EXPECT_NEAR(*std::get<Analysis>(r).referenceArrivalSamples, latency + reference, 1.0);
    }
  }
}

// An audio server that ran dry for a moment inserts silence, and one that fell behind drops sound:
// everything after shifts, the measurement sweep with it. The closing reference sees that.
TEST(TimingReference, ALatencyThatChangesDuringTheSweepIsRefusedNotMeasured) {
  SweepParams params;
  params.sampleRate = kRate;
  params.seconds = 1.0;
  const ReferencedStream stream = MakeReferencedStream(params);
  const double latency = 5000;
  const std::size_t length = stream.measurement.size() + static_cast<std::size_t>(latency) + kRate;
  std::vector<double> y = testing::Play(stream.reference, {{latency + 150, 0.4}}, length);
  const std::vector<double> m = testing::Play(stream.measurement, {{latency + 300, 0.5}}, length);
  for (std::size_t i = 0; i < y.size(); ++i) y[i] += m[i];
  // The same recording, steady, and with the chain's change at the middle of the sweep.
  const auto middle =
      static_cast<std::ptrdiff_t>(latency) + static_cast<std::ptrdiff_t>(stream.measurementOffset) + kRate / 2;
  for (const int shift : {0, 3, 300, -240}) {
    SCOPED_TRACE(shift);
    std::vector<double> changed(y.begin(), y.begin() + middle);
    if (shift >= 0) {
      changed.insert(changed.end(), static_cast<std::size_t>(shift), 0.0);
      changed.insert(changed.end(), y.begin() + middle, y.end());
    } else {
      changed.insert(changed.end(), y.begin() + middle - shift, y.end());
    }
    const AnalysisOrRejection r =
        AnalyseWithAcousticReference(testing::WithNoise(changed, 0.1, 40), stream, params, OptionsFor(params));
    if (shift == 0) {
      ASSERT_TRUE(std::holds_alternative<Analysis>(r)) << std::get<Rejection>(r).Text(Language::English);
      EXPECT_NEAR(std::get<Analysis>(r).arrival.samples, 150.0, 1.0);
    } else {
      ASSERT_TRUE(std::holds_alternative<Rejection>(r)) << std::get<Analysis>(r).arrival.samples;
      EXPECT_EQ(std::get<Rejection>(r).reason, Rejection::Reason::TimingChanged);
    }
  }
}

TEST(TimingReference, ARecordingWithoutTheReferenceIsRefused) {
  SweepParams params;
  params.sampleRate = kRate;
  params.seconds = 1.0;
  const ReferencedStream stream = MakeReferencedStream(params);
  const double latency = 1.5 * static_cast<double>(stream.measurementOffset);
  const std::size_t length = stream.measurement.size() + static_cast<std::size_t>(latency) + kRate / 2;
  const std::vector<double> m = testing::Play(stream.measurement, {{latency + 200, 0.5}}, length);
  const AnalysisOrRejection r =
      AnalyseWithAcousticReference(testing::WithNoise(m, 0.1, 40), stream, params, OptionsFor(params));
  ASSERT_TRUE(std::holds_alternative<Rejection>(r));
  EXPECT_EQ(std::get<Rejection>(r).reason, Rejection::Reason::NotFound);
}

// Several speakers in one stream, a sweep each at its own level, the routing switched between
// them after gaps the stream only knows once played; one reference at the start and its closing
// one at the end time all of them, and a chain that changed on the way refuses every one.
struct PlayedTrain {
  SweepTrain train;
  std::vector<std::size_t> starts;
  std::vector<double> recording;
};

PlayedTrain PlayTrain(const std::vector<double>& levels, const std::vector<double>& speakers, double latency,
                      double reference) {
  PlayedTrain p;
  std::vector<SweepParams> sweeps;
  for (double level : levels) {
    SweepParams s;
    s.sampleRate = kRate;
    s.seconds = 1.0;
    s.levelDbfs = level;
    sweeps.push_back(s);
  }
  p.train = MakeSweepTrain(sweeps);
  std::size_t at = 0;
  for (std::size_t k = 0; k < p.train.parts.size(); ++k) {
    // Gaps of an odd length, as the switch of the processor's routing took.
    if (k > 0) at += 4800 + 611 * k;
    p.starts.push_back(at);
    at += p.train.parts[k].measurement.size();
  }
  const std::size_t length = at + static_cast<std::size_t>(latency) + kRate / 2;
  p.recording.assign(length, 0.0);
  for (std::size_t k = 0; k < p.train.parts.size(); ++k) {
    const auto& part = p.train.parts[k];
    const auto start = static_cast<double>(p.starts[k]);
    const auto add = [&](const std::vector<double>& y) {
      for (std::size_t i = 0; i < length; ++i) p.recording[i] += y[i];
    };
    if (!part.reference.empty()) add(testing::Play(part.reference, {{start + latency + reference, 0.4}}, length));
    add(testing::Play(part.measurement,
                      {{start + latency + speakers[k], 0.5}, {start + latency + speakers[k] + 700, 0.2}}, length));
  }
  return p;
}

TEST(TimingReference, OneReferenceTimesATrainOfSweepsPlayedInParts) {
  const std::vector<double> levels = {-12, -18, -6, -24};
  const std::vector<double> speakers = {150.0, 96.5, 402.25, 1500.0};
  const double reference = 150.0;
  for (const double latency : {3000.5, 1.5 * kRate}) {
    SCOPED_TRACE(latency);
    const PlayedTrain p = PlayTrain(levels, speakers, latency, reference);
    ASSERT_EQ(p.train.parts.size(), levels.size());
    SweepParams params;
    params.sampleRate = kRate;
    params.seconds = 1.0;
    AnalysisWorkspace workspace;
    const auto results = AnalyseSweepTrain(testing::WithNoise(p.recording, 0.1, 40), p.train, p.starts, params,
                                           OptionsFor(params), workspace);
    ASSERT_EQ(results.size(), levels.size());
    for (std::size_t k = 0; k < results.size(); ++k) {
      SCOPED_TRACE(k);
      ASSERT_TRUE(std::holds_alternative<Analysis>(results[k]))
          << std::get<Rejection>(results[k]).Text(Language::English);
      const Analysis& a = std::get<Analysis>(results[k]);
      EXPECT_NEAR(a.arrival.samples, speakers[k] - reference, 1.0);
      // Each sweep is divided out at its own level: the path's gain, not the sweep's, remains (its
      // echo's comb averages out in dB).
      double sum = 0;
      int points = 0;
      for (std::size_t i = 0; i < a.response.hz.size(); ++i) {
        if (a.response.hz[i] < 100 || a.response.hz[i] > 10000) continue;
        sum += a.response.db[i];
        ++points;
      }
      ASSERT_GT(points, 0);
      EXPECT_NEAR(sum / points, 20 * std::log10(0.5), 0.5);
    }
  }
}

TEST(TimingReference, ATrainWhoseChainChangedOnTheWayIsRefusedWhole) {
  const PlayedTrain p = PlayTrain({-12, -12, -12}, {150.0, 300.0, 450.0}, 5000, 150.0);
  // The audio server ran dry for a moment during the second sweep.
  const auto middle = static_cast<std::ptrdiff_t>(5000 + p.starts[1] + kRate / 2);
  std::vector<double> changed(p.recording.begin(), p.recording.begin() + middle);
  changed.insert(changed.end(), 240, 0.0);
  changed.insert(changed.end(), p.recording.begin() + middle, p.recording.end());
  SweepParams params;
  params.sampleRate = kRate;
  params.seconds = 1.0;
  AnalysisWorkspace workspace;
  const auto results =
      AnalyseSweepTrain(testing::WithNoise(changed, 0.1, 40), p.train, p.starts, params, OptionsFor(params), workspace);
  ASSERT_EQ(results.size(), 3u);
  for (const auto& r : results) {
    ASSERT_TRUE(std::holds_alternative<Rejection>(r));
    EXPECT_EQ(std::get<Rejection>(r).reason, Rejection::Reason::TimingChanged);
  }
}

}  // namespace
}  // namespace zelto::acoustics
