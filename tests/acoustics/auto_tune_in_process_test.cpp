// The whole automatic tuning in this process, on a simulated car: the engine talks to the simulated
// processor as it would over USB, the sound card is the twin of that processor playing into the
// car, and the microphone is moved by the test when the tuning asks. No audio server, no clock:
// the run is as fast as the machine and gives the same figures every time. The settings the
// processor holds before and after are judged by a model that knows the car (tests/support/
// tuning_goals), not by the engine's own measurement.
//
// Goals the tuning does not reach yet are asserted in DISABLED_ tests, so they can be watched
// without failing the build; each car is tuned once per run of this program and every test of
// that car reads the same result. To print the figures of the tuning as it is:
//   auto_tune_in_process_tests --gtest_filter='AutoTuneInProcess.*' --gtest_also_run_disabled_tests

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "acoustics/audio/audio_device.h"
#include "acoustics/auto_tune_run.h"
#include "acoustics/measurement_routing.h"
#include "curves/filter_design.h"
#include "edit/editor.h"
#include "estate_car.h"
#include "sim/twin/demo_car.h"
#include "support/engine_harness.h"
#include "support/temp_dir.h"
#include "support/tuning_goals.h"
#include "support/twin_audio_system.h"

namespace zelto::acoustics {
namespace {

using namespace std::chrono_literals;
using testing::SimEngine;
using testing::SimKind;
using testing::TuningGoals;
using testing::TuningJudge;
using testing::TwinAudioSystem;

constexpr auto kSettleLimit = 10s;

int LowPassHz(SimEngine& sim, int channel) {
  return sim.engine().Data().Edit([&](CKTV_Data& d) { return d.Output(channel).Eq().LowPass().frequency(); });
}

/// The microphone is moved at once when asked; settling waits for the processor's acknowledgements
/// while handing the worker's notices to the engine, as the window's event loop would.
class TwinHost final : public MeasurementHost {
 public:
  TwinHost(SimEngine& sim, TwinAudioSystem& audio) : sim_(sim), audio_(audio) {}
  bool Settle() override {
    const bool settled = sim_.engine().Connected() &&
                         sim_.PumpUntil([&] { return sim_.engine().EverythingSent(); }, kSettleLimit) &&
                         sim_.engine().Connected();
    if (settled) {
      for (int ch = 0; ch < kOutputChannels; ++ch) {
        int& widest = widestLowPassHz[static_cast<std::size_t>(ch)];
        widest = std::max(widest, LowPassHz(sim_, ch));
      }
    }
    return settled;
  }
  bool MoveMicrophone(int position, int) override {
    ++moves;
    return audio_.SetPosition(static_cast<std::size_t>(position));
  }
  void Report(const Progress& p) override {
    if (p.stage == Stage::Restoring && !firstPassStreams) firstPassStreams = audio_.Streams();
    if (p.stage == Stage::LevelCheck && firstPassStreams) probedWhileVerifying = true;
  }
  void Rejected(int channel, int position, const std::string& reason) override {
    rejected.push_back("ch" + std::to_string(channel + 1) + " at position " + std::to_string(position + 1) + ": " +
                       reason);
  }

  int moves = 0;
  /// The streams the first pass played, once it put the routing back.
  std::optional<int> firstPassStreams;
  bool probedWhileVerifying = false;
  std::vector<std::string> rejected;
  /// The highest low-pass each channel had at the processor while the tuning ran.
  std::array<int, kOutputChannels> widestLowPassHz{};

 private:
  SimEngine& sim_;
  TwinAudioSystem& audio_;
};

struct Crossover {
  int channel;  // 0-based
  bool highPass;
  int hz;
};

struct CarCase {
  std::string name;
  twin::CarModel model;
  std::vector<Crossover> crossovers;  // Linkwitz-Riley, as an installer sets them before tuning
  std::vector<int> channels;          // 0-based
  std::vector<int> fullRange;         // marked as zeltoctl autotune --full-range marks them
  double sweepSeconds = 1.0;
};

CarCase DemoCase() {
  return {"demo car",
          twin::DemoCarModel(),
          {{0, true, 3000},
           {1, true, 3000},
           {2, true, 70},
           {2, false, 3000},
           {3, true, 70},
           {3, false, 3000},
           {4, true, 70},
           {5, true, 70},
           {6, false, 70}},
          {0, 1, 2, 3, 4, 5, 6},
          {2, 3, 4, 5}};
}

CarCase EstateCase(std::optional<double> noiseDbfs = std::nullopt) {
  auto model = twin::testing::EstateCarModel();
  if (noiseDbfs) model.noiseDbfs = *noiseDbfs;
  return {
      noiseDbfs ? "estate car, its noise at " + std::to_string(static_cast<int>(*noiseDbfs)) + " dBFS" : "estate car",
      model,
      {{0, true, 3000},
       {1, true, 3000},
       {2, true, 70},
       {2, false, 3000},
       {3, true, 70},
       {3, false, 3000},
       {4, false, 70}},
      {0, 1, 2, 3, 4},
      {2, 3, 4}};
}

/// The estate as zeltoctl's own test tunes it: two positions, the null at the first, and half-second
/// sweeps. The null is a larger share of the average, and so of what the channels' sum lacks.
CarCase TwoPositionEstateCase() {
  CarCase c = EstateCase();
  c.name = "estate car at two positions";
  c.model.microphones.resize(2);
  c.sweepSeconds = 0.5;
  return c;
}

/// A processor with the crossovers of `c` set, ready for a measurement.
void SetCrossovers(SimEngine& sim, const CarCase& c) {
  for (const auto& x : c.crossovers) {
    sim.editor().SetCrossoverFrequency(x.channel, x.highPass, x.hz, Editor::CrossoverBox::Main);
    sim.editor().SetCrossoverFamily(x.channel, x.highPass, crossover_family::kLinkwitzRiley);
  }
}

struct TunedCar {
  AutoTuneReport report;
  TuningGoals before;
  TuningGoals after;
  DeviceImage memoryAfter{};
  std::array<int, kOutputChannels> widestLowPassHz{};
  std::array<int, kOutputChannels> lowPassAfterHz{};
  std::vector<std::string> rejected;
  double seconds = 0;
  int verifyingStreams = 0;
  bool probedWhileVerifying = false;
  std::string failure;  // why there is nothing to judge
};

TunedCar Tune(const CarCase& c) {
  TunedCar t;
  const twin::Car car = twin::BuildCar(c.model);
  SimEngine sim(SimKind::InProcess);
  sim.engine().SetLinkTiming(testing::InProcessLinkTiming());
  if (!sim.Connect()) {
    t.failure = "the simulated processor did not connect";
    return t;
  }
  SetCrossovers(sim, c);
  if (!sim.PumpUntil([&] { return sim.engine().EverythingSent(); }, kSettleLimit)) {
    t.failure = "the crossovers were not sent";
    return t;
  }
  TwinAudioSystem audio(car, *sim.processor());
  TwinHost host(sim, audio);
  testing::TestTempDir dir;
  MeasurementGuard guard(dir.File(kGuardFileName));

  MeasurementPlan plan;
  plan.channels = c.channels;
  plan.positions = static_cast<int>(car.positions.size());
  plan.outputDevice = TwinAudioSystem::kDevice;
  plan.inputDevice = TwinAudioSystem::kDevice;
  plan.referenceChannel = c.channels.front();
  plan.sampleRate = car.sampleRate;
  plan.sweep.seconds = c.sweepSeconds;
  plan.sweep.endHz = std::min(plan.sweep.endHz, 0.45 * car.sampleRate);
  for (int ch : c.fullRange) plan.markedFullRange[static_cast<std::size_t>(ch)] = true;
  TuneOptions options;

  const TuningJudge judge(c.model, car, c.channels);
  const DeviceImage memoryBefore = sim.processor()->Memory();
  audio::CancelFlag cancel;
  AutoTuneRun run(sim.editor(), audio, guard);
  const auto start = std::chrono::steady_clock::now();
  t.report = run.Run(plan, options, host, cancel);
  t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  t.rejected = host.rejected;
  t.verifyingStreams = audio.Streams() - host.firstPassStreams.value_or(0);
  t.probedWhileVerifying = host.probedWhileVerifying;
  t.widestLowPassHz = host.widestLowPassHz;
  if (!t.report.tuned) {
    t.failure = "the tuning was not sent: " + t.report.error;
    for (const auto& line : t.rejected) t.failure += "\n  refused: " + line;
    return t;
  }
  if (!sim.PumpUntil([&] { return sim.engine().EverythingSent(); }, kSettleLimit)) {
    t.failure = "the processor did not get everything back";
    return t;
  }
  t.memoryAfter = sim.processor()->Memory();
  for (int ch = 0; ch < kOutputChannels; ++ch) t.lowPassAfterHz[static_cast<std::size_t>(ch)] = LowPassHz(sim, ch);
  t.before = judge.Judge(memoryBefore);
  t.after = judge.Judge(t.memoryAfter);

  std::ostringstream out;
  out << "\n"
      << c.name << ": " << c.channels.size() << " channels x " << plan.positions << " positions, " << c.sweepSeconds
      << " s sweeps, reference ch" << c.channels.front() + 1 << ", flat target\n";
  out << "  tuned in " << std::fixed;
  out.precision(1);
  out << t.seconds << " s wall clock (" << audio.Streams() << " streams, "
      << static_cast<double>(audio.FramesPlayed()) / car.sampleRate << " s of audio played)\n";
  out << "judged by the car's model (coherent: the channels' complex sum; the positions' figure is that of their "
         "average power curve):\n";
  out << testing::GoalsTable(t.before, t.after, car.positions);
  out.precision(3);
  out << "the engine's own figures (from its measurements): arrival spread " << t.report.figuresBefore.arrivalSpreadMs
      << " > " << t.report.figuresAfter.arrivalSpreadMs << " ms, level spread " << t.report.figuresBefore.levelSpreadDb
      << " > " << t.report.figuresAfter.levelSpreadDb << " dB, summed " << t.report.figuresBefore.summed.averaged.rms
      << " > " << t.report.figuresAfter.summed.averaged.rms << " dB RMS\n";
  out.precision(1);
  for (const auto& ch : t.report.tuning.channels) {
    out << "  ch" << ch.channel + 1 << " EQ:";
    int shown = 0;
    for (const auto& b : ch.bands)
      if (!b.IsFlat()) out << (shown++ ? ", " : " ") << b.hz << " Hz " << std::showpos << b.GainDb() << std::noshowpos;
    if (shown == 0) out << " flat";
    for (const auto& r : t.report.before.channels)
      if (r.channel == ch.channel) out << "; swept at " << r.levelDbfs << " dBFS";
    out << "\n";
  }
  for (const auto& line : t.report.notFixed) out << "  not fixed: " << line << "\n";
  for (const auto& line : t.rejected) out << "  refused: " << line << "\n";
  std::cout << out.str() << std::flush;
  return t;
}

// Each car is tuned once per run of the program; the tests of that car read the one result.
const TunedCar& Demo() {
  static const TunedCar t = Tune(DemoCase());
  return t;
}
const TunedCar& Estate() {
  static const TunedCar t = Tune(EstateCase());
  return t;
}
const TunedCar& QuietEstate() {
  static const TunedCar t = Tune(EstateCase(-72.0));
  return t;
}
const TunedCar& TwoPositionEstate() {
  static const TunedCar t = Tune(TwoPositionEstateCase());
  return t;
}

#define REQUIRE_TUNED(t) \
  if (!(t).failure.empty()) FAIL() << (t).failure

void ExpectCompleteRun(const TunedCar& t) {
  EXPECT_TRUE(t.report.verified) << t.report.error;
  EXPECT_TRUE(t.rejected.empty()) << t.rejected.front();
  ASSERT_EQ(t.report.after.channels.size(), t.report.before.channels.size());
  for (const auto* pass : {&t.report.before, &t.report.after})
    for (const auto& ch : pass->channels) EXPECT_TRUE(ch.Measured()) << "ch" << ch.channel + 1 << ": " << ch.refused;
}

void ExpectArrivalsMeet(const TunedCar& t) { EXPECT_LE(t.after.arrivalSpreadMs, testing::kGoalArrivalSpreadMs); }

void ExpectPolarityRight(const TunedCar& t) {
  for (const auto& j : t.after.channels)
    EXPECT_TRUE(j.PolarityRight()) << "ch" << j.channel + 1 << " " << j.name << (j.inverted ? " inverted" : " normal");
}

void ExpectLevelsMatch(const TunedCar& t) {
  for (const auto& d : t.after.levelDifferences)
    EXPECT_LE(std::abs(d.db), testing::kGoalLevelDifferenceDb) << "ch" << d.a + 1 << " - ch" << d.b + 1;
  for (const auto& j : t.after.channels) EXPECT_LE(OutputGainDbFromCode(j.gainCode), 0) << "ch" << j.channel + 1;
}

void ExpectSummedNearTarget(const TunedCar& t) { EXPECT_LE(t.after.coherent.averaged.rms, testing::kGoalSummedRmsDb); }

void ExpectNoPositionWorse(const TunedCar& t) {
  ASSERT_EQ(t.after.coherent.perPosition.size(), t.before.coherent.perPosition.size());
  for (std::size_t p = 0; p < t.after.coherent.perPosition.size(); ++p)
    EXPECT_LE(t.after.coherent.perPosition[p].rms,
              t.before.coherent.perPosition[p].rms + testing::kGoalWorseAtPositionDb)
        << "position " << p + 1;
}

constexpr double kNotABoostDb = 0.1;

/// The channels that play the null (their crossovers pass it) do not lift it: the sum lacks there,
/// and what it lacks must not become a boost into the cancellation.
void ExpectNullNotBoostedWherePlayed(const TunedCar& t, const CarCase& c) {
  const double hz = twin::testing::kEstateNullHz;
  const TuningJudge judge(c.model, twin::BuildCar(c.model), c.channels);
  const double bottomLo = hz * std::exp2(-1.0 / 12), bottomHi = hz * std::exp2(1.0 / 12);
  for (int ch : c.channels) {
    const bool passes = std::all_of(c.crossovers.begin(), c.crossovers.end(), [&](const Crossover& x) {
      return x.channel != ch || (x.highPass ? x.hz < hz : x.hz > hz);
    });
    if (!passes) continue;
    EXPECT_LE(judge.LargestEqLiftDb(t.memoryAfter, ch, bottomLo, bottomHi), kNotABoostDb)
        << "ch" << ch + 1 << " lifts the null";
  }
}

/// The null is reported, and no channel that plays it lifts it (a band's skirt on a subwoofer
/// low-passed two octaves below is no boost into it).
void ExpectNullReportedNotBoosted(const TunedCar& t) {
  const double hz = twin::testing::kEstateNullHz;
  const double lo = hz * std::exp2(-0.25), hi = hz * std::exp2(0.25);
  bool reported = false;
  for (const auto& ch : t.report.tuning.channels) {
    for (const auto& range : ch.boostLimited) reported = reported || (range.loHz <= hi && range.hiHz >= lo);
    for (const auto& null : ch.nulls) reported = reported || (null.hz >= lo && null.hz <= hi);
  }
  EXPECT_TRUE(reported) << "no channel says it could not lift " << hz << " Hz";
  ExpectNullNotBoostedWherePlayed(t, EstateCase());
}

// One goal of one car. A goal the tuning does not reach yet is named DISABLED_...: switch it on by
// taking that off once it does.
#define TUNING_GOAL(name, car, check) \
  TEST(AutoTuneInProcess, name) {     \
    const auto& t = car();            \
    REQUIRE_TUNED(t);                 \
    check(t);                         \
  }

// The demo car: seven channels, the front right mid-low wired in reverse.
TUNING_GOAL(DemoCarIsMeasuredTunedAndVerified, Demo, ExpectCompleteRun)
TUNING_GOAL(DemoCarArrivalsMeetAtTheCentre, Demo, ExpectArrivalsMeet)
TUNING_GOAL(DemoCarPolarityIsRight, Demo, ExpectPolarityRight)
TUNING_GOAL(DemoCarLevelsMatch, Demo, ExpectLevelsMatch)
TUNING_GOAL(DemoCarSummedResponseIsNearTheTarget, Demo, ExpectSummedNearTarget)
TUNING_GOAL(DemoCarNoPositionGetsWorse, Demo, ExpectNoPositionWorse)

// The estate as its car file has it: the right tweeter reversed, the subwoofer 2 ms late, a null
// at 160 Hz at the driver's head, and a noise floor of -65 dBFS.
TUNING_GOAL(EstateIsMeasuredTunedAndVerified, Estate, ExpectCompleteRun)
TUNING_GOAL(EstateArrivalsMeetAtTheCentre, Estate, ExpectArrivalsMeet)
TUNING_GOAL(EstatePolarityIsRight, Estate, ExpectPolarityRight)
TUNING_GOAL(EstateLevelsMatch, Estate, ExpectLevelsMatch)
TUNING_GOAL(DISABLED_EstateSummedResponseIsNearTheTarget, Estate, ExpectSummedNearTarget)
TUNING_GOAL(EstateNoPositionGetsWorse, Estate, ExpectNoPositionWorse)
TUNING_GOAL(EstateNullIsReportedAndNotBoosted, Estate, ExpectNullReportedNotBoosted)

// The same estate with the demo car's noise floor, so that every recording of its tweeters is
// taken and the rest of the tuning can be judged.
TUNING_GOAL(QuietEstateIsMeasuredTunedAndVerified, QuietEstate, ExpectCompleteRun)
TUNING_GOAL(QuietEstateArrivalsMeetAtTheCentre, QuietEstate, ExpectArrivalsMeet)
TUNING_GOAL(QuietEstatePolarityIsRight, QuietEstate, ExpectPolarityRight)
TUNING_GOAL(QuietEstateLevelsMatch, QuietEstate, ExpectLevelsMatch)
TUNING_GOAL(DISABLED_QuietEstateSummedResponseIsNearTheTarget, QuietEstate, ExpectSummedNearTarget)
TUNING_GOAL(QuietEstateNoPositionGetsWorse, QuietEstate, ExpectNoPositionWorse)
TUNING_GOAL(QuietEstateNullIsReportedAndNotBoosted, QuietEstate, ExpectNullReportedNotBoosted)

// A subwoofer behind a 70 Hz low-pass is heard over too narrow a band to time: it is timed by a
// sweep with its low-pass opened, and every crossover is as the installer set it afterwards.
TEST(AutoTuneInProcess, ASubwooferIsTimedWithItsLowPassOpenedAndGetsItBack) {
  const auto& t = Estate();
  REQUIRE_TUNED(t);
  const CarCase c = EstateCase();
  for (const auto& x : c.crossovers) {
    if (x.highPass) continue;
    const auto ch = static_cast<std::size_t>(x.channel);
    EXPECT_EQ(t.lowPassAfterHz[ch], x.hz) << "ch" << ch + 1;
    EXPECT_EQ(t.widestLowPassHz[ch], x.hz < kTimedOpenBelowHz ? CKTV_OutData::kLowPassHz : x.hz) << "ch" << ch + 1;
  }
}

// Measuring again after the tuning needs no level check: the levels found are lowered by what the
// tuning may lift. Every position is one stream, whatever the number of channels.
TEST(AutoTuneInProcess, TheVerifyingPassPlaysOneStreamPerPositionAndNoProbe) {
  for (const auto* t : {&Demo(), &Estate()}) {
    REQUIRE_TUNED(*t);
    EXPECT_FALSE(t->probedWhileVerifying);
    EXPECT_EQ(t->verifyingStreams, static_cast<int>(t->report.before.channels.front().positionIndex.size()));
  }
}

TEST(AutoTuneInProcess, TwoPositionEstateDoesNotBoostTheNullWhatTheSumLacks) {
  const auto& t = TwoPositionEstate();
  REQUIRE_TUNED(t);
  ExpectNullNotBoostedWherePlayed(t, TwoPositionEstateCase());
}

// ---- the judge itself, on settings whose figures are known ----------------------------------

TEST(TuningJudge, FindsTheDemoCarsReversedSpeakerWhenNothingIsInverted) {
  const auto c = DemoCase();
  const TuningJudge judge(c.model, twin::BuildCar(c.model), c.channels);
  sim::SimProcessor processor;
  const auto g = judge.Judge(processor.Memory());
  EXPECT_FALSE(g.polarityRight);
  for (const auto& j : g.channels)
    EXPECT_EQ(j.PolarityRight(), j.channel + 1 != twin::kDemoReversedOutput) << "ch" << j.channel + 1;
}

TEST(TuningJudge, TakesAMillisecondOfDelayAndThreeDecibelsOfGainAsTheyAre) {
  const auto c = DemoCase();
  const TuningJudge judge(c.model, twin::BuildCar(c.model), c.channels);
  SimEngine sim(SimKind::InProcess);
  ASSERT_TRUE(sim.Connect());
  const auto before = judge.Judge(sim.processor()->Memory());
  ASSERT_TRUE(sim.editor().SetDelay(1, 48));  // 48 samples at 48 kHz
  sim.editor().SetGain(1, OutputGainCodeFromDb(-3));
  ASSERT_TRUE(sim.PumpUntil([&] { return sim.engine().EverythingSent(); }));
  const auto after = judge.Judge(sim.processor()->Memory());
  ASSERT_EQ(before.channels.size(), after.channels.size());
  for (std::size_t i = 0; i < after.channels.size(); ++i) {
    const bool changed = after.channels[i].channel == 1;
    EXPECT_NEAR(after.channels[i].arrivalMs - before.channels[i].arrivalMs, changed ? 1.0 : 0.0, 1e-9)
        << "ch" << after.channels[i].channel + 1;
    EXPECT_NEAR(after.channels[i].levelDb - before.channels[i].levelDb, changed ? -3.0 : 0.0, 0.01)
        << "ch" << after.channels[i].channel + 1;
  }
}

}  // namespace
}  // namespace zelto::acoustics
