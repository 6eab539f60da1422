#include "acoustics/auto_tune_run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>

#include "acoustics/response.h"
#include "acoustics/system_pass.h"
#include "edit/editor.h"
#include "link/engine.h"
#include "model/ktv_data.h"

namespace zelto::acoustics {

namespace {

std::string Fixed(double v, int decimals) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

SummedFigures Summed(const RunResult& run, const measure::Target& target) {
  SummedFigures f;
  std::vector<SummedChannel> channels;
  int count = 0;
  for (const auto& ch : run.channels) {
    for (int p : ch.positionIndex) count = std::max(count, p + 1);
    if (!ch.Measured()) continue;
    SummedChannel c;
    c.positions = ch.positions;
    c.positionIndex = ch.positionIndex;
    c.arrivalMs = ch.positionArrivalMs;
    channels.push_back(std::move(c));
  }
  // A position where a measured channel's recording was refused has no sum: it would lack that
  // channel's sound.
  const std::vector<double> hz = SumFrequencies();
  const PositionSums sums = PredictedSums(channels, hz);
  if (sums.power.empty()) return f;
  const auto range = measure::RangeOf(kLevelLoHz, kLevelHiHz);
  const auto figure = [&](const std::vector<double>& power, measure::Measurement* compared = nullptr) {
    measure::Measurement m;
    for (std::size_t k = 0; k < hz.size(); ++k) {
      if (!(power[k] > 0)) continue;
      m.hz.push_back(hz[k]);
      m.db.push_back(10 * std::log10(power[k]));
    }
    if (m.size() < measure::kMinPoints) return measure::Deviation{};
    const auto smoothed = measure::Smooth(m, measure::kReportSmoothing);
    if (compared) *compared = smoothed;
    return measure::Compare(measure::OnGrid(smoothed), target, range, true);
  };
  std::vector<double> mean(hz.size(), 0.0);
  for (int p = 0; p < count; ++p) {
    const auto at = std::find(sums.positions.begin(), sums.positions.end(), p);
    if (at == sums.positions.end()) {
      f.perPositionRms.push_back(std::numeric_limits<double>::quiet_NaN());
      continue;
    }
    const auto& power = sums.power[static_cast<std::size_t>(at - sums.positions.begin())];
    f.perPositionRms.push_back(figure(power).rms);
    for (std::size_t k = 0; k < hz.size(); ++k) mean[k] += power[k] / static_cast<double>(sums.power.size());
  }
  f.averaged = figure(mean, &f.curve);
  return f;
}

constexpr double kReportedNullDb = 6.0;

std::vector<std::string> NotFixed(const Tuning& tuning, double maxBoostDb, Language lang) {
  const bool zh = lang == Language::Chinese;
  std::vector<std::string> lines;
  for (const auto& t : tuning.channels) {
    const std::string name = "ch" + std::to_string(t.channel + 1);
    for (const auto& h : t.boostLimited) {
      const std::string where = Fixed(h.loHz, 0) + (h.hiHz > h.loHz ? "-" + Fixed(h.hiHz, 0) : "") + " Hz";
      lines.push_back(zh ? name + " " + where + "：低于目标（声学零点或提升上限 " + Fixed(maxBoostDb, 1) +
                               " dB），未提升"
                         : name + " " + where + ": below the target (a null or the " + Fixed(maxBoostDb, 1) +
                               " dB boost limit), not boosted");
    }
    for (const auto& d : t.nulls) {
      // A shallow dip the EQ left is not worth an installer's attention; a null is.
      if (d.depthDb < kReportedNullDb) continue;
      const std::string where = Fixed(d.hz, 0) + " Hz";
      const std::string depth = Fixed(d.depthDb, 1) + " dB";
      lines.push_back(zh ? name + " " + where + "：" + (d.atListener ? "听音位置的" : "") + "声学零点（深 " + depth +
                               "），未提升"
                         : name + " " + where + ": a null" + (d.atListener ? " where the listener sits" : "") + " (" +
                               depth + " deep), not boosted");
    }
    if (t.delayLimited)
      lines.push_back(name + (zh ? "：所需延时超过处理器的最大值" : ": needs more delay than the processor has"));
  }
  return lines;
}

bool Stopped(const RunResult& r, AutoTuneReport& report) {
  report.cancelled = report.cancelled || r.cancelled;
  report.linkLost = report.linkLost || r.linkLost;
  if (report.error.empty()) report.error = r.error;
  return r.cancelled || r.linkLost || (!r.error.empty() && r.channels.empty());
}

}  // namespace

TuneFigures FiguresOf(const RunResult& run, const measure::Target& target) {
  TuneFigures f;
  double aLo = 1e9, aHi = -1e9, lLo = 1e9, lHi = -1e9;
  for (const auto& ch : run.channels) {
    if (!ch.Measured()) continue;
    const double arrival = ch.flightMs.value_or(ch.arrivalMs);
    f.arrivalsMs.emplace_back(ch.channel, arrival);
    aLo = std::min(aLo, arrival);
    aHi = std::max(aHi, arrival);
    const double level = PassBandLevel(ch.response, target, ch.levelLoHz, ch.levelHiHz);
    lLo = std::min(lLo, level);
    lHi = std::max(lHi, level);
  }
  if (aHi >= aLo) f.arrivalSpreadMs = aHi - aLo;
  if (lHi >= lLo) f.levelSpreadDb = lHi - lLo;
  f.summed = Summed(run, target);
  return f;
}

AutoTuneReport AutoTuneRun::Run(const MeasurementPlan& plan, const TuneOptions& options, MeasurementHost& host,
                                const audio::CancelFlag& cancel) {
  const bool zh = lang_ == Language::Chinese;
  AutoTuneReport report;
  // Each pass keeps its files apart, so the tuning's effect can be seen file by file.
  MeasurementPlan pass = plan;
  if (!plan.outDir.empty()) pass.outDir = (std::filesystem::path(plan.outDir) / "before").string();
  report.before = measurement_.Run(pass, host, cancel);
  if (Stopped(report.before, report)) return report;
  report.figuresBefore = FiguresOf(report.before, options.target);

  std::vector<TuneChannel> measured;
  editor_.engine().Data().Edit([&](CKTV_Data& d) { measured = TuneChannelsOf(report.before, d); });
  if (measured.empty()) {
    report.error = zh ? "没有测量到任何声道" : "no channel could be measured";
    return report;
  }
  report.tuning = ComputeTuning(measured, options);
  report.notFixed = NotFixed(report.tuning, options.maxBoostDb, lang_);
  ApplyTuning(editor_, report.tuning);
  if (!host.Settle()) {
    report.linkLost = !editor_.engine().Connected();
    report.error = zh ? "处理器未接收新的设置" : "the processor did not take the new settings";
    return report;
  }
  report.tuned = true;

  // The verifying pass plays no level check: each channel's sweep keeps the level the microphone
  // heard it at (louder by what the tuning cut it, softer by what it lifts it), less the most any
  // band of its EQ lifts, within the plan's highest.
  for (const auto& r : report.before.channels) {
    if (!r.Measured()) continue;
    double change = 0;
    const auto t = std::find_if(report.tuning.channels.begin(), report.tuning.channels.end(),
                                [&](const ChannelTuning& c) { return c.channel == r.channel; });
    if (t != report.tuning.channels.end()) {
      double boost = 0;
      for (const auto& b : t->bands) boost = std::max(boost, b.GainDb());
      change = t->levelAfterDb - t->levelBeforeDb + boost;
    }
    pass.knownLevelDbfs[static_cast<std::size_t>(r.channel)] = std::min(r.levelDbfs - change, plan.sweep.maxLevelDbfs);
  }
  // The verifying pass starts where the first did.
  if (plan.positions > 1 && !host.MoveMicrophone(0, plan.positions)) {
    report.cancelled = true;
    return report;
  }
  if (!plan.outDir.empty()) pass.outDir = (std::filesystem::path(plan.outDir) / "after").string();
  report.after = measurement_.Run(pass, host, cancel);
  if (Stopped(report.after, report)) return report;
  if (std::none_of(report.after.channels.begin(), report.after.channels.end(),
                   [](const auto& r) { return r.Measured(); })) {
    report.error = zh ? "调音已发送，但再次测量时没有任何声道被测到，无法验证"
                      : "the tuning was sent, but no channel could be measured again to verify it";
    return report;
  }
  report.figuresAfter = FiguresOf(report.after, options.target);
  report.verified = true;
  return report;
}

}  // namespace zelto::acoustics
