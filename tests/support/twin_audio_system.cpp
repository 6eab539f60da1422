#include "support/twin_audio_system.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

#include "sim/twin/twin.h"
#include "sim/twin/twin_feed.h"

namespace zelto::testing {

// What the processor's frame observer and the streams share; the observer keeps it alive for as
// long as the processor might still call it.
struct TwinAudioSystem::Shared {
  std::mutex mutex;
  // The playing stream's twin and the feed that keeps it in step with the processor.
  twin::Twin* twin = nullptr;
  twin::TwinFeed* feed = nullptr;
  std::size_t position = 0;
  std::atomic<std::uint64_t> frames{0};
};

class TwinAudioSystem::TwinStream final : public audio::Stream {
 public:
  TwinStream(const twin::Car& car, const sim::SimProcessor& processor, std::shared_ptr<Shared> shared,
             const audio::StreamSpec& stream, audio::StreamCallback& callback, const TwinAudioOptions& options,
             std::uint32_t noiseSeed)
      : shared_(std::move(shared)),
        stream_(stream),
        callback_(callback),
        speed_(options.speed),
        dropAfter_(options.dropSoundAfterFrames),
        twin_(car, static_cast<std::size_t>(stream.blockFrames), noiseSeed),
        feed_(twin_),
        delay_(options.extraLatencyFrames + static_cast<std::size_t>(stream.blockFrames), 0.0f) {
    {
      std::lock_guard lock(shared_->mutex);
      feed_.Update(processor.Memory());
      twin_.SetPosition(shared_->position);
      shared_->twin = &twin_;
      shared_->feed = &feed_;
    }
    thread_ = std::thread([this] { Play(); });
  }
  ~TwinStream() override { Stop(); }

  void Stop() override {
    {
      std::lock_guard lock(shared_->mutex);
      if (shared_->twin == &twin_) {
        shared_->twin = nullptr;
        shared_->feed = nullptr;
      }
    }
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  bool Running() const override { return !stop_.load(); }
  int SampleRate() const override { return stream_.sampleRate; }
  long LatencyFrames() const override { return static_cast<long>(delay_.size()); }
  int Glitches() const override { return 0; }

 private:
  void Play() {
    const auto block = static_cast<std::size_t>(stream_.blockFrames);
    const auto outputs = static_cast<std::size_t>(stream_.outputDevice != 0 ? stream_.outputChannels : 0);
    const auto inputs = static_cast<std::size_t>(stream_.inputDevice != 0 ? stream_.inputChannels : 0);
    std::vector<float> in(block * inputs), out(block * outputs), left(block), right(block), mic(block);
    // The microphone was live before the stream started: what the sound card hands over first is
    // the car's quiet, not digital silence.
    for (std::size_t filled = 0; filled < delay_.size(); filled += block) {
      twin_.Process(left, right, mic);
      std::copy_n(mic.begin(), std::min(block, delay_.size() - filled),
                  delay_.begin() + static_cast<std::ptrdiff_t>(filled));
    }
    std::size_t at = 0;  // in the delay line
    auto start = std::chrono::steady_clock::now();
    for (std::uint64_t n = 0; !stop_.load(); ++n) {
      // A caller that is busy between two parts of its stream finds the car where it left it: no
      // clock runs on here, and the same streams give the same samples however long it took.
      if (callback_.Waiting()) {
        const auto waitFrom = std::chrono::steady_clock::now();
        while (callback_.Waiting() && !stop_.load()) std::this_thread::sleep_for(std::chrono::microseconds(200));
        start += std::chrono::steady_clock::now() - waitFrom;
      }
      if (speed_ > 0) {
        const std::chrono::duration<double> due(static_cast<double>(n * block) / (stream_.sampleRate * speed_));
        std::this_thread::sleep_until(start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(due));
      }
      // The microphone as the sound card hands it over: what the car made one block ago and more.
      for (std::size_t i = 0; i < block; ++i) {
        const float sample = delay_[(at + i) % delay_.size()];
        for (std::size_t c = 0; c < inputs; ++c) in[i * inputs + c] = c == 0 ? sample : 0.0f;
      }
      std::fill(out.begin(), out.end(), 0.0f);
      callback_.Process(in, out, block);
      for (std::size_t i = 0; i < block; ++i) {
        left[i] = outputs > 0 ? out[i * outputs] : 0.0f;
        right[i] = outputs > 1 ? out[i * outputs + 1] : 0.0f;
      }
      twin_.Process(left, right, mic);
      if (dropAfter_ > 0 && n * block >= dropAfter_ && shift_ == 0) shift_ = kDroppedFrames;
      for (std::size_t i = 0; i < block; ++i) delay_[(at + shift_ + i) % delay_.size()] = mic[i];
      at = (at + block) % delay_.size();
      shared_->frames.fetch_add(block);
    }
  }

  std::shared_ptr<Shared> shared_;
  audio::StreamSpec stream_;
  audio::StreamCallback& callback_;
  double speed_;
  static constexpr std::size_t kDroppedFrames = 240;
  std::size_t dropAfter_;
  std::size_t shift_ = 0;
  twin::Twin twin_;
  twin::TwinFeed feed_;
  std::vector<float> delay_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TwinAudioSystem::TwinAudioSystem(twin::Car car, sim::SimProcessor& processor, TwinAudioOptions options)
    : car_(std::move(car)), processor_(processor), options_(options), shared_(std::make_shared<Shared>()) {
  // The observer runs on whichever thread hands the processor its frames; the feed compares the
  // settings that shape the sound, so status polls change nothing.
  processor_.SetFrameObserver([shared = shared_, p = &processor_](const sim::SimFrameRecord& record) {
    std::lock_guard lock(shared->mutex);
    if (shared->feed) shared->feed->OnFrame(record, *p);
  });
}

TwinAudioSystem::~TwinAudioSystem() { processor_.SetFrameObserver(nullptr); }

std::vector<audio::DeviceInfo> TwinAudioSystem::Devices() {
  audio::DeviceInfo d;
  d.number = kDevice;
  d.name = kDeviceName;
  d.inputs = kInputs;
  d.outputs = kOutputs;
  d.sampleRates = {car_.sampleRate};
  d.defaultInput = true;
  d.defaultOutput = true;
  return {d};
}

std::unique_ptr<audio::Stream> TwinAudioSystem::Open(const audio::StreamSpec& request, audio::StreamCallback& callback,
                                                     std::string* error) {
  const auto fail = [&](const std::string& why) -> std::unique_ptr<audio::Stream> {
    if (error) *error = why;
    return nullptr;
  };
  if ((request.outputDevice != 0 && request.outputDevice != kDevice) ||
      (request.inputDevice != 0 && request.inputDevice != kDevice))
    return fail("no such device: the twin car is device " + std::to_string(kDevice));
  if (request.outputDevice != 0 && (request.outputChannels < 0 || request.outputChannels > kOutputs))
    return fail("the twin car has " + std::to_string(kOutputs) + " outputs");
  if (request.inputDevice != 0 && (request.inputChannels < 0 || request.inputChannels > kInputs))
    return fail("the twin car has " + std::to_string(kInputs) + " input");
  if (request.sampleRate != car_.sampleRate)
    return fail("the twin car plays at " + std::to_string(car_.sampleRate) + " Hz only");
  if (request.blockFrames <= 0) return fail("a stream needs a block of at least one frame");
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->twin) return fail("the twin car plays one stream at a time");
  }
  const auto n = static_cast<std::uint32_t>(streams_.fetch_add(1));
  return std::make_unique<TwinStream>(car_, processor_, shared_, request, callback, options_, options_.noiseSeed + n);
}

bool TwinAudioSystem::SetPosition(std::size_t position) {
  if (position >= car_.positions.size()) return false;
  std::lock_guard lock(shared_->mutex);
  shared_->position = position;
  if (shared_->twin) shared_->twin->SetPosition(position);
  return true;
}

std::size_t TwinAudioSystem::Position() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->position;
}

std::uint64_t TwinAudioSystem::FramesPlayed() const { return shared_->frames.load(); }

}  // namespace zelto::testing
