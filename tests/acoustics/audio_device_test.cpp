#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>
#include <thread>

#include "acoustics/audio/audio_device.h"
#include "audio_server.h"

namespace zelto::audio {
namespace {

std::vector<DeviceInfo> SomeDevices() {
  return {
      {1, "Monitor of zelto-loop", 2, 0, {}, false, false},
      {2, "zelto-loop", 0, 2, {}, false, false},
      {3, "UMIK-style USB Mic", 1, 0, {}, false, false},
      {4, "HDA Intel PCH: ALC3246 Analog (hw:1,0)", 2, 2, {}, false, false},
      {5, "Mic 2", 1, 0, {}, false, false},
      {12, "Line 12", 0, 2, {}, false, false},
  };
}

TEST(FindDevice, NumberNameOrUniquePart) {
  const auto devices = SomeDevices();
  struct Case {
    const char* text;
    Direction direction;
    int number;  // 0: refused
    const char* inError;
  };
  const Case cases[] = {
      {"3", Direction::Input, 3, ""},
      {"2", Direction::Output, 2, ""},
      {"zelto-loop", Direction::Output, 2, ""},
      {"zelto-loop", Direction::Input, 1, ""},  // only the monitor records
      {"ZELTO-LOOP", Direction::Output, 2, ""},
      {"usb mic", Direction::Input, 3, ""},
      {"hw:1", Direction::Output, 4, ""},  // not a number, so a part of a name
      {"12", Direction::Output, 12, ""},
      {"mic", Direction::Input, 0, "several"},
      {"2", Direction::Input, 0, "no input channels"},
      {"headset", Direction::Input, 0, "no audio input device"},
      {"", Direction::Input, 0, "no audio device given"},
      {"99", Direction::Input, 0, "no audio input device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto choice = FindDevice(devices, c.text, c.direction);
    if (c.number != 0) {
      ASSERT_TRUE(choice.device) << choice.error;
      EXPECT_EQ(choice.device->number, c.number);
      EXPECT_TRUE(choice.error.empty());
    } else {
      EXPECT_FALSE(choice.device);
      EXPECT_NE(choice.error.find(c.inError), std::string::npos) << choice.error;
    }
  }
  // An ambiguous part names every candidate so the user can pick one.
  const auto several = FindDevice(devices, "mic", Direction::Input);
  EXPECT_NE(several.error.find("3 \"UMIK-style USB Mic\""), std::string::npos);
  EXPECT_NE(several.error.find("5 \"Mic 2\""), std::string::npos);
}

// ---- through the audio server --------------------------------------------------------------------

class Loopback : public test::AudioLoopbackTest {};

std::vector<float> Noise(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-0.25f, 0.25f);
  std::vector<float> v(n);
  for (auto& x : v) x = dist(gen);
  return v;
}

/// Where `played` starts in `recorded`: the lag with the largest correlation.
std::size_t FindLag(const std::vector<float>& recorded, const std::vector<float>& played, std::size_t maxLag) {
  const std::size_t probe = std::min<std::size_t>(played.size(), 2048);
  std::size_t best = 0;
  double bestValue = -1;
  for (std::size_t lag = 0; lag + probe <= recorded.size() && lag < maxLag; ++lag) {
    double sum = 0;
    for (std::size_t i = 0; i < probe; ++i) sum += static_cast<double>(recorded[lag + i]) * played[i];
    if (sum > bestValue) {
      bestValue = sum;
      best = lag;
    }
  }
  return best;
}

TEST_F(Loopback, WhatIsPlayedComesBackOnTheSameChannelUnchanged) {
  PlayRecordSpec request;
  request.outputDevice = out_;
  request.inputDevice = in_;
  request.outputs = {{0, Noise(24000, 1)}, {1, Noise(24000, 2)}};
  request.inputChannels = {1, 0};  // asked for in another order than the device has them
  CancelFlag cancel;
  double lastDone = 0;
  const auto rec = PlayAndRecord(*server_.system, request, cancel, [&](double done, float) { lastDone = done; });
  ASSERT_TRUE(rec.Ok()) << rec.error;
  ASSERT_EQ(rec.channels.size(), 2u);
  EXPECT_EQ(lastDone, 1.0);
  const std::size_t maxLag = rec.channels[0].size() - request.outputs[0].samples.size();
  const std::size_t lag1 = FindLag(rec.channels[0], request.outputs[1].samples, maxLag);
  const std::size_t lag0 = FindLag(rec.channels[1], request.outputs[0].samples, maxLag);
  // One stream carries both channels, so they arrive together, after the lead at the earliest.
  EXPECT_EQ(lag0, lag1);
  EXPECT_GE(lag0, rec.leadFrames);
  double worst = 0;
  for (std::size_t i = 0; i < request.outputs[0].samples.size(); ++i) {
    worst = std::max<double>(worst, std::abs(rec.channels[1][lag0 + i] - request.outputs[0].samples[i]));
    worst = std::max<double>(worst, std::abs(rec.channels[0][lag1 + i] - request.outputs[1].samples[i]));
  }
  EXPECT_LT(worst, 1e-4);
}

TEST_F(Loopback, ACancelStopsTheSoundLongBeforeTheSignalEnds) {
  PlayRecordSpec request;
  request.outputDevice = out_;
  request.inputDevice = in_;
  request.outputs = {{0, std::vector<float>(48000 * 20, 0.1f)}};
  request.inputChannels = {0};
  CancelFlag cancel;
  const auto started = std::chrono::steady_clock::now();
  const auto rec = PlayAndRecord(*server_.system, request, cancel, [&](double done, float) {
    if (done > 0.02) cancel.Cancel();
  });
  EXPECT_TRUE(rec.cancelled);
  EXPECT_FALSE(rec.Ok());
  // Not a timing figure (bench/ measures that): only that the 20 s signal was not played out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

// Parts play one after another, each only once the caller was asked between them and after the
// last one's sound had its hold; the recording says where each started. A caller that says no
// stops the stream.
TEST_F(Loopback, PartsPlayOnlyAfterTheCallerWasAskedAndSayWhereTheyStarted) {
  PartsSpec request;
  request.stream.outputDevice = out_;
  request.stream.inputDevice = in_;
  request.stream.inputChannels = {0};
  request.holdSeconds = 0.05;
  for (unsigned k = 0; k < 3; ++k) request.parts.push_back({{0, Noise(4800, 10 + k)}});
  CancelFlag cancel;
  std::vector<std::size_t> asked;
  const auto rec = PlayInParts(*server_.system, request, cancel, [&](std::size_t next) {
    asked.push_back(next);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // the processor switching
    return true;
  });
  ASSERT_TRUE(rec.Ok()) << rec.error;
  EXPECT_EQ(asked, (std::vector<std::size_t>{1, 2}));
  ASSERT_EQ(rec.partStarts.size(), 3u);
  EXPECT_EQ(rec.partStarts[0], rec.leadFrames);
  const std::size_t hold = 2400;
  const std::size_t lag = FindLag(rec.channels[0], request.parts[0][0].samples, rec.channels[0].size() - 4800);
  ASSERT_GE(lag, rec.partStarts[0]);
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    if (k > 0) {
      EXPECT_GE(rec.partStarts[k], rec.partStarts[k - 1] + 4800 + hold);
    }
    // Every part comes back with the same latency after where the stream says it started.
    const auto& part = request.parts[k][0].samples;
    const std::size_t at = rec.partStarts[k] + (lag - rec.partStarts[0]);
    ASSERT_LE(at + part.size(), rec.channels[0].size());
    double worst = 0;
    for (std::size_t i = 0; i < part.size(); ++i)
      worst = std::max<double>(worst, std::abs(rec.channels[0][at + i] - part[i]));
    EXPECT_LT(worst, 1e-4);
  }

  const auto stopped = PlayInParts(*server_.system, request, cancel, [](std::size_t) { return false; });
  EXPECT_TRUE(stopped.cancelled);
  EXPECT_EQ(stopped.partStarts[1], static_cast<std::size_t>(-1));
}

// The meter hears the loudest sample since it was last asked, and nothing when all is quiet.
TEST_F(Loopback, TheInputMeterFollowsWhatTheMicrophoneHears) {
  InputMeter meter;
  std::string error;
  ASSERT_TRUE(meter.Open(*server_.system, in_, 1, kDefaultSampleRate, &error)) << error;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(meter.TakePeak(), 0.0f);
  PlayRecordSpec request;
  request.outputDevice = out_;
  request.inputDevice = in_;
  std::vector<float> tone(24000);
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = i % 48 < 24 ? 0.5f : -0.25f;
  request.outputs = {{1, tone}};
  request.inputChannels = {1};
  CancelFlag cancel;
  ASSERT_TRUE(PlayAndRecord(*server_.system, request, cancel).Ok());
  EXPECT_NEAR(meter.TakePeak(), 0.5f, 1e-4);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  meter.TakePeak();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(meter.TakePeak(), 0.0f);
  meter.Close();
  EXPECT_FALSE(meter.Running());
  EXPECT_FALSE(meter.Open(*server_.system, 0, 0, kDefaultSampleRate, &error));
}

TEST_F(Loopback, ChannelsOrRatesTheDeviceLacksAreRefusedWithTheReason) {
  struct NoCallback : StreamCallback {
    void Process(std::span<const float>, std::span<float>, std::size_t) override {}
  } none;
  std::string error;
  StreamSpec request;
  request.outputDevice = out_;
  request.outputChannels = 3;
  EXPECT_FALSE(server_.system->Open(request, none, &error));
  EXPECT_NE(error.find("has 2 output channels, 3 needed"), std::string::npos) << error;
  request.outputChannels = 2;
  request.sampleRate = 12345;
  EXPECT_FALSE(server_.system->Open(request, none, &error));
  EXPECT_NE(error.find("12345 Hz"), std::string::npos) << error;
  request.outputDevice = 77;
  EXPECT_FALSE(server_.system->Open(request, none, &error));
  EXPECT_NE(error.find("not there"), std::string::npos) << error;
}

}  // namespace
}  // namespace zelto::audio
