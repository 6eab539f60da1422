#pragma once
// The measurement procedure that the window and zeltoctl both drive: for each microphone position
// and each chosen output channel it routes the test signal to that channel alone (through the
// edit layer, outside the history), checks the level, plays the sweep with its timing reference
// (with a reference speaker, every channel of a position in one stream, the routing switched
// between their sweeps), analyses the recording, and at the end — also after an error, a cancel or a lost link — puts
// back every setting it changed. Safety comes first: a channel that could be hurt by low
// frequencies is never played, levels start low and rise only while the microphone hears too
// little, and a recording that clips or is too quiet is refused with the reason.
//
// Threads: Run runs on the front end's thread (it calls the Editor); the host's calls come back
// on it. Only the cancel flag is touched from elsewhere.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "acoustics/audio/audio_device.h"
#include "acoustics/analysis.h"
#include "acoustics/calibration.h"
#include "acoustics/response.h"
#include "acoustics/measurement_routing.h"
#include "core/device_image.h"
#include "core/encodings.h"
#include "measure/measurement.h"

namespace zelto {
class Editor;
}
namespace zelto::measure {
class ChannelMeasurements;
}

namespace zelto::acoustics {

// ---- safety -------------------------------------------------------------------------------------

/// A channel is swept only when its high-pass keeps everything below this away from the speaker,
/// or when it drives a speaker made for low frequencies.
inline constexpr int kSafeHighPassHz = 200;

enum class Safety {
  HighPass,      // high-pass at kSafeHighPassHz or above
  BassType,      // its channel type is a woofer, mid-low, full-range or subwoofer
  MarkedByUser,  // the user marked it full-range or bass
  Unsafe,
};
/// Whether a channel type (the processor's channel type table) names a speaker made for bass.
bool BassOrFullRangeType(int channelType);
Safety SafetyOf(int highPassHz, int channelType, bool markedFullRange);
inline bool MayPlay(Safety s) { return s != Safety::Unsafe; }
std::string SafetyText(Safety s, Language lang);

// ---- levels -------------------------------------------------------------------------------------

inline constexpr double kStartLevelDbfs = -30;
inline constexpr double kLevelStepDb = 6;
/// The level check rises until the microphone hears the probe this far above the noise.
inline constexpr double kWantedSnrDb = 40;
inline constexpr double kLevelProbeSeconds = 0.5;
/// The loudest the microphone may hear a probe or a sweep: a step that would bring it above is not
/// taken. A longer sweep rings a cabin's modes up further than the probe did; what the probe's
/// response predicts for it is kept under this too.
inline constexpr double kHeadroomDbfs = -3;
/// Below this a probe that still clips is refused: the microphone's gain is far too high.
inline constexpr double kQuietestLevelDbfs = -60;
/// Silence recorded before a probe: its noise is what the probe's level is judged against, so
/// the check knows the noise floor however short the chain's latency and the recording's tail.
inline constexpr double kLevelProbeLeadSeconds = 0.15;
/// Of that, what a device hands over first is left out: it may be its start-up's digital silence
/// rather than the room.
inline constexpr double kDeviceStartSeconds = 0.05;

/// What the microphone made of one level probe.
struct ProbeHearing {
  /// The probe was found in the recording.
  bool found = false;
  bool clipped = false;
  /// Above the noise; nothing while the noise cannot be told.
  std::optional<double> snrDb;
  /// The loudest sample of the recording.
  double peakDbfs = -300;
  /// The loudest the measurement sweep, played at the probe's level, will be at the microphone,
  /// as the probe's response predicts it; nothing when the probe was not found.
  std::optional<double> sweepPeakDbfs;
};

/// What the level check does after a probe.
struct LevelStep {
  enum class Action {
    Keep,    // `level` is the level to measure at
    Probe,   // probe again at `level`
    Refuse,  // no level will do
  };
  Action action = Action::Keep;
  double level = 0;
};

/// After a probe at `level` was heard as `heard`, with `highestDbfs` the most the check may play
/// (the plan's highest, lower after a probe that was too loud). Louder in whole steps, as many as
/// the probe's distance from kWantedSnrDb asks for — one while the noise cannot be told — but
/// never so far that the probe or the sweep would pass kHeadroomDbfs; softer in whole steps when
/// it clipped or passed it.
LevelStep NextLevel(double level, const ProbeHearing& heard, double highestDbfs);
/// Recorded after a sweep ends until the chain's latency is known: sound cards, an audio server
/// and a processor between them can take this long to give the sound back.
inline constexpr double kUnknownChainTailSeconds = 1.5;
/// Recorded after a sweep beyond the chain's latency: the car's decay.
inline constexpr double kDecayTailSeconds = 0.3;
/// The least silence between two channels' sweeps in one stream: the next speaker is heard from
/// halfway through it, and may be heard this much before the reference speaker.
inline constexpr double kTrainGapSeconds = 0.1;
/// Between two channels' level probes in one stream beyond the chain's latency: the last one dies
/// away before the next can come back, so each is heard against the silence before the first.
inline constexpr double kProbeDecaySeconds = 0.15;
/// Recorded after a train's closing reference beyond the chain's latency.
inline constexpr double kClosingReferenceTailSeconds = 0.1;
/// How often a sweep is played when the audio system's latency changes while it plays.
inline constexpr int kSweepAttempts = 3;
/// A speaker low-passed this low is heard over too narrow a band to tell when its sound set out:
/// the cabin's reflections outweigh its direct sound there, and beyond the low-pass the noise
/// covers it. A speaker made for bass is timed by one more sweep at the first position with its
/// low-pass opened (highs do it no harm at a measuring level); its response keeps the low-pass.
inline constexpr int kTimedOpenBelowHz = 500;
/// That sweep is longer than a response needs: the upper octaves that time a subwoofer are some
/// 40 dB under its bass, and each doubling of the sweep lifts them 3 dB further out of the noise.
inline constexpr double kTimingSweepSeconds = 4.0;

/// Two seconds put the second harmonic's product 90 ms before the response, room enough for the
/// window's left side to keep 20 Hz exact (see IrWindow); the end is capped at the rate's limit.
struct SweepOptions {
  double startHz = kDefaultStartHz;
  double endHz = kDefaultEndHz;
  double seconds = 2.0;
  double startLevelDbfs = kStartLevelDbfs;
  double maxLevelDbfs = -6;
};

// ---- the procedure ------------------------------------------------------------------------------

struct MeasurementPlan {
  /// Output channels, 0-based, in the order measured.
  std::vector<int> channels;
  int positions = 1;
  /// The processor input (mix source 0..11) that the sound card's output feeds.
  int inputSource = 0;
  int outputDevice = 0;
  int outputChannel = 0;
  int inputDevice = 0;
  int inputChannel = 0;
  /// Timing from a loopback: the sound card's output `loopbackOut` is wired to its input
  /// `loopbackIn`; the sweep plays on both, and arrivals count from the loopback's.
  std::optional<int> loopbackOut;
  std::optional<int> loopbackIn;
  /// Acoustic timing: a short high sweep from this output channel, fed through processor input
  /// `referenceSource` from sound card output `referenceOutput`, before every measurement sweep;
  /// arrivals count from the reference speaker's.
  std::optional<int> referenceChannel;
  int referenceSource = 1;
  int referenceOutput = 1;
  int sampleRate = audio::kDefaultSampleRate;
  SweepOptions sweep;
  std::array<bool, kOutputChannels> markedFullRange{};
  /// A level already found for a channel (measuring again after a change that lifts nothing it
  /// plays): swept at that without a level check.
  std::array<std::optional<double>, kOutputChannels> knownLevelDbfs{};
  /// Applied to every response.
  std::optional<MicCalibration> calibration;
  /// Empty: nothing is written.
  std::string outDir;
};

enum class Stage { Routing, LevelCheck, Sweep, Analysis, Restoring };

struct Progress {
  int channel = 0;
  int position = 0;  // 0-based
  Stage stage = Stage::Routing;
  /// Of the whole run, 0..1.
  double done = 0;
  float inputPeak = 0;
  double levelDbfs = 0;
};

/// What the front end does for the procedure.
class MeasurementHost {
 public:
  virtual ~MeasurementHost() = default;
  /// Waits until the processor has every change made so far; false when the link is gone.
  virtual bool Settle() = 0;
  /// Asks the user to move the microphone to position `position` (0-based) of `count`; false
  /// cancels.
  virtual bool MoveMicrophone(int position, int count) = 0;
  virtual void Report(const Progress& progress) = 0;
  /// A recording of `channel` was refused (too quiet, clipped, unusable); the run goes on.
  virtual void Rejected(int channel, int position, const std::string& reason) = 0;
};

struct ChannelResult {
  int channel = 0;
  Safety safety = Safety::Unsafe;
  /// Why it was not measured (not safe, every recording refused); empty when it was.
  std::string refused;
  std::vector<Response> positions;
  /// Which microphone position (0-based) each of `positions` was measured at: a refused
  /// recording leaves its position out.
  std::vector<int> positionIndex;
  /// When each of `positions` arrived (its phase is relative to it), from that position's timing
  /// reference as `arrivalMs` is: what adds the channels of one position coherently.
  std::vector<double> positionArrivalMs;
  /// The power average over the positions, as the measurement EQ takes it.
  measure::Measurement response;
  /// The first position's impulse response.
  std::vector<float> impulse;
  int sampleRate = 0;
  /// From the timing reference (loopback or reference speaker) when there is one, else from the
  /// start of the sweep in the recording (which includes the sound card's latency).
  double arrivalMs = 0;
  bool inverted = false;
  /// When the sound left the speaker, on the same clock as `arrivalMs`: the first position's
  /// response with the channel's own filters and the speaker's minimum phase taken out (see
  /// TimeOfFlight), from the sweep with its low-pass opened where it had one; what aligns
  /// drivers, where the peak is late by their filters' delay. Nothing when it could not be told.
  std::optional<double> flightMs;
  bool flightInverted = false;
  double levelDbfs = 0;
  double peakDbfs = 0;
  /// The channel's own response while it was measured, so the prediction stays exact.
  std::array<double, kGridPoints> keptResponse{};
  double passLoHz = 20;
  double passHiHz = 20000;
  /// Where its crossovers are within 3 dB of their top (a corner is already on the slope): the band
  /// its level is taken over.
  double levelLoHz = 20;
  double levelHiHz = 20000;
  std::vector<std::string> files;
  bool Measured() const { return refused.empty() && !positions.empty(); }
};

struct RunResult {
  std::vector<ChannelResult> channels;
  bool cancelled = false;
  bool linkLost = false;
  /// The settings were put back and the processor has them (else the guard keeps its record).
  bool restored = false;
  std::string error;
};

class MeasurementRun {
 public:
  MeasurementRun(Editor& editor, audio::AudioSystem& audio, MeasurementGuard& guard, Language lang = Language::English)
      : editor_(editor), audio_(audio), guard_(guard), lang_(lang) {}

  /// Checks the plan and each channel's safety without sound.
  std::vector<ChannelResult> Check(const MeasurementPlan& plan, std::string* error);
  RunResult Run(const MeasurementPlan& plan, MeasurementHost& host, const audio::CancelFlag& cancel);

 private:
  /// One channel's level check while it runs.
  struct LevelProbe {
    std::size_t index = 0;  // of run.channels
    SweepOptions probe;
    double bandShareDb = 0;
    double level = 0;
    /// Lowered by a probe that was too loud.
    double highest = 0;
    bool done = false;
    /// Why no level will do (done then).
    std::string refused;
  };
  LevelProbe StartLevelCheck(const MeasurementPlan& plan, std::size_t index, const ChannelResult& result) const;
  /// What the microphone made of a probe at `c.level` (`rec` holds its lead) moves the check on.
  void Hear(const MeasurementPlan& plan, LevelProbe& c, const audio::Recording& rec, std::span<const float> sweep);
  /// One probe in a stream of its own, the channel routed; false when cancelled.
  bool ProbeAlone(const MeasurementPlan& plan, LevelProbe& c, const ChannelResult& result, MeasurementHost& host,
                  const audio::CancelFlag& cancel);
  /// A probe of each of `probes` in one stream, the first routed by the caller; false when
  /// cancelled or the link is gone (`run` says which).
  bool ProbeTogether(const MeasurementPlan& plan, std::span<LevelProbe*> probes, const RoutingSnapshot& before,
                     MeasurementHost& host, const audio::CancelFlag& cancel, RunResult& run);
  /// What a sweep is for: the channel's response at a position, or only when its sound set out.
  enum class SweepUse { Response, Timing };
  /// False when the sweep should be played again (the audio system changed its latency on the
  /// way, which `lastTry` refuses instead).
  bool Measure(const MeasurementPlan& plan, ChannelResult& result, int position, double level, MeasurementHost& host,
               const audio::CancelFlag& cancel, RunResult& run, bool lastTry, SweepUse use = SweepUse::Response);
  /// The timing sweep with the channel's low-pass opened, the low-pass put back after it; false
  /// when the link is gone.
  bool TimeWithLowPassOpen(const MeasurementPlan& plan, ChannelResult& result, int lowPassHz, double level,
                           MeasurementHost& host, const audio::CancelFlag& cancel, RunResult& run);
  /// What one sweep's analysis tells of `result`, kept.
  void Keep(const MeasurementPlan& plan, ChannelResult& result, int position, double level, const Analysis& analysis,
            std::span<const float> recording, RunResult& run, SweepUse use);
  /// The level of every channel that may play, checked at the first position (nothing where none
  /// will do).
  void CheckLevels(const MeasurementPlan& plan, const RoutingSnapshot& before,
                   std::vector<std::optional<double>>& levels, MeasurementHost& host, const audio::CancelFlag& cancel,
                   RunResult& run);
  /// The channels `order` (of run.channels) at `position`.
  void SweepPosition(const MeasurementPlan& plan, std::span<const std::size_t> order,
                     std::span<const std::optional<double>> levels, int position, const RoutingSnapshot& before,
                     MeasurementHost& host, const audio::CancelFlag& cancel, RunResult& run);
  /// One sweep of a train: a channel (of run.channels) and what its sweep is for.
  struct TrainSweep {
    std::size_t index = 0;
    SweepUse use = SweepUse::Response;
  };
  /// `sweeps` at `position` in one stream, the routing switched between them (the first routed by
  /// the caller) and a timing sweep's low-pass opened for it; false when the audio system changed
  /// its latency on the way, which refuses every sweep of it.
  bool MeasureTrain(const MeasurementPlan& plan, std::span<const TrainSweep> sweeps,
                    std::span<const std::optional<double>> levels, int position, const RoutingSnapshot& before,
                    MeasurementHost& host, const audio::CancelFlag& cancel, RunResult& run);
  void Save(const MeasurementPlan& plan, ChannelResult& result, int position, const Analysis& analysis,
            std::span<const float> recording, RunResult& run);
  void SaveRefused(const MeasurementPlan& plan, ChannelResult& result, int position, std::span<const float> recording,
                   RunResult& run);
  std::vector<Route> RoutesFor(const MeasurementPlan& plan, int channel, const RoutingSnapshot& before) const;

  Editor& editor_;
  audio::AudioSystem& audio_;
  MeasurementGuard& guard_;
  Language lang_;
  /// How long after a sweep the recording goes on: the longest latency heard so far (from the
  /// level probes, whose arrivals hold it) and the decay; long while none has been heard.
  double TailSeconds(double atLeast) const;

  int totalSteps_ = 1;
  int stepsDone_ = 0;
  // Every channel and position plays the same sweep: its inverse filter is made once.
  AnalysisWorkspace workspace_;
  std::optional<double> chainSeconds_;
};

/// Checks a plan and each channel's safety without sound (the panel shows it before a run).
std::vector<ChannelResult> CheckPlan(Editor& editor, const MeasurementPlan& plan, Language lang, std::string* error);

/// Hands each measured channel to the measurement EQ as that channel's measurement.
void HandOver(const RunResult& result, measure::ChannelMeasurements& held);

}  // namespace zelto::acoustics
