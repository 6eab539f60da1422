#include "acoustics/audio/audio_device.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace zelto::audio {

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(c < 0x80 ? std::tolower(c) : c); });
  return out;
}

bool HasChannels(const DeviceInfo& d, Direction direction) {
  return direction == Direction::Input ? d.inputs > 0 : d.outputs > 0;
}

std::string Quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

}  // namespace

DeviceChoice FindDevice(std::span<const DeviceInfo> devices, std::string_view text, Direction direction,
                        Language lang) {
  const bool zh = lang == Language::Chinese;
  const std::string what = direction == Direction::Input ? (zh ? "输入" : "input") : (zh ? "输出" : "output");
  DeviceChoice choice;
  if (text.empty()) {
    choice.error = zh ? "未指定音频设备" : "no audio device given";
    return choice;
  }
  const bool isNumber = std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (isNumber && text.size() < 6) {
    const int number = std::stoi(std::string(text));
    for (const auto& d : devices) {
      if (d.number != number) continue;
      if (!HasChannels(d, direction)) {
        choice.error = zh ? "音频设备 " + std::string(text) + "（" + d.name + "）没有" + what + "声道"
                          : "audio device " + std::string(text) + " (" + d.name + ") has no " + what + " channels";
        return choice;
      }
      choice.device = d;
      return choice;
    }
    // A number that is no device's may still be part of a name ("hw:1").
  }
  const std::string wanted = Lower(text);
  std::vector<const DeviceInfo*> exact;
  std::vector<const DeviceInfo*> partial;
  for (const auto& d : devices) {
    if (!HasChannels(d, direction)) continue;
    const std::string name = Lower(d.name);
    if (name == wanted) exact.push_back(&d);
    if (name.find(wanted) != std::string::npos) partial.push_back(&d);
  }
  const auto& found = exact.size() == 1 ? exact : partial;
  if (found.size() == 1) {
    choice.device = *found.front();
    return choice;
  }
  if (found.empty()) {
    choice.error =
        zh ? "没有名称或编号为 " + Quoted(text) + " 的" + what + "音频设备（zeltoctl measure devices 列出设备）"
           : "no audio " + what + " device is named or numbered " + Quoted(text) +
                 " (zeltoctl measure devices lists them)";
    return choice;
  }
  std::string names;
  for (const auto* d : found) names += (names.empty() ? "" : ", ") + std::to_string(d->number) + " " + Quoted(d->name);
  choice.error = zh ? Quoted(text) + " 对应多个" + what + "音频设备：" + names
                    : Quoted(text) + " fits several audio " + what + " devices: " + names;
  return choice;
}

// ---- play and record --------------------------------------------------------------------------

namespace {

/// Feeds the signals block by block and keeps what the input delivers. Everything it touches on
/// the audio thread is allocated before the stream starts.
class PlayRecordCallback : public StreamCallback {
 public:
  PlayRecordCallback(const PlayRecordSpec& request, int outputChannels, int inputChannels, std::size_t leadFrames,
                     std::size_t totalFrames)
      : request_(request),
        outputChannels_(outputChannels),
        inputChannels_(inputChannels),
        leadFrames_(leadFrames),
        totalFrames_(totalFrames) {
    recorded_.assign(request.inputChannels.size(), std::vector<float>(totalFrames, 0.0f));
  }

  void Process(std::span<const float> input, std::span<float> output, std::size_t frames) override {
    const std::size_t at = position_.load(std::memory_order_relaxed);
    if (!silenced_.load(std::memory_order_relaxed)) {
      for (const auto& signal : request_.outputs) {
        for (std::size_t f = 0; f < frames; ++f) {
          const std::size_t frame = at + f;
          if (frame < leadFrames_ || frame - leadFrames_ >= signal.samples.size()) continue;
          output[f * static_cast<std::size_t>(outputChannels_) + static_cast<std::size_t>(signal.channel)] =
              signal.samples[frame - leadFrames_];
        }
      }
    }
    float peak = 0;
    for (std::size_t i = 0; i < request_.inputChannels.size(); ++i) {
      const auto ch = static_cast<std::size_t>(request_.inputChannels[i]);
      auto& out = recorded_[i];
      for (std::size_t f = 0; f < frames && at + f < totalFrames_; ++f) {
        const float v = input[f * static_cast<std::size_t>(inputChannels_) + ch];
        out[at + f] = v;
        peak = std::max(peak, std::abs(v));
      }
    }
    peak_.store(peak, std::memory_order_relaxed);
    position_.store(at + frames, std::memory_order_release);
  }

  void Silence() { silenced_.store(true); }
  std::size_t Position() const { return position_.load(std::memory_order_acquire); }
  float Peak() const { return peak_.load(std::memory_order_relaxed); }
  std::vector<std::vector<float>> Take() { return std::move(recorded_); }

 private:
  const PlayRecordSpec& request_;
  const int outputChannels_;
  const int inputChannels_;
  const std::size_t leadFrames_;
  const std::size_t totalFrames_;
  std::vector<std::vector<float>> recorded_;
  std::atomic<std::size_t> position_{0};
  std::atomic<float> peak_{0};
  std::atomic<bool> silenced_{false};
};

}  // namespace

namespace {

/// The channel counts a stream needs for `request`'s signals and inputs; false (with the reason in
/// `rec`) when a channel does not exist.
bool ChannelsOf(const PlayRecordSpec& request, std::span<const OutputSignal> outputs, int* outputChannels,
                int* inputChannels, Recording& rec) {
  rec.sampleRate = request.sampleRate;
  if (request.inputChannels.empty()) {
    rec.error = "nothing to record";
    return false;
  }
  *outputChannels = 0;
  for (const auto& s : outputs) {
    if (s.channel < 0) {
      rec.error = "output channel " + std::to_string(s.channel + 1) + " does not exist";
      return false;
    }
    *outputChannels = std::max(*outputChannels, s.channel + 1);
  }
  *inputChannels = *std::max_element(request.inputChannels.begin(), request.inputChannels.end()) + 1;
  if (*std::min_element(request.inputChannels.begin(), request.inputChannels.end()) < 0) {
    rec.error = "input channel does not exist";
    return false;
  }
  if (request.outputDevice != 0 && *outputChannels == 0) *outputChannels = 1;
  return true;
}

std::unique_ptr<Stream> OpenFor(AudioSystem& system, const PlayRecordSpec& request, int outputChannels,
                                int inputChannels, StreamCallback& callback, std::string* error) {
  StreamSpec toOpen;
  toOpen.outputDevice = outputChannels > 0 ? request.outputDevice : 0;
  toOpen.outputChannels = outputChannels;
  toOpen.inputDevice = request.inputDevice;
  toOpen.inputChannels = inputChannels;
  toOpen.sampleRate = request.sampleRate;
  toOpen.blockFrames = request.blockFrames;
  return system.Open(toOpen, callback, error);
}

std::size_t Frames(double seconds, int rate) {
  return static_cast<std::size_t>(std::lround(std::max(0.0, seconds) * rate));
}

// A stream that stops delivering (a device pulled out) must not hang the measurement: give up
// when no block arrived for this long.
constexpr auto kStall = std::chrono::seconds(3);

/// Watches a stream for blocks that stop coming.
class StallWatch {
 public:
  /// False when the stream stopped moving.
  bool Moving(std::size_t position, const Stream& stream) {
    const auto now = std::chrono::steady_clock::now();
    if (position != last_) {
      last_ = position;
      lastMove_ = now;
      return true;
    }
    return now - lastMove_ <= kStall && stream.Running();
  }
  /// Time the caller spent elsewhere does not count.
  void Restart() { lastMove_ = std::chrono::steady_clock::now(); }

 private:
  std::size_t last_ = 0;
  std::chrono::steady_clock::time_point lastMove_ = std::chrono::steady_clock::now();
};

constexpr const char* kStalled = "the audio device stopped delivering sound";

}  // namespace

Recording PlayAndRecord(AudioSystem& system, const PlayRecordSpec& request, const CancelFlag& cancel,
                        const PlayProgress& progress) {
  Recording rec;
  int outputChannels = 0;
  int inputChannels = 0;
  if (!ChannelsOf(request, request.outputs, &outputChannels, &inputChannels, rec)) return rec;
  std::size_t longest = 0;
  for (const auto& s : request.outputs) longest = std::max(longest, s.samples.size());

  const std::size_t lead = Frames(request.leadSeconds, request.sampleRate);
  const std::size_t total = lead + longest + Frames(request.tailSeconds, request.sampleRate);
  rec.leadFrames = lead;

  PlayRecordCallback callback(request, outputChannels, inputChannels, lead, total);
  auto stream = OpenFor(system, request, outputChannels, inputChannels, callback, &rec.error);
  if (!stream) return rec;

  StallWatch watch;
  while (true) {
    if (cancel.Cancelled()) {
      callback.Silence();
      rec.cancelled = true;
      break;
    }
    const std::size_t at = callback.Position();
    if (progress) progress(std::min(1.0, static_cast<double>(at) / static_cast<double>(total)), callback.Peak());
    if (at >= total) break;
    if (!watch.Moving(at, *stream)) {
      callback.Silence();
      rec.error = kStalled;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMilliseconds));
  }
  stream->Stop();
  rec.glitches = stream->Glitches();
  rec.channels = callback.Take();
  return rec;
}

// ---- playing in parts ----------------------------------------------------------------------------

namespace {

constexpr std::size_t kNotStarted = static_cast<std::size_t>(-1);

/// Plays part after part, each once the caller let it, and keeps what the input delivers into a
/// recording sized for the longest the caller may take. Everything it touches on the audio thread
/// is allocated before the stream starts.
class PartsCallback : public StreamCallback {
 public:
  PartsCallback(const PartsSpec& request, int outputChannels, int inputChannels, std::size_t leadFrames,
                std::size_t holdFrames, std::size_t capacity)
      : request_(request),
        outputChannels_(static_cast<std::size_t>(outputChannels)),
        inputChannels_(static_cast<std::size_t>(inputChannels)),
        holdFrames_(holdFrames),
        capacity_(capacity),
        starts_(request.parts.size()) {
    for (const auto& part : request.parts) {
      std::size_t length = 0;
      for (const auto& s : part) length = std::max(length, s.samples.size());
      lengths_.push_back(length);
    }
    for (auto& s : starts_) s.store(kNotStarted);
    starts_[0].store(leadFrames);
    recorded_.assign(request.stream.inputChannels.size(), std::vector<float>(capacity, 0.0f));
  }

  void Process(std::span<const float> input, std::span<float> output, std::size_t frames) override {
    const std::size_t at = position_.load(std::memory_order_relaxed);
    std::size_t part = part_.load(std::memory_order_relaxed);
    // The next part starts on a block's first frame, once its caller let it.
    if (part + 1 < lengths_.size() && allowed_.load(std::memory_order_acquire) > part) {
      ++part;
      starts_[part].store(at, std::memory_order_release);
      part_.store(part, std::memory_order_relaxed);
    }
    const std::size_t start = starts_[part].load(std::memory_order_relaxed);
    if (!silenced_.load(std::memory_order_relaxed)) {
      for (const auto& signal : request_.parts[part]) {
        for (std::size_t f = 0; f < frames; ++f) {
          const std::size_t frame = at + f;
          if (frame < start || frame - start >= signal.samples.size()) continue;
          output[f * outputChannels_ + static_cast<std::size_t>(signal.channel)] = signal.samples[frame - start];
        }
      }
    }
    float peak = 0;
    for (std::size_t i = 0; i < request_.stream.inputChannels.size(); ++i) {
      const auto ch = static_cast<std::size_t>(request_.stream.inputChannels[i]);
      auto& out = recorded_[i];
      for (std::size_t f = 0; f < frames && at + f < capacity_; ++f) {
        const float v = input[f * inputChannels_ + ch];
        out[at + f] = v;
        peak = std::max(peak, std::abs(v));
      }
    }
    peak_.store(peak, std::memory_order_relaxed);
    position_.store(at + frames, std::memory_order_release);
  }

  bool Waiting() const override {
    const std::size_t part = part_.load(std::memory_order_relaxed);
    return part + 1 < lengths_.size() && allowed_.load(std::memory_order_acquire) <= part &&
           position_.load(std::memory_order_acquire) >= HeldUntil(part);
  }

  /// Where part `part`'s sound has had its hold after it ended; kNotStarted while it has not
  /// started.
  std::size_t HeldUntil(std::size_t part) const {
    const std::size_t start = starts_[part].load(std::memory_order_acquire);
    return start == kNotStarted ? kNotStarted : start + lengths_[part] + holdFrames_;
  }
  std::size_t Start(std::size_t part) const { return starts_[part].load(std::memory_order_acquire); }
  std::size_t Length(std::size_t part) const { return lengths_[part]; }
  void Allow(std::size_t part) { allowed_.store(part, std::memory_order_release); }
  void Silence() { silenced_.store(true); }
  std::size_t Position() const { return position_.load(std::memory_order_acquire); }
  float Peak() const { return peak_.load(std::memory_order_relaxed); }
  std::vector<std::vector<float>> Take(std::size_t frames) {
    for (auto& r : recorded_) r.resize(std::min(frames, r.size()));
    return std::move(recorded_);
  }

 private:
  const PartsSpec& request_;
  const std::size_t outputChannels_;
  const std::size_t inputChannels_;
  const std::size_t holdFrames_;
  const std::size_t capacity_;
  std::vector<std::size_t> lengths_;
  std::vector<std::atomic<std::size_t>> starts_;
  std::vector<std::vector<float>> recorded_;
  std::atomic<std::size_t> part_{0};
  std::atomic<std::size_t> allowed_{0};
  std::atomic<std::size_t> position_{0};
  std::atomic<float> peak_{0};
  std::atomic<bool> silenced_{false};
};

}  // namespace

PartsRecording PlayInParts(AudioSystem& system, const PartsSpec& request, const CancelFlag& cancel,
                           const BeforePart& before, const PlayProgress& progress) {
  PartsRecording rec;
  const PlayRecordSpec& stream = request.stream;
  std::vector<OutputSignal> all;
  for (const auto& part : request.parts) all.insert(all.end(), part.begin(), part.end());
  int outputChannels = 0;
  int inputChannels = 0;
  if (request.parts.empty()) {
    rec.error = "nothing to play";
    return rec;
  }
  if (!ChannelsOf(stream, all, &outputChannels, &inputChannels, rec)) return rec;
  const int rate = stream.sampleRate;
  const std::size_t lead = Frames(stream.leadSeconds, rate);
  const std::size_t hold = Frames(request.holdSeconds, rate);
  const std::size_t wait = Frames(request.longestWaitSeconds, rate);
  const std::size_t tail = Frames(stream.tailSeconds, rate);
  std::size_t played = 0;
  for (const auto& part : request.parts) {
    std::size_t length = 0;
    for (const auto& s : part) length = std::max(length, s.samples.size());
    played += length;
  }
  const std::size_t between = request.parts.size() - 1;
  // A block more per part: a part starts on a block's first frame.
  const std::size_t capacity =
      lead + played + between * (hold + wait + static_cast<std::size_t>(stream.blockFrames)) + tail;
  rec.leadFrames = lead;

  PartsCallback callback(request, outputChannels, inputChannels, lead, hold, capacity);
  auto opened = OpenFor(system, stream, outputChannels, inputChannels, callback, &rec.error);
  if (!opened) return rec;

  StallWatch watch;
  std::size_t next = 1;
  // The frame the stream ends on, known once the last part started.
  std::size_t end = capacity;
  while (true) {
    if (cancel.Cancelled()) {
      callback.Silence();
      rec.cancelled = true;
      break;
    }
    std::size_t at = callback.Position();
    if (next < request.parts.size() && at >= callback.HeldUntil(next - 1)) {
      if (before && !before(next)) {
        callback.Silence();
        rec.cancelled = true;
        break;
      }
      callback.Allow(next);
      ++next;
      watch.Restart();
      at = callback.Position();
    }
    const std::size_t last = request.parts.size() - 1;
    if (callback.Start(last) != kNotStarted) end = callback.Start(last) + callback.Length(last) + tail;
    if (progress) progress(std::min(1.0, static_cast<double>(at) / static_cast<double>(end)), callback.Peak());
    if (at >= end) break;
    if (at >= capacity) {
      callback.Silence();
      rec.error = "the processor took too long to switch between two sweeps";
      break;
    }
    if (!watch.Moving(at, *opened)) {
      callback.Silence();
      rec.error = kStalled;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMilliseconds));
  }
  opened->Stop();
  rec.glitches = opened->Glitches();
  for (std::size_t p = 0; p < request.parts.size(); ++p) rec.partStarts.push_back(callback.Start(p));
  rec.channels = callback.Take(end);
  return rec;
}

// ---- a live input level -------------------------------------------------------------------------

class InputMeter::Callback final : public StreamCallback {
 public:
  Callback(int channels, int channel)
      : channels_(static_cast<std::size_t>(channels)), channel_(static_cast<std::size_t>(channel)) {}
  void Process(std::span<const float> input, std::span<float>, std::size_t frames) override {
    if (input.size() < frames * channels_) return;
    float peak = peak_.load(std::memory_order_relaxed);
    for (std::size_t f = 0; f < frames; ++f) peak = std::max(peak, std::abs(input[f * channels_ + channel_]));
    peak_.store(peak, std::memory_order_relaxed);
  }
  // A take racing a block may see an old peak come back once more: a meter does not mind, and the
  // audio thread stays free of read-modify-write loops.
  float Take() { return peak_.exchange(0.0f, std::memory_order_relaxed); }

 private:
  const std::size_t channels_, channel_;
  std::atomic<float> peak_{0.0f};
};

InputMeter::InputMeter() = default;
InputMeter::~InputMeter() { Close(); }

bool InputMeter::Open(AudioSystem& system, int device, int channel, int sampleRate, std::string* error) {
  Close();
  if (device == 0 || channel < 0) {
    if (error) *error = "no microphone chosen";
    return false;
  }
  callback_ = std::make_unique<Callback>(channel + 1, channel);
  StreamSpec request;
  request.inputDevice = device;
  request.inputChannels = channel + 1;
  request.sampleRate = sampleRate;
  stream_ = system.Open(request, *callback_, error);
  if (!stream_) callback_.reset();
  return stream_ != nullptr;
}

void InputMeter::Close() {
  if (stream_) stream_->Stop();
  stream_.reset();
  callback_.reset();
}

float InputMeter::TakePeak() { return callback_ ? callback_->Take() : 0.0f; }

}  // namespace zelto::audio
