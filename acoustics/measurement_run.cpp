#include "acoustics/measurement_run.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <filesystem>
#include <tuple>
#include <utility>
#include <variant>

#include "acoustics/analysis.h"
#include "acoustics/fft.h"
#include "acoustics/sweep.h"
#include "acoustics/time_of_flight.h"
#include "acoustics/wav_file.h"

#include "edit/editor.h"
#include "link/engine.h"
#include "measure/band_fit.h"
#include "measure/channel_measurements.h"
#include "curves/filter.h"
#include "model/ktv_data.h"

namespace zelto::acoustics {

namespace {

std::string ChannelName(int channel) { return "ch" + std::to_string(channel + 1); }

/// The channel's filters as the processor runs them, as one complex response: what the time of
/// flight takes out of a measured response.
KnownResponse ProcessingOf(const CKTVEQ& eq) {
  std::vector<BiquadSection> sections;
  for (int i = 0; i < eq.FilterCount(); ++i) {
    const CFilter& f = eq.Filter(i);
    if (f.IsUnity()) continue;
    const FilterSections fs = f.Sections();
    sections.insert(sections.end(), fs.section.begin(), fs.section.begin() + fs.count);
  }
  return [sections = std::move(sections)](double hz) {
    const std::complex<double> z1 = std::polar(1.0, -2 * std::numbers::pi * hz / kFilterSampleRate);
    const std::complex<double> z2 = z1 * z1;
    std::complex<double> h = 1;
    for (const BiquadSection& s : sections) h *= (s.b0 + s.b1 * z1 + s.b2 * z2) / (1.0 + s.a1 * z1 + s.a2 * z2);
    return h;
  };
}

/// Where `response` (dB on the grid) is within `dropDb` of its top: its first and last such point.
std::pair<double, double> BandWithin(const std::array<double, kGridPoints>& response, double dropDb) {
  const auto& grid = FrequencyGrid();
  const double top = *std::max_element(response.begin(), response.end());
  double lo = grid.back(), hi = grid.front();
  for (int i = 0; i < kGridPoints; ++i) {
    if (response[static_cast<std::size_t>(i)] < top - dropDb) continue;
    lo = std::min(lo, grid[static_cast<std::size_t>(i)]);
    hi = std::max(hi, grid[static_cast<std::size_t>(i)]);
  }
  return {lo, hi};
}

constexpr double kLevelBandDropDb = 3;

/// Of the impulse response kept, what the time of flight looks at: the direct sound and the
/// first reflections, not the cabin's diffuse tail.
constexpr double kFlightWindowSeconds = 0.25;
/// The longest a speaker's sound comes before its response's peak: a subwoofer behind a low-pass.
constexpr double kFlightBeforePeakSeconds = 0.02;

/// Whether a channel is timed by a sweep with its low-pass opened.
bool TimedWithLowPassOpen(Safety safety, int lowPassHz) {
  return (safety == Safety::BassType || safety == Safety::MarkedByUser) && lowPassHz > 0 &&
         lowPassHz < kTimedOpenBelowHz;
}

}  // namespace

// ---- safety -------------------------------------------------------------------------------------

bool BassOrFullRangeType(int type) {
  switch (type) {
    case 3:
    case 9:  // woofers
    case 5:
    case 11:
    case 14:
    case 17:  // mid-lows
    case 20:  // centre mid-low
    case 6:
    case 12:
    case 15:
    case 18:  // full range
    case 21:  // centre full range
    case 22:
    case 23:
    case 24:  // subwoofers
      return true;
    default: return false;
  }
}

Safety SafetyOf(int highPassHz, int channelType, bool markedFullRange) {
  if (highPassHz >= kSafeHighPassHz) return Safety::HighPass;
  if (markedFullRange) return Safety::MarkedByUser;
  if (BassOrFullRangeType(channelType)) return Safety::BassType;
  return Safety::Unsafe;
}

std::string SafetyText(Safety s, Language lang) {
  const bool zh = lang == Language::Chinese;
  switch (s) {
    case Safety::HighPass: return zh ? "有高通保护" : "protected by its high-pass";
    case Safety::BassType: return zh ? "低音或全频声道" : "a bass or full-range channel";
    case Safety::MarkedByUser: return zh ? "已标记为全频或低音" : "marked full-range or bass";
    case Safety::Unsafe:
      return zh ? "没有 200 Hz 以上的高通，也未标记为全频或低音：不播放"
                : "no high-pass at 200 Hz or above and not marked full-range or bass: not played";
  }
  return {};
}

// ---- the procedure ------------------------------------------------------------------------------

std::vector<Route> MeasurementRun::RoutesFor(const MeasurementPlan& plan, int channel,
                                             const RoutingSnapshot& before) const {
  std::vector<Route> routes{{channel, plan.inputSource, OwnShare(before.mix[static_cast<std::size_t>(channel)])}};
  if (plan.referenceChannel) routes.push_back({*plan.referenceChannel, plan.referenceSource});
  return routes;
}

std::vector<ChannelResult> MeasurementRun::Check(const MeasurementPlan& plan, std::string* error) {
  return CheckPlan(editor_, plan, lang_, error);
}

std::vector<ChannelResult> CheckPlan(Editor& editor, const MeasurementPlan& plan, Language lang, std::string* error) {
  const bool zh = lang == Language::Chinese;
  std::vector<ChannelResult> results;
  auto fail = [&](std::string text) {
    if (error) *error = std::move(text);
    return std::vector<ChannelResult>{};
  };
  if (plan.channels.empty()) return fail(zh ? "未选择要测量的声道" : "no channel chosen to measure");
  if (plan.positions < 1 || plan.positions > 16) {
    return fail(zh ? "测量位置数须为 1 到 16" : "the number of positions must be 1 to 16");
  }
  if (std::find(audio::kSampleRates.begin(), audio::kSampleRates.end(), plan.sampleRate) == audio::kSampleRates.end()) {
    return fail(zh ? "采样率须为 44100、48000 或 96000 Hz" : "the sample rate must be 44100, 48000 or 96000 Hz");
  }
  if (!(plan.sweep.startHz > 0 && plan.sweep.startHz < plan.sweep.endHz && plan.sweep.endHz <= plan.sampleRate / 2.0 &&
        plan.sweep.seconds >= 0.1 && plan.sweep.seconds <= 30)) {
    return fail(zh ? "扫频设置无效" : "the sweep's range or length is not possible");
  }
  if (plan.sweep.maxLevelDbfs > 0 || plan.sweep.startLevelDbfs > plan.sweep.maxLevelDbfs) {
    return fail(zh ? "扫频电平无效"
                   : "the sweep's levels are not possible (start at most the highest, at most 0 dBFS)");
  }
  if ((plan.loopbackOut.has_value()) != (plan.loopbackIn.has_value())) {
    return fail(zh ? "回环需要输出和输入两个声道" : "a loopback needs both its output and its input channel");
  }
  std::vector<int> all = plan.channels;
  if (plan.referenceChannel) all.push_back(*plan.referenceChannel);
  for (int ch : all) {
    if (ch < 0 || ch >= kOutputChannels) return fail((zh ? "没有声道 " : "there is no channel ") + ChannelName(ch));
  }
  editor.engine().Data().Edit([&](CKTV_Data& d) {
    const auto types = d.Image().ChannelTypes();
    for (int ch : plan.channels) {
      ChannelResult r;
      r.channel = ch;
      const CKTVEQ& eq = d.Output(ch).Eq();
      r.passLoHz = eq.HighPass().frequency();
      r.passHiHz = eq.LowPass().frequency();
      std::tie(r.levelLoHz, r.levelHiHz) = BandWithin(measure::CrossoverResponseOf(eq), kLevelBandDropDb);
      r.safety = SafetyOf(static_cast<int>(r.passLoHz), types[static_cast<std::size_t>(ch)],
                          plan.markedFullRange[static_cast<std::size_t>(ch)]);
      if (!MayPlay(r.safety)) r.refused = SafetyText(r.safety, lang);
      r.keptResponse = measure::ChannelResponseOf(eq);
      r.sampleRate = plan.sampleRate;
      results.push_back(std::move(r));
    }
    if (plan.referenceChannel) {
      const int ref = *plan.referenceChannel;
      const Safety s = SafetyOf(d.Output(ref).Eq().HighPass().frequency(), types[static_cast<std::size_t>(ref)],
                                plan.markedFullRange[static_cast<std::size_t>(ref)]);
      if (!MayPlay(s) && error) {
        *error = (zh ? "参考声道 " : "the reference channel ") + ChannelName(ref) + ": " + SafetyText(s, lang);
      }
    }
  });
  if (error && !error->empty()) return {};
  return results;
}

namespace {

SweepParams ParamsOf(const SweepOptions& o, int sampleRate, double levelDbfs) {
  SweepParams p;
  p.sampleRate = sampleRate;
  p.startHz = o.startHz;
  p.endHz = o.endHz;
  p.seconds = o.seconds;
  p.levelDbfs = levelDbfs;
  return p;
}

/// Where a channel's files of one position go (the folder made if need be), without an ending.
std::string FileStem(const MeasurementPlan& plan, int channel, int position) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(plan.outDir, ec);
  return (fs::path(plan.outDir) / (ChannelName(channel) + "-p" + std::to_string(position + 1))).string();
}

/// The recording from the moment the stream began to play (the analysis counts from there).
std::span<const float> FromPlayStart(const audio::Recording& rec, std::size_t channel) {
  return std::span<const float>(rec.channels[channel]).subspan(rec.leadFrames);
}

}  // namespace

namespace {

/// A stream from the plan's sound card output to its microphone input, nothing played yet.
audio::PlayRecordSpec StreamOf(const MeasurementPlan& plan) {
  audio::PlayRecordSpec request;
  request.outputDevice = plan.outputDevice;
  request.inputDevice = plan.inputDevice;
  request.inputChannels = {plan.inputChannel};
  request.sampleRate = plan.sampleRate;
  return request;
}

/// What the microphone heard of part `k` of a stream played in parts (`starts` from the recording
/// `mic`'s start): from its start until the next part's sound can have come back (`chain` frames).
std::span<const float> PartHeard(std::span<const float> mic, std::span<const std::size_t> starts, std::size_t k,
                                 std::size_t chain) {
  const std::size_t from = std::min(starts[k], mic.size());
  const std::size_t to = k + 1 < starts.size() ? std::min(starts[k + 1] + chain, mic.size()) : mic.size();
  return mic.subspan(from, std::max(from, to) - from);
}

}  // namespace

LevelStep NextLevel(double level, const ProbeHearing& heard, double highestDbfs) {
  using Action = LevelStep::Action;
  const double loudest = std::max(heard.peakDbfs, heard.sweepPeakDbfs.value_or(heard.peakDbfs));
  if (heard.clipped || loudest > kHeadroomDbfs) {
    // A clipped recording says only that it was too loud, not by how much.
    const double over = heard.clipped ? kLevelStepDb : loudest - kHeadroomDbfs;
    const double down = std::ceil(over / kLevelStepDb) * kLevelStepDb;
    if (level - down < kQuietestLevelDbfs) return {Action::Refuse, level};
    return {Action::Probe, level - down};
  }
  if (heard.found && heard.snrDb && *heard.snrDb >= kWantedSnrDb) return {Action::Keep, level};
  // A noise that cannot be told is no sign of enough: one step, then the noise is asked again.
  double up = kLevelStepDb;
  if (heard.snrDb) up = std::max(1.0, std::ceil((kWantedSnrDb - *heard.snrDb) / kLevelStepDb)) * kLevelStepDb;
  const double room = std::min(highestDbfs - level, kHeadroomDbfs - loudest);
  up = std::min(up, std::floor(room / kLevelStepDb) * kLevelStepDb);
  if (up > 0) return {Action::Probe, level + up};
  // As loud as it may be: measured there, if the sweep will be heard at all.
  if (!heard.found || (heard.snrDb && *heard.snrDb < kMinSnrDb)) return {Action::Refuse, level};
  return {Action::Keep, level};
}

namespace {

double Dbfs(double amplitude) { return amplitude > 0 ? 20 * std::log10(amplitude) : -300; }

/// The loudest the microphone hears `excitation` through the path whose impulse response is `ir`.
double PeakThrough(std::span<const float> excitation, std::span<const float> ir) {
  if (excitation.empty() || ir.empty()) return 0;
  const Fft fft(FastFftSize(excitation.size() + ir.size() - 1));
  RealVector x(fft.Size(), 0.0), h(fft.Size(), 0.0);
  std::copy(excitation.begin(), excitation.end(), x.begin());
  std::copy(ir.begin(), ir.end(), h.begin());
  ComplexVector y = fft.Forward(x);
  const ComplexVector hSpectrum = fft.Forward(h);
  for (std::size_t i = 0; i < y.size(); ++i) y[i] *= hSpectrum[i];
  double peak = 0;
  for (double v : fft.Inverse(std::move(y))) peak = std::max(peak, std::abs(v));
  return peak;
}

struct ProbeOutcome {
  ProbeHearing heard;
  std::optional<Rejection> rejection;
  std::optional<double> arrivalSeconds;
};

/// A level probe's recording (its lead included) heard: `measurement` is the sweep that will be
/// played at the probe's level.
ProbeOutcome HearProbe(const audio::Recording& rec, std::span<const float> probe, const SweepParams& params,
                       const SweepParams& measurement, AnalysisWorkspace& workspace) {
  ProbeOutcome o;
  const int rate = params.sampleRate;
  const std::span<const float> all(rec.channels[0]);
  const auto analysed = Analyse(all.subspan(rec.leadFrames), probe, rate, OptionsFor(params), workspace);
  if (const auto* rejection = std::get_if<Rejection>(&analysed)) {
    o.rejection = *rejection;
    o.heard.clipped = rejection->reason == Rejection::Reason::Clipped;
    o.heard.peakDbfs = rejection->peakDbfs;
    if (rejection->reason == Rejection::Reason::TooQuiet) {
      o.heard.found = true;
      o.heard.snrDb = rejection->snrDb;
    }
    return o;
  }
  const Analysis& a = std::get<Analysis>(analysed);
  o.arrivalSeconds = a.arrival.samples / rate;
  // The noise is what the microphone heard before the probe's sound arrived (the lead and the
  // chain's latency) and after its decay where the recording goes on that long.
  const std::size_t skip = std::min(rec.leadFrames, static_cast<std::size_t>(std::llround(kDeviceStartSeconds * rate)));
  const long long arrival = std::llround(a.arrival.samples) + static_cast<long long>(rec.leadFrames - skip);
  const Levels levels = MeasureLevels(all.subspan(skip), arrival, 0, probe.size(), rate, arrival);
  o.heard.found = true;
  o.heard.snrDb = levels.snrDb;
  o.heard.peakDbfs = levels.peakDbfs;
  o.heard.sweepPeakDbfs = Dbfs(PeakThrough(ExponentialSweep(measurement), a.ir));
  return o;
}

std::string RefusalText(const ProbeOutcome& o, Language lang) {
  if (o.rejection) return o.rejection->Text(lang);
  if (o.heard.snrDb && *o.heard.snrDb < kMinSnrDb) {
    Rejection r;
    r.reason = Rejection::Reason::TooQuiet;
    r.snrDb = *o.heard.snrDb;
    r.peakDbfs = o.heard.peakDbfs;
    return r.Text(lang);
  }
  return lang == Language::Chinese ? "即使最低电平，麦克风听到的声音也太响：请降低麦克风增益"
                                   : "the microphone hears even the quietest probe too loud: lower its gain";
}

}  // namespace

MeasurementRun::LevelProbe MeasurementRun::StartLevelCheck(const MeasurementPlan& plan, std::size_t index,
                                                           const ChannelResult& result) const {
  LevelProbe c;
  c.index = index;
  // The probe sweeps the channel's pass band and two octaves either side: a subwoofer's response
  // then stands out of the noise that the deconvolution lifts in the octaves it does not play.
  // The full sweep spends less of its time in that band, so its signal stands that much less
  // above the noise than the probe's.
  c.probe = plan.sweep;
  c.probe.seconds = kLevelProbeSeconds;
  c.probe.startHz = std::clamp(result.passLoHz / 4, plan.sweep.startHz, plan.sweep.endHz);
  c.probe.endHz = std::clamp(result.passHiHz * 4, plan.sweep.startHz, plan.sweep.endHz);
  if (c.probe.endHz < 2 * c.probe.startHz) {
    c.probe.startHz = plan.sweep.startHz;
    c.probe.endHz = plan.sweep.endHz;
  }
  c.bandShareDb =
      10 * std::log10(std::log(c.probe.endHz / c.probe.startHz) / std::log(plan.sweep.endHz / plan.sweep.startHz));
  c.level = plan.sweep.startLevelDbfs;
  c.highest = plan.sweep.maxLevelDbfs;
  return c;
}

void MeasurementRun::Hear(const MeasurementPlan& plan, LevelProbe& c, const audio::Recording& rec,
                          std::span<const float> sweep) {
  const SweepParams params = ParamsOf(c.probe, plan.sampleRate, c.level);
  ProbeOutcome heard = HearProbe(rec, sweep, params, ParamsOf(plan.sweep, plan.sampleRate, c.level), workspace_);
  if (heard.heard.snrDb) *heard.heard.snrDb += c.bandShareDb;
  if (heard.rejection) {
    // Hearing too little or too much moves the level; an otherwise unusable probe stops here.
    const auto reason = heard.rejection->reason;
    if (reason != Rejection::Reason::TooQuiet && reason != Rejection::Reason::NotFound &&
        reason != Rejection::Reason::Clipped) {
      c.refused = heard.rejection->Text(lang_);
      c.done = true;
      return;
    }
  }
  if (heard.arrivalSeconds) chainSeconds_ = std::max(chainSeconds_.value_or(0.0), *heard.arrivalSeconds);
  const LevelStep next = NextLevel(c.level, heard.heard, c.highest);
  switch (next.action) {
    case LevelStep::Action::Keep: c.done = true; return;
    case LevelStep::Action::Refuse:
      c.refused = RefusalText(heard, lang_);
      c.done = true;
      return;
    case LevelStep::Action::Probe:
      // Lowered by a probe that was too loud: the check never rises back to where it clipped.
      if (next.level < c.level) c.highest = next.level;
      c.level = next.level;
      return;
  }
}

bool MeasurementRun::ProbeAlone(const MeasurementPlan& plan, LevelProbe& c, const ChannelResult& result,
                                MeasurementHost& host, const audio::CancelFlag& cancel) {
  const std::vector<float> sweep = ExponentialSweep(ParamsOf(c.probe, plan.sampleRate, c.level));
  audio::PlayRecordSpec request = StreamOf(plan);
  request.outputs = {{plan.outputChannel, sweep}};
  request.leadSeconds = kLevelProbeLeadSeconds;
  request.tailSeconds = TailSeconds(kDecayTailSeconds);
  Progress p{result.channel, 0, Stage::LevelCheck, static_cast<double>(stepsDone_) / totalSteps_, 0, c.level};
  const auto rec = audio::PlayAndRecord(audio_, request, cancel, [&](double, float peak) {
    p.inputPeak = peak;
    host.Report(p);
  });
  if (!rec.Ok()) {
    if (!rec.cancelled) c.refused = rec.error;
    c.done = true;
    return !rec.cancelled;
  }
  Hear(plan, c, rec, sweep);
  return true;
}

bool MeasurementRun::ProbeTogether(const MeasurementPlan& plan, std::span<LevelProbe*> probes,
                                   const RoutingSnapshot& before, MeasurementHost& host,
                                   const audio::CancelFlag& cancel, RunResult& run) {
  std::vector<std::vector<float>> sweeps;
  audio::PartsSpec request;
  request.stream = StreamOf(plan);
  request.stream.leadSeconds = kLevelProbeLeadSeconds;
  request.stream.tailSeconds = TailSeconds(kDecayTailSeconds);
  for (const LevelProbe* c : probes) {
    sweeps.push_back(ExponentialSweep(ParamsOf(c->probe, plan.sampleRate, c->level)));
    request.parts.push_back({{plan.outputChannel, sweeps.back()}});
  }
  // Each probe is heard against the silence before the first: the one before it has died away
  // by the time it starts to come back.
  request.holdSeconds = chainSeconds_.value_or(kUnknownChainTailSeconds) + kProbeDecaySeconds;
  Progress p{run.channels[probes.front()->index].channel,   0, Stage::LevelCheck,
             static_cast<double>(stepsDone_) / totalSteps_, 0, probes.front()->level};
  bool linkLost = false;
  const auto rec = audio::PlayInParts(
      audio_, request, cancel,
      [&](std::size_t next) {
        p.channel = run.channels[probes[next]->index].channel;
        p.levelDbfs = probes[next]->level;
        RouteTo(editor_, RoutesFor(plan, p.channel, before));
        linkLost = !host.Settle();
        return !linkLost;
      },
      [&](double, float peak) {
        p.inputPeak = peak;
        host.Report(p);
      });
  if (linkLost) {
    run.linkLost = true;
    return false;
  }
  if (rec.cancelled) {
    run.cancelled = true;
    return false;
  }
  if (!rec.Ok()) {
    for (LevelProbe* c : probes) {
      c->refused = rec.error;
      c->done = true;
    }
    return true;
  }
  const auto chain = static_cast<std::size_t>(std::llround(chainSeconds_.value_or(0.0) * plan.sampleRate));
  const std::span<const float> mic(rec.channels.front());
  for (std::size_t k = 0; k < probes.size(); ++k) {
    // As if played alone: the stream's first silence, then this probe's part.
    const auto part = PartHeard(mic, rec.partStarts, k, chain);
    audio::Recording alone;
    alone.sampleRate = rec.sampleRate;
    alone.leadFrames = rec.leadFrames;
    alone.channels.emplace_back(mic.begin(), mic.begin() + static_cast<std::ptrdiff_t>(rec.leadFrames));
    alone.channels.front().insert(alone.channels.front().end(), part.begin(), part.end());
    Hear(plan, *probes[k], alone, sweeps[k]);
  }
  return true;
}

bool MeasurementRun::TimeWithLowPassOpen(const MeasurementPlan& plan, ChannelResult& result, int lowPassHz,
                                         double level, MeasurementHost& host, const audio::CancelFlag& cancel,
                                         RunResult& run) {
  editor_.SetLowPassTemporarily(result.channel, CKTV_OutData::kLowPassHz);
  if (!host.Settle()) return false;
  MeasurementPlan timing = plan;
  timing.sweep.seconds = std::max(plan.sweep.seconds, kTimingSweepSeconds);
  for (int attempt = 1;
       !Measure(timing, result, 0, level, host, cancel, run, attempt == kSweepAttempts, SweepUse::Timing); ++attempt) {
  }
  editor_.SetLowPassTemporarily(result.channel, lowPassHz);
  return host.Settle();
}

double MeasurementRun::TailSeconds(double atLeast) const {
  if (!chainSeconds_) return std::max(atLeast, kUnknownChainTailSeconds);
  return std::max(atLeast, *chainSeconds_ + kDecayTailSeconds);
}

bool MeasurementRun::Measure(const MeasurementPlan& plan, ChannelResult& result, int position, double level,
                             MeasurementHost& host, const audio::CancelFlag& cancel, RunResult& run, bool lastTry,
                             SweepUse use) {
  const SweepParams params = ParamsOf(plan.sweep, plan.sampleRate, level);
  audio::PlayRecordSpec request = StreamOf(plan);
  request.tailSeconds = TailSeconds(request.tailSeconds);
  std::optional<ReferencedStream> referenced;
  std::vector<float> sweep;
  if (plan.referenceChannel) {
    referenced = MakeReferencedStream(params);
    request.outputs.push_back({plan.referenceOutput, referenced->reference});
    request.outputs.push_back({plan.outputChannel, referenced->measurement});
  } else {
    sweep = ExponentialSweep(params);
    request.outputs.push_back({plan.outputChannel, sweep});
    if (plan.loopbackOut) {
      request.outputs.push_back({*plan.loopbackOut, sweep});
      request.inputChannels.push_back(*plan.loopbackIn);
    }
  }
  Progress p{result.channel, position, Stage::Sweep, 0, 0, level};
  const double stepShare = 1.0 / totalSteps_;
  const auto rec = audio::PlayAndRecord(audio_, request, cancel, [&](double done, float peak) {
    p.inputPeak = peak;
    p.done = (stepsDone_ + done) * stepShare;
    host.Report(p);
  });
  if (rec.cancelled) {
    run.cancelled = true;
    return true;
  }
  // A timing sweep that fails leaves the time its response's sweep gave.
  if (!rec.Ok()) {
    if (use == SweepUse::Response) host.Rejected(result.channel, position, rec.error);
    return true;
  }
  p.stage = Stage::Analysis;
  host.Report(p);
  AnalysisOptions options = OptionsFor(params);
  if (plan.calibration) options.calibration = &*plan.calibration;
  const auto mic = FromPlayStart(rec, 0);
  const AnalysisOrRejection analysed =
      referenced         ? AnalyseWithAcousticReference(mic, *referenced, params, options, workspace_)
      : plan.loopbackOut ? AnalyseWithLoopback(mic, FromPlayStart(rec, 1), sweep, plan.sampleRate, options, workspace_)
                         : Analyse(mic, sweep, plan.sampleRate, options, workspace_);
  if (const auto* rejection = std::get_if<Rejection>(&analysed)) {
    // A hiccup of the audio system is not the car's fault: the sweep is simply played again.
    if (rejection->reason == Rejection::Reason::TimingChanged && !lastTry) return false;
    if (use == SweepUse::Timing) return true;
    // Kept so that whoever asked for the files can see what the microphone heard instead.
    if (!plan.outDir.empty()) SaveRefused(plan, result, position, mic, run);
    host.Rejected(result.channel, position, rejection->Text(lang_));
    return true;
  }
  Keep(plan, result, position, level, std::get<Analysis>(analysed), mic, run, use);
  return true;
}

void MeasurementRun::Keep(const MeasurementPlan& plan, ChannelResult& result, int position, double level,
                          const Analysis& analysis, std::span<const float> recording, RunResult& run, SweepUse use) {
  const auto flight = [&]() -> std::optional<FlightTime> {
    const std::size_t window =
        std::min(analysis.ir.size(), static_cast<std::size_t>(kFlightWindowSeconds * plan.sampleRate));
    // The response starts well before its peak; all but the last few ms of that is still quiet.
    const double peakAt = analysis.arrival.samples - analysis.irStartSamples;
    const auto quiet = static_cast<std::size_t>(std::max(0.0, peakAt - kFlightBeforePeakSeconds * plan.sampleRate));
    return TimeOfFlight(std::span(analysis.ir).first(window), plan.sampleRate, quiet,
                        ProcessingOf(editor_.engine().Data().Output(result.channel).Eq()));
  };
  const auto keepFlight = [&](const FlightTime& f) {
    result.flightMs = (analysis.irStartSamples + f.samples) * 1000.0 / plan.sampleRate;
    result.flightInverted = f.polarity < 0;
  };
  if (use == SweepUse::Timing) {
    if (const auto f = flight()) keepFlight(*f);
    return;
  }
  if (result.positions.empty()) {
    result.arrivalMs = analysis.arrivalMs;
    result.inverted = analysis.arrival.polarity < 0;
    result.impulse = analysis.ir;
    if (const auto f = flight()) keepFlight(*f);
    result.levelDbfs = level;
    result.peakDbfs = analysis.levels.peakDbfs;
  }
  if (!plan.outDir.empty()) Save(plan, result, position, analysis, recording, run);
  result.positions.push_back(analysis.response);
  result.positionIndex.push_back(position);
  result.positionArrivalMs.push_back(analysis.arrivalMs);
}

bool MeasurementRun::MeasureTrain(const MeasurementPlan& plan, std::span<const TrainSweep> sweeps,
                                  std::span<const std::optional<double>> levels, int position,
                                  const RoutingSnapshot& before, MeasurementHost& host, const audio::CancelFlag& cancel,
                                  RunResult& run) {
  std::vector<SweepParams> params;
  for (const auto& s : sweeps) {
    SweepOptions options = plan.sweep;
    if (s.use == SweepUse::Timing) options.seconds = std::max(plan.sweep.seconds, kTimingSweepSeconds);
    params.push_back(ParamsOf(options, plan.sampleRate, *levels[s.index]));
  }
  const SweepTrain train = MakeSweepTrain(params);
  audio::PartsSpec request;
  request.stream = StreamOf(plan);
  // After the closing reference only the chain's latency and the room the reference is looked for
  // in: the last sweep's decay lies before it.
  request.stream.tailSeconds = chainSeconds_ ? *chainSeconds_ + kClosingReferenceTailSeconds : kUnknownChainTailSeconds;
  for (const auto& part : train.parts) {
    auto& signals = request.parts.emplace_back();
    if (!part.reference.empty()) signals.push_back({plan.referenceOutput, part.reference});
    signals.push_back({plan.outputChannel, part.measurement});
  }
  // The sound of one speaker has left the processor before the next is switched on: what the
  // microphone hears this long after it was played went through the processor before.
  request.holdSeconds = std::max(kTrainGapSeconds, chainSeconds_.value_or(kUnknownChainTailSeconds));

  // A position's share of the progress is one step per channel.
  const auto responses =
      std::count_if(sweeps.begin(), sweeps.end(), [](const TrainSweep& s) { return s.use == SweepUse::Response; });
  bool linkLost = false;
  bool lowPassOpened = false;
  Progress p{run.channels[sweeps[0].index].channel, position, Stage::Sweep, 0, 0, *levels[sweeps[0].index]};
  const double stepShare = 1.0 / totalSteps_;
  const auto rec = audio::PlayInParts(
      audio_, request, cancel,
      [&](std::size_t next) {
        const TrainSweep& s = sweeps[next];
        const int channel = run.channels[s.index].channel;
        p.channel = channel;
        p.levelDbfs = *levels[s.index];
        RouteTo(editor_, RoutesFor(plan, channel, before));
        if (s.use == SweepUse::Timing) {
          editor_.SetLowPassTemporarily(channel, CKTV_OutData::kLowPassHz);
          lowPassOpened = true;
        }
        linkLost = !host.Settle();
        return !linkLost;
      },
      [&](double done, float peak) {
        p.inputPeak = peak;
        p.done = (stepsDone_ + done * static_cast<double>(responses)) * stepShare;
        host.Report(p);
      });
  // The low-passes come back once the timing sweeps are analysed: their flight is read with the
  // filters they were played through.
  const auto putBack = [&] {
    if (!lowPassOpened) return true;
    lowPassOpened = false;
    for (const auto& s : sweeps) {
      const int channel = run.channels[s.index].channel;
      if (s.use == SweepUse::Timing)
        editor_.SetLowPassTemporarily(channel, before.lowPassHz[static_cast<std::size_t>(channel)]);
    }
    return host.Settle();
  };
  if (linkLost || !rec.Ok()) {
    if (!putBack()) linkLost = true;
    if (linkLost) {
      run.linkLost = true;
    } else if (rec.cancelled) {
      run.cancelled = true;
    } else {
      for (const auto& s : sweeps) {
        if (s.use == SweepUse::Response) host.Rejected(run.channels[s.index].channel, position, rec.error);
      }
    }
    return true;
  }
  p.stage = Stage::Analysis;
  host.Report(p);
  AnalysisOptions options = OptionsFor(params.front());
  if (plan.calibration) options.calibration = &*plan.calibration;
  const auto mic = FromPlayStart(rec, 0);
  std::vector<std::size_t> starts;
  for (std::size_t s : rec.partStarts) starts.push_back(s - rec.leadFrames);
  const auto analysed = AnalyseSweepTrain(mic, train, starts, params.front(), options, workspace_);
  for (const auto& a : analysed) {
    const auto* rejection = std::get_if<Rejection>(&a);
    // A hiccup of the audio system is not the car's fault: the train is simply played again.
    if (rejection && rejection->reason == Rejection::Reason::TimingChanged) {
      if (!putBack()) run.linkLost = true;
      return run.linkLost;
    }
  }
  const auto chain = static_cast<std::size_t>(std::llround(chainSeconds_.value_or(0.0) * plan.sampleRate));
  for (std::size_t k = 0; k < sweeps.size(); ++k) {
    auto& r = run.channels[sweeps[k].index];
    const auto heard = PartHeard(mic, starts, k, chain);
    if (const auto* rejection = std::get_if<Rejection>(&analysed[k])) {
      // A timing sweep that fails leaves the time its response's sweep gave.
      if (sweeps[k].use == SweepUse::Timing) continue;
      if (!plan.outDir.empty()) SaveRefused(plan, r, position, heard, run);
      host.Rejected(r.channel, position, rejection->Text(lang_));
      continue;
    }
    // A channel whose response was refused is not timed either.
    if (sweeps[k].use == SweepUse::Timing && r.positions.empty()) continue;
    Keep(plan, r, position, *levels[sweeps[k].index], std::get<Analysis>(analysed[k]), heard, run, sweeps[k].use);
  }
  if (!putBack()) run.linkLost = true;
  return true;
}

void MeasurementRun::Save(const MeasurementPlan& plan, ChannelResult& result, int position, const Analysis& analysis,
                          std::span<const float> recording, RunResult& run) {
  const std::string stem = FileStem(plan, result.channel, position);
  const std::string note = ChannelName(result.channel) + ", position " + std::to_string(position + 1) + ", arrival " +
                           std::to_string(analysis.arrivalMs) + " ms";
  std::optional<std::string> error = WriteRewText(stem + ".txt", analysis.response, note, lang_);
  if (!error) result.files.push_back(stem + ".txt");
  if (!error) error = WriteWav(stem + "-ir.wav", MonoAudio(plan.sampleRate, analysis.ir), SampleFormat::Float32, lang_);
  if (!error) result.files.push_back(stem + "-ir.wav");
  if (!error) {
    error = WriteWav(stem + "-recording.wav", MonoAudio(plan.sampleRate, {recording.begin(), recording.end()}),
                     SampleFormat::Float32, lang_);
  }
  if (!error) result.files.push_back(stem + "-recording.wav");
  if (error && run.error.empty()) run.error = *error;
}

void MeasurementRun::SaveRefused(const MeasurementPlan& plan, ChannelResult& result, int position,
                                 std::span<const float> recording, RunResult& run) {
  const std::string path = FileStem(plan, result.channel, position) + "-refused.wav";
  const auto error =
      WriteWav(path, MonoAudio(plan.sampleRate, {recording.begin(), recording.end()}), SampleFormat::Float32, lang_);
  if (!error) result.files.push_back(path);
  if (error && run.error.empty()) run.error = *error;
}

void MeasurementRun::CheckLevels(const MeasurementPlan& plan, const RoutingSnapshot& before,
                                 std::vector<std::optional<double>>& levels, MeasurementHost& host,
                                 const audio::CancelFlag& cancel, RunResult& run) {
  std::vector<LevelProbe> checks;
  for (std::size_t i = 0; i < run.channels.size(); ++i) {
    const auto& r = run.channels[i];
    if (!MayPlay(r.safety)) continue;
    if (const auto known = plan.knownLevelDbfs[static_cast<std::size_t>(r.channel)]) {
      levels[i] = known;
      continue;
    }
    checks.push_back(StartLevelCheck(plan, i, r));
  }
  // Every channel still looking for its level probes once a round, all in one stream; alone while
  // the chain's latency, which spaces them, is not known yet.
  while (true) {
    std::vector<LevelProbe*> round;
    for (auto& c : checks) {
      if (!c.done) round.push_back(&c);
    }
    if (cancel.Cancelled()) run.cancelled = true;
    if (round.empty() || run.cancelled || run.linkLost) break;
    const auto& first = run.channels[round.front()->index];
    host.Report({first.channel, 0, Stage::Routing, static_cast<double>(stepsDone_) / totalSteps_, 0, 0});
    RouteTo(editor_, RoutesFor(plan, first.channel, before));
    if (!host.Settle()) {
      run.linkLost = true;
      break;
    }
    if (round.size() == 1 || !chainSeconds_) {
      if (!ProbeAlone(plan, *round.front(), first, host, cancel)) run.cancelled = true;
    } else if (!ProbeTogether(plan, round, before, host, cancel, run)) {
      break;
    }
  }
  if (cancel.Cancelled()) run.cancelled = true;
  if (run.cancelled || run.linkLost) return;
  for (const auto& c : checks) {
    auto& r = run.channels[c.index];
    if (c.refused.empty()) {
      levels[c.index] = c.level;
      continue;
    }
    r.refused = c.refused;
    host.Rejected(r.channel, 0, c.refused);
  }
}

void MeasurementRun::SweepPosition(const MeasurementPlan& plan, std::span<const std::size_t> order,
                                   std::span<const std::optional<double>> levels, int position,
                                   const RoutingSnapshot& before, MeasurementHost& host,
                                   const audio::CancelFlag& cancel, RunResult& run) {
  const auto routeTo = [&](std::size_t i) {
    if (cancel.Cancelled()) run.cancelled = true;
    if (run.cancelled || run.linkLost) return false;
    const int channel = run.channels[i].channel;
    host.Report({channel, position, Stage::Routing, static_cast<double>(stepsDone_) / totalSteps_, 0, 0});
    RouteTo(editor_, RoutesFor(plan, channel, before));
    run.linkLost = !host.Settle();
    return !run.linkLost;
  };
  const auto timedOpen = [&](std::size_t i) {
    const auto& r = run.channels[i];
    return position == 0 && TimedWithLowPassOpen(r.safety, before.lowPassHz[static_cast<std::size_t>(r.channel)]);
  };
  // With a reference speaker every channel of the position shares one stream, timed by one
  // reference, and so do the timing sweeps: one reference times them all alike.
  if (plan.referenceChannel && order.size() > 1) {
    std::vector<TrainSweep> sweeps;
    for (std::size_t i : order) sweeps.push_back({i, SweepUse::Response});
    for (std::size_t i : order) {
      if (timedOpen(i)) sweeps.push_back({i, SweepUse::Timing});
    }
    for (int attempt = 1; attempt <= kSweepAttempts && routeTo(order.front()); ++attempt) {
      if (MeasureTrain(plan, sweeps, levels, position, before, host, cancel, run)) return;
    }
    if (run.cancelled || run.linkLost) return;
    // An audio system that keeps changing its latency within a position's long stream (a machine
    // that holds programs up now and then): shorter streams, a channel each, stand a better chance.
  }
  for (std::size_t i : order) {
    auto& r = run.channels[i];
    if (!routeTo(i)) return;
    for (int attempt = 1; !Measure(plan, r, position, *levels[i], host, cancel, run, attempt == kSweepAttempts);
         ++attempt) {
    }
    const int lowPassHz = before.lowPassHz[static_cast<std::size_t>(r.channel)];
    if (!r.positions.empty() && !run.cancelled && timedOpen(i) &&
        !TimeWithLowPassOpen(plan, r, lowPassHz, *levels[i], host, cancel, run)) {
      run.linkLost = true;
      return;
    }
    ++stepsDone_;
  }
}

RunResult MeasurementRun::Run(const MeasurementPlan& plan, MeasurementHost& host, const audio::CancelFlag& cancel) {
  RunResult run;
  run.channels = Check(plan, &run.error);
  if (!run.error.empty()) return run;
  const auto before = TakeRouting(editor_.engine());
  // The record is on disk before anything changes, or nothing changes.
  if (!guard_.Begin(before, &run.error)) return run;

  totalSteps_ = static_cast<int>(plan.channels.size()) * plan.positions;
  stepsDone_ = 0;
  std::vector<std::optional<double>> levels(run.channels.size());
  for (int pos = 0; pos < plan.positions && !run.cancelled && !run.linkLost; ++pos) {
    if (pos > 0 && !host.MoveMicrophone(pos, plan.positions)) {
      run.cancelled = true;
      break;
    }
    // The level found at the first position holds for the others: the microphone only moves a
    // little around the head.
    if (pos == 0) CheckLevels(plan, before, levels, host, cancel, run);
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < run.channels.size(); ++i) {
      if (MayPlay(run.channels[i].safety) && levels[i]) order.push_back(i);
    }
    if (!run.cancelled && !run.linkLost) SweepPosition(plan, order, levels, pos, before, host, cancel, run);
    stepsDone_ = (pos + 1) * static_cast<int>(run.channels.size());
  }

  host.Report({0, 0, Stage::Restoring, 1, 0, 0});
  RestoreRouting(editor_, before);
  run.restored = !run.linkLost && host.Settle();
  if (run.restored) {
    guard_.End();
  } else {
    run.linkLost = true;
  }

  for (auto& r : run.channels) {
    if (!r.refused.empty()) continue;
    if (r.positions.empty()) {
      if (!run.cancelled && !run.linkLost) {
        r.refused = lang_ == Language::Chinese ? "所有录音均被拒绝" : "every recording was refused";
      }
      continue;
    }
    r.response = ToMeasurement(r.positions.size() == 1 ? r.positions.front() : PowerAverage(r.positions));
  }
  return run;
}

void HandOver(const RunResult& result, measure::ChannelMeasurements& held) {
  for (const auto& r : result.channels) {
    if (!r.Measured()) continue;
    const std::string path = r.files.empty() ? std::string() : r.files.front();
    held.Set(r.channel, r.response, r.keptResponse, path, r.passLoHz, r.passHiHz);
  }
}

}  // namespace zelto::acoustics
