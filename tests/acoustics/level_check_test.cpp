// The level check before a channel's sweeps: it rises until the microphone hears the probe well
// above the noise, and never so far that the microphone clips. First the rule on its own, then
// the check itself playing into the estate car through the processor's twin.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "acoustics/measurement_routing.h"
#include "acoustics/measurement_run.h"
#include "curves/filter_design.h"
#include "edit/editor.h"
#include "estate_car.h"
#include "support/engine_harness.h"
#include "support/temp_dir.h"
#include "support/twin_audio_system.h"

namespace zelto::acoustics {
namespace {

using namespace std::chrono_literals;
using Action = LevelStep::Action;

TEST(LevelCheckRule, RisesAsFarAsTheNoiseAsksButNeverPastTheHeadroomOrTheHighest) {
  struct Case {
    const char* what;
    double level;
    ProbeHearing heard;
    double highest;
    Action action;
    double next;
  };
  const Case cases[] = {
      {"heard well above the noise: kept", -30, {true, false, 41, -30, -29}, -6, Action::Keep, -30},
      {"24 dB short: four steps at once", -30, {true, false, 16, -32, -31}, -6, Action::Probe, -6},
      {"1 dB short: still a whole step", -30, {true, false, 39, -32, -31}, -6, Action::Probe, -24},
      {"short, but the highest is near", -12, {true, false, 20, -14, -13}, -6, Action::Probe, -6},
      {"short at the highest: kept", -6, {true, false, 30, -8, -8}, -6, Action::Keep, -6},
      {"the noise unknown: one step", -30, {true, false, {}, -32, -31}, -6, Action::Probe, -24},
      {"the noise unknown at the highest: kept", -6, {true, false, {}, -8, -8}, -6, Action::Keep, -6},
      {"not heard: one step", -30, {false, false, {}, -60, {}}, -6, Action::Probe, -24},
      {"not heard at the highest: refused", -6, {false, false, {}, -60, {}}, -6, Action::Refuse, -6},
      {"too quiet at the highest: refused", -6, {true, false, 12, -20, -20}, -6, Action::Refuse, -6},
      // A subwoofer: the sweep would come within the headroom after one step more.
      {"loud: held by the headroom", -30, {true, false, 30, -8, -7}, -6, Action::Keep, -30},
      {"loud: rises only as far as the headroom", -30, {true, false, 20, -20, -19}, -6, Action::Probe, -18},
      {"the sweep would pass the headroom: down", -30, {true, false, 45, -5, -2}, -6, Action::Probe, -36},
      {"clipped: a step down", -30, {false, true, {}, 0, {}}, -6, Action::Probe, -36},
      {"clipped at the quietest: refused",
       kQuietestLevelDbfs,
       {false, true, {}, 0, {}},
       -6,
       Action::Refuse,
       kQuietestLevelDbfs},
  };
  for (const auto& c : cases) {
    const LevelStep step = NextLevel(c.level, c.heard, c.highest);
    EXPECT_EQ(step.action, c.action) << c.what;
    EXPECT_DOUBLE_EQ(step.level, c.next) << c.what;
  }
}

/// The microphone stays where it is; settling waits for the processor's acknowledgements.
class StillHost final : public MeasurementHost {
 public:
  explicit StillHost(testing::SimEngine& sim) : sim_(sim) {}
  bool Settle() override {
    return sim_.PumpUntil([&] { return sim_.engine().EverythingSent(); }, 10s) && sim_.engine().Connected();
  }
  bool MoveMicrophone(int, int) override { return true; }
  void Report(const Progress&) override {}
  void Rejected(int channel, int, const std::string& reason) override {
    rejected.push_back("ch" + std::to_string(channel + 1) + ": " + reason);
  }
  std::vector<std::string> rejected;

 private:
  testing::SimEngine& sim_;
};

/// One channel of the estate car measured at its first position, with its crossover set.
ChannelResult MeasureOne(twin::Car car, int channel, bool highPass, int hz, std::vector<std::string>& rejected) {
  testing::SimEngine sim(testing::SimKind::InProcess);
  sim.engine().SetLinkTiming(testing::InProcessLinkTiming());
  EXPECT_TRUE(sim.Connect());
  sim.editor().SetCrossoverFrequency(channel, highPass, hz, Editor::CrossoverBox::Main);
  sim.editor().SetCrossoverFamily(channel, highPass, crossover_family::kLinkwitzRiley);
  EXPECT_TRUE(sim.PumpUntil([&] { return sim.engine().EverythingSent(); }, 10s));
  testing::TwinAudioSystem audio(car, *sim.processor());
  StillHost host(sim);
  testing::TestTempDir dir;
  MeasurementGuard guard(dir.File(kGuardFileName));
  MeasurementPlan plan;
  plan.channels = {channel};
  plan.outputDevice = testing::TwinAudioSystem::kDevice;
  plan.inputDevice = testing::TwinAudioSystem::kDevice;
  plan.sampleRate = car.sampleRate;
  plan.sweep.seconds = 1.0;
  plan.sweep.endHz = std::min(plan.sweep.endHz, 0.45 * car.sampleRate);
  plan.markedFullRange[static_cast<std::size_t>(channel)] = true;
  audio::CancelFlag cancel;
  MeasurementRun run(sim.editor(), audio, guard);
  const RunResult result = run.Run(plan, host, cancel);
  rejected = host.rejected;
  EXPECT_TRUE(result.restored);
  return result.channels.empty() ? ChannelResult{} : result.channels.front();
}

TEST(LevelCheck, AQuietTweeterIsRaisedUntilTheMicrophoneHearsItWellAboveTheNoise) {
  // The estate's right tweeter at the start level stands only some 16 dB above the car's noise.
  const twin::Car car = twin::BuildCar(twin::testing::EstateCarModel());
  std::vector<std::string> rejected;
  const ChannelResult r = MeasureOne(car, twin::testing::kEstateReversedOutput - 1, true, 3000, rejected);
  ASSERT_TRUE(r.Measured()) << r.refused << (rejected.empty() ? "" : "; " + rejected.front());
  EXPECT_TRUE(rejected.empty());
  EXPECT_GE(r.levelDbfs, kStartLevelDbfs + 3 * kLevelStepDb);
  EXPECT_LE(r.peakDbfs, kHeadroomDbfs);
}

TEST(LevelCheck, ALoudSubwooferIsNotDrivenIntoClipping) {
  // The subwoofer of a small cabin, 24 dB louder at the microphone than the estate's: its probe
  // clips at the start level already.
  twin::Car car = twin::BuildCar(twin::testing::EstateCarModel());
  constexpr int kSub = twin::testing::kEstateLateOutput;
  for (auto& speaker : car.speakers)
    if (speaker.output == kSub)
      for (auto& ir : speaker.ir)
        for (float& v : ir) v *= 16.0f;
  std::vector<std::string> rejected;
  const ChannelResult r = MeasureOne(car, kSub - 1, false, 70, rejected);
  ASSERT_TRUE(r.Measured()) << r.refused << (rejected.empty() ? "" : "; " + rejected.front());
  EXPECT_TRUE(rejected.empty());
  EXPECT_LT(r.levelDbfs, kStartLevelDbfs);
  EXPECT_LE(r.peakDbfs, kHeadroomDbfs);
}

// An audio system that drops sound now and then spoils every long stream (the closing reference
// comes 5 ms early) but not a short one: after three tries at a position's one stream the
// channels are measured a stream each, and nothing is lost.
TEST(MeasurementStreams, APositionWhoseStreamKeepsDroppingSoundIsMeasuredChannelByChannel) {
  testing::SimEngine sim(testing::SimKind::InProcess);
  sim.engine().SetLinkTiming(testing::InProcessLinkTiming());
  ASSERT_TRUE(sim.Connect());
  for (int ch : {0, 1}) {
    sim.editor().SetCrossoverFrequency(ch, true, 3000, Editor::CrossoverBox::Main);
    sim.editor().SetCrossoverFamily(ch, true, crossover_family::kLinkwitzRiley);
  }
  ASSERT_TRUE(sim.PumpUntil([&] { return sim.engine().EverythingSent(); }, 10s));
  const twin::Car car = twin::BuildCar(twin::testing::EstateCarModel());
  testing::TwinAudioOptions options;
  // Longer than a stream of one sweep (about 2.4 s), shorter than one of two (about 3.2 s).
  options.dropSoundAfterFrames = static_cast<std::size_t>(2.8 * car.sampleRate);
  testing::TwinAudioSystem audio(car, *sim.processor(), options);
  StillHost host(sim);
  testing::TestTempDir dir;
  MeasurementGuard guard(dir.File(kGuardFileName));
  MeasurementPlan plan;
  plan.channels = {0, 1};
  plan.referenceChannel = 0;
  plan.outputDevice = testing::TwinAudioSystem::kDevice;
  plan.inputDevice = testing::TwinAudioSystem::kDevice;
  plan.sampleRate = car.sampleRate;
  plan.sweep.seconds = 1.0;
  plan.sweep.endHz = std::min(plan.sweep.endHz, 0.45 * car.sampleRate);
  audio::CancelFlag cancel;
  MeasurementRun run(sim.editor(), audio, guard);
  const int streamsBefore = audio.Streams();
  const RunResult result = run.Run(plan, host, cancel);
  EXPECT_TRUE(result.restored);
  EXPECT_TRUE(host.rejected.empty()) << host.rejected.front();
  for (const auto& r : result.channels) EXPECT_TRUE(r.Measured()) << "ch" << r.channel + 1 << ": " << r.refused;
  // The position's stream three times, then one per channel.
  EXPECT_GE(audio.Streams() - streamsBefore, kSweepAttempts + 2);
}

}  // namespace
}  // namespace zelto::acoustics
