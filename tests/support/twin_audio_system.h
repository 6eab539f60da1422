#pragma once
// A sound card wired to a simulated car inside this process: its one device, "twin car", plays its
// two outputs into the simulated processor's analogue inputs (left, right) and records the car's
// microphone, as zelto-sim --car does on an audio server, but without the server's clock or its
// glitches. A stream runs on a thread of its own that hands the callback block after block, as
// fast as the processor allows or paced to a share of real time, and holds still while the
// callback waits for its caller (a stream played in parts, the routing switched between them).
//
// Every stream plays into a freshly built twin holding the processor's current settings: the car
// has been quiet since the last stream, and nothing it heard then (the noise's place in its
// sequence, a filter's state, how many blocks ran after the recording was taken) reaches the
// next. Given the same streams the microphone hears the same samples, to the last bit.
//
// Threads: as any AudioSystem. The processor's frame observer hands each change of its memory to
// the stream that plays, which hears it from its next block on; the microphone may be moved from
// any thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "acoustics/audio/audio_device.h"
#include "sim/sim_processor.h"
#include "sim/twin/car.h"

namespace zelto::testing {

struct TwinAudioOptions {
  /// Frames the microphone lags beyond the block that a duplex stream always adds, as a sound
  /// card's and an audio server's buffers would; enough that a timing reference has to find it.
  std::size_t extraLatencyFrames = 3000;
  /// 0: as fast as the machine goes; 1: real time; 0.5: half speed.
  double speed = 0.0;
  /// The noise of the n-th stream (from 0) is seeded with noiseSeed + n.
  std::uint32_t noiseSeed = 1;
  /// A stream that runs this many frames (0: none) then hands the microphone over 5 ms earlier
  /// than before, as an audio server that fell behind and dropped sound does.
  std::size_t dropSoundAfterFrames = 0;
};

class TwinAudioSystem final : public audio::AudioSystem {
 public:
  static constexpr int kDevice = 1;
  static constexpr int kOutputs = 2;
  static constexpr int kInputs = 1;
  static constexpr const char* kDeviceName = "twin car";

  /// Follows `processor`'s memory from now on (its frame observer is taken) until destroyed.
  TwinAudioSystem(twin::Car car, sim::SimProcessor& processor, TwinAudioOptions options = {});
  ~TwinAudioSystem() override;
  TwinAudioSystem(const TwinAudioSystem&) = delete;
  TwinAudioSystem& operator=(const TwinAudioSystem&) = delete;

  std::string Name() const override { return "twin"; }
  std::vector<audio::DeviceInfo> Devices() override;
  std::unique_ptr<audio::Stream> Open(const audio::StreamSpec& request, audio::StreamCallback& callback,
                                      std::string* error) override;

  /// Moves the microphone (0-based), heard from the next block on. False when there is no such
  /// position.
  bool SetPosition(std::size_t position);
  std::size_t Position() const;
  std::size_t PositionCount() const { return car_.positions.size(); }
  const twin::Car& Car() const { return car_; }
  /// Streams opened so far.
  int Streams() const { return streams_.load(); }
  /// Frames the streams' callbacks were handed so far.
  std::uint64_t FramesPlayed() const;

  struct Shared;
  class TwinStream;

 private:
  twin::Car car_;
  sim::SimProcessor& processor_;
  TwinAudioOptions options_;
  std::shared_ptr<Shared> shared_;
  std::atomic<int> streams_{0};
};

}  // namespace zelto::testing
