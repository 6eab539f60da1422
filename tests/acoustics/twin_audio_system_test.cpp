// The simulated car as a sound card: what is played on its first output reaches the microphone
// through the processor's settings of the moment, after the block and the latency it says, and the
// same streams hear the same samples every time.

#include "support/twin_audio_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "edit/editor.h"
#include "sim/twin/demo_car.h"
#include "sim/twin/twin.h"
#include "support/engine_harness.h"

namespace zelto::testing {
namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 256;

audio::Recording Click(TwinAudioSystem& audio) {
  audio::PlayRecordSpec spec;
  spec.outputDevice = TwinAudioSystem::kDevice;
  spec.outputs = {{0, std::vector<float>(kBlock, 0.0f)}};
  spec.outputs[0].samples[0] = 0.5f;
  spec.inputDevice = TwinAudioSystem::kDevice;
  spec.inputChannels = {0};
  spec.sampleRate = kRate;
  spec.blockFrames = kBlock;
  spec.tailSeconds = 0.2;
  audio::CancelFlag cancel;
  return audio::PlayAndRecord(audio, spec, cancel);
}

/// The sample of the loudest moment and its value.
std::pair<std::size_t, float> Loudest(const std::vector<float>& x) {
  const auto it = std::max_element(x.begin(), x.end(), [](float a, float b) { return std::abs(a) < std::abs(b); });
  return {static_cast<std::size_t>(it - x.begin()), *it};
}

TEST(TwinAudioSystem, TheMicrophoneHearsTheProcessorsSettingsAfterTheLatencyItSays) {
  // One speaker that is a plain wire at the only position, no noise: the microphone hears the
  // processor alone.
  twin::Car car;
  car.positions = {"here"};
  car.speakers = {{1, "wire", {std::vector<float>(kBlock, 0.0f)}}};
  car.speakers[0].ir[0][0] = 1.0f;
  SimEngine sim(SimKind::InProcess);
  ASSERT_TRUE(sim.Connect());
  sim.editor().SetMixShare(0, 0, 100);
  ASSERT_TRUE(sim.PumpUntil([&] { return sim.engine().EverythingSent(); }));
  TwinAudioOptions options;
  options.extraLatencyFrames = 1000;
  TwinAudioSystem audio(car, *sim.processor(), options);

  const auto normal = Click(audio);
  ASSERT_TRUE(normal.Ok()) << normal.error;
  const twin::Twin probe(car, kBlock);
  const std::size_t expected = normal.leadFrames + kBlock + options.extraLatencyFrames + probe.Latency();
  const auto [at, value] = Loudest(normal.channels[0]);
  EXPECT_NEAR(static_cast<double>(at), static_cast<double>(expected), 2.0);
  EXPECT_GT(value, 0.3f);

  // A setting the processor took between two streams is heard in the next.
  sim.editor().SetPhase(0, 1);
  ASSERT_TRUE(sim.PumpUntil([&] { return sim.engine().EverythingSent(); }));
  const auto inverted = Click(audio);
  ASSERT_TRUE(inverted.Ok()) << inverted.error;
  EXPECT_EQ(Loudest(inverted.channels[0]).first, at);
  EXPECT_FLOAT_EQ(Loudest(inverted.channels[0]).second, -value);
}

TEST(TwinAudioSystem, TheSameStreamsHearTheSameSamples) {
  const twin::Car car = twin::BuildDemoCar();
  SimEngine sim(SimKind::InProcess);
  ASSERT_TRUE(sim.Connect());
  std::vector<std::vector<float>> heard;
  for (double speed : {0.0, 1.0}) {
    TwinAudioOptions options;
    options.speed = speed;
    TwinAudioSystem audio(car, *sim.processor(), options);
    ASSERT_TRUE(audio.SetPosition(3));
    const auto first = Click(audio);
    const auto second = Click(audio);
    ASSERT_TRUE(first.Ok() && second.Ok());
    // Two streams of one system differ in their noise only.
    EXPECT_NE(first.channels[0], second.channels[0]);
    heard.push_back(second.channels[0]);
  }
  EXPECT_EQ(heard[0], heard[1]);
}

TEST(TwinAudioSystem, RefusesWhatTheCarDoesNotHave) {
  SimEngine sim(SimKind::InProcess);
  TwinAudioSystem audio(twin::BuildDemoCar(), *sim.processor());
  struct Case {
    const char* what;
    audio::StreamSpec spec;
  };
  const Case cases[] = {
      {"another device", {2, 2, 1, 1, kRate, kBlock}},
      {"three outputs", {1, 3, 1, 1, kRate, kBlock}},
      {"two inputs", {1, 2, 1, 2, kRate, kBlock}},
      {"another rate", {1, 2, 1, 1, 44100, kBlock}},
  };
  class Nothing final : public audio::StreamCallback {
    void Process(std::span<const float>, std::span<float>, std::size_t) override {}
  } nothing;
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(audio.Open(c.spec, nothing, &error), nullptr) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  EXPECT_FALSE(audio.SetPosition(6));
  std::string error;
  const auto one = audio.Open({1, 2, 1, 1, kRate, kBlock}, nothing, &error);
  ASSERT_NE(one, nullptr) << error;
  EXPECT_EQ(audio.Open({1, 2, 1, 1, kRate, kBlock}, nothing, &error), nullptr);
  EXPECT_EQ(one->LatencyFrames(), kBlock + static_cast<long>(TwinAudioOptions{}.extraLatencyFrames));
}

}  // namespace
}  // namespace zelto::testing
