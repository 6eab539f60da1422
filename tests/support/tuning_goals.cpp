#include "support/tuning_goals.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <set>
#include <span>

#include "core/change_tracking.h"
#include "model/out_data.h"
#include "core/encodings.h"
#include "sim/twin/processor_model.h"

namespace zelto::testing {

namespace {

using Complex = std::complex<double>;
using Spectrum = std::vector<Complex>;

// 1.4 s at 48 kHz: the lowest crossovers and the car's 16384-sample responses have died away long
// before, so the circular transform adds nothing of its own; bins 0.7 Hz apart keep a 1/6-octave
// average at 40 Hz to several bins.
constexpr std::size_t kFrames = 65536;
constexpr std::size_t kBlock = 4096;

double Db(double power) { return 10 * std::log10(std::max(power, 1e-30)); }

Complex SectionAt(const BiquadSection& q, double hz, int rate) {
  const Complex z1 = std::polar(1.0, -2 * std::numbers::pi * hz / rate);
  const Complex z2 = z1 * z1;
  return (q.b0 + q.b1 * z1 + q.b2 * z2) / (1.0 + q.a1 * z1 + q.a2 * z2);
}

/// The response of the channel's active sections in slots [first, last) at `hz`.
double SlotsDb(const twin::ChannelSettings& c, std::size_t first, std::size_t last, double hz) {
  Complex h = 1.0;
  for (std::size_t k = first; k < last; ++k)
    if (c.active[k]) h *= SectionAt(c.slot[k], hz, twin::kProcessorRate);
  return Db(std::norm(h));
}

constexpr std::size_t kCrossoverFirst = twin::kBandSlots;
constexpr std::size_t kCrossoverLast = twin::kSlots;

enum class Side { Left, Right, Both };

// The car's middle, from where its speakers sit: a speaker more than this beside it plays one side.
constexpr double kCentredMetres = 0.2;

std::string Fixed(double v, int decimals) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

}  // namespace

// FFTW plans and buffers, and the car's responses as spectra.
struct TuningJudge::Spectra {
  Spectra() {
    in = static_cast<double*>(fftw_malloc(sizeof(double) * kFrames));
    out = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * (kFrames / 2 + 1)));
    plan = fftw_plan_dft_r2c_1d(static_cast<int>(kFrames), in, out, FFTW_ESTIMATE);
  }
  ~Spectra() {
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
  }
  template <class T>
  Spectrum Of(std::span<const T> x) {
    std::fill(in, in + kFrames, 0.0);
    std::copy_n(x.begin(), std::min(x.size(), kFrames), in);
    fftw_execute(plan);
    Spectrum s(kFrames / 2 + 1);
    for (std::size_t k = 0; k < s.size(); ++k) s[k] = {out[k][0], out[k][1]};
    return s;
  }

  double* in = nullptr;
  fftw_complex* out = nullptr;
  fftw_plan plan = nullptr;
  // By tuned channel, then position; empty where the car has no speaker on the output.
  std::vector<std::vector<Spectrum>> car;
};

TuningJudge::TuningJudge(twin::CarModel model, const twin::Car& car, std::vector<int> channels, TargetPoints target)
    : model_(std::move(model)),
      rate_(car.sampleRate),
      channels_(std::move(channels)),
      car_(std::make_unique<Spectra>()) {
  for (double hz = kJudgeLoHz; hz <= kJudgeHiHz * 1.0001; hz *= std::exp2(1.0 / kJudgeGridPerOctave))
    grid_.push_back(hz);
  std::sort(target.begin(), target.end());
  for (double hz : grid_) {
    double db = 0;
    if (!target.empty()) {
      if (hz <= target.front().first) {
        db = target.front().second;
      } else if (hz >= target.back().first) {
        db = target.back().second;
      } else {
        const auto hi = std::upper_bound(target.begin(), target.end(), std::pair(hz, -1e300));
        const auto lo = hi - 1;
        const double t = std::log(hz / lo->first) / std::log(hi->first / lo->first);
        db = lo->second + t * (hi->second - lo->second);
      }
    }
    target_.push_back(db);
  }
  const double binHz = static_cast<double>(rate_) / kFrames;
  for (double hz : grid_) {
    const double half = std::exp2(kJudgeSmoothingOctaves / 2);
    auto first = static_cast<std::size_t>(std::ceil(hz / half / binHz));
    auto last = static_cast<std::size_t>(std::floor(hz * half / binHz));
    if (last < first) first = last = static_cast<std::size_t>(std::lround(hz / binHz));
    smoothing_.emplace_back(first, std::min(last, kFrames / 2));
  }
  for (int ch : channels_) {
    std::vector<Spectrum> positions;
    if (const twin::CarSpeaker* s = car.SpeakerOn(ch + 1))
      for (const auto& ir : s->ir) positions.push_back(car_->Of(std::span<const float>(ir)));
    car_->car.push_back(std::move(positions));
  }
}

TuningJudge::~TuningJudge() = default;

std::vector<double> TuningJudge::SmoothedDb(const std::vector<double>& binPower) const {
  std::vector<double> db;
  db.reserve(grid_.size());
  for (const auto& [first, last] : smoothing_) {
    double sum = 0;
    for (std::size_t k = first; k <= last; ++k) sum += binPower[k];
    db.push_back(Db(sum / static_cast<double>(last - first + 1)));
  }
  return db;
}

Deviation TuningJudge::Compare(const std::vector<double>& db) const {
  Deviation d;
  for (std::size_t i = 0; i < db.size(); ++i) d.offsetDb += db[i] - target_[i];
  d.offsetDb /= static_cast<double>(db.size());
  for (std::size_t i = 0; i < db.size(); ++i) d.rms += std::pow(db[i] - target_[i] - d.offsetDb, 2);
  d.rms = std::sqrt(d.rms / static_cast<double>(db.size()));
  return d;
}

TuningGoals TuningJudge::Judge(const DeviceImage& memory) const {
  TuningGoals g;
  twin::SettingsReader reader;
  const twin::ProcessorSettings settings = reader.Read(memory);

  // The processor's impulse response per output, one mono signal on both inputs.
  twin::ProcessorModel processor(rate_, kBlock);
  processor.SetSettings(settings);
  std::vector<double> in(kFrames, 0.0);
  in[0] = 1.0;
  std::array<std::vector<double>, kOutputChannels> out;
  for (auto& o : out) o.assign(kFrames, 0.0);
  for (std::size_t at = 0; at < kFrames; at += kBlock) {
    std::array<std::span<double>, kOutputChannels> block;
    for (std::size_t c = 0; c < kOutputChannels; ++c) block[c] = std::span(out[c]).subspan(at, kBlock);
    const auto x = std::span<const double>(in).subspan(at, kBlock);
    processor.Process(x, x, block);
  }

  // The phase switch and gain as the processor holds them (a muted channel's gain carries no sign).
  DeviceImage scratch{};
  ChangeTracking tracking(false);
  KTV_OutRoute route(scratch, tracking);

  const std::size_t positions = model_.microphones.size();
  const std::size_t bins = kFrames / 2 + 1;
  std::vector<Spectrum> coherent(positions, Spectrum(bins));
  std::vector<std::vector<double>> power(positions, std::vector<double>(bins, 0.0));
  double minX = 1e9, maxX = -1e9;
  for (const auto& s : model_.speakers) {
    minX = std::min(minX, s.place.x);
    maxX = std::max(maxX, s.place.x);
  }
  const double middle = (minX + maxX) / 2;
  std::vector<Side> sides;
  std::vector<const twin::ModelSpeaker*> speakers;

  for (std::size_t i = 0; i < channels_.size(); ++i) {
    const int ch = channels_[i];
    const auto it = std::find_if(model_.speakers.begin(), model_.speakers.end(),
                                 [&](const twin::ModelSpeaker& s) { return s.output == ch + 1; });
    if (it == model_.speakers.end() || car_->car[i].size() != positions) continue;
    const twin::ModelSpeaker& s = *it;
    const twin::ChannelSettings& cs = settings.channel[static_cast<std::size_t>(ch)];
    CKTV_OutData& o = route[ch];
    o.Unpack(memory.Block(0, BlockType::Output, ch));

    JudgedChannel j;
    j.channel = ch;
    j.name = s.name;
    const auto& head = model_.microphones.front().place;
    const double metres = std::hypot(s.place.x - head.x, s.place.y - head.y, s.place.z - head.z);
    j.delayCode = cs.delayCode;
    j.arrivalMs = metres / twin::kSpeedOfSound * 1000 + s.lateMs + cs.delayCode * 1000.0 / twin::kDelayCodeRate;
    j.inverted = o.Phase() != 0;
    j.reversed = s.reversed;
    j.gainCode = o.GainCode();

    const Spectrum processed = car_->Of(std::span<const double>(out[static_cast<std::size_t>(ch)]));
    std::vector<double> averaged(bins, 0.0);
    for (std::size_t p = 0; p < positions; ++p) {
      const Spectrum& room = car_->car[i][p];
      for (std::size_t k = 0; k < bins; ++k) {
        const Complex h = processed[k] * room[k];
        coherent[p][k] += h;
        power[p][k] += std::norm(h);
        averaged[k] += std::norm(h) / static_cast<double>(positions);
      }
    }
    const auto levelDb = SmoothedDb(averaged);
    std::vector<double> crossoverDb;
    for (double hz : grid_) crossoverDb.push_back(SlotsDb(cs, kCrossoverFirst, kCrossoverLast, hz));
    // A crossover passes its band at unity: its pass band is where it is within 3 dB of that (the
    // top of a narrow band between a 20 Hz high-pass and a low-pass never reaches it).
    const double top = 0.0;
    double sum = 0;
    int count = 0;
    j.bandLoHz = 0;
    for (std::size_t k = 0; k < grid_.size(); ++k) {
      if (crossoverDb[k] < top - kPassBandDropDb) continue;
      if (count == 0) j.bandLoHz = grid_[k];
      j.bandHiHz = grid_[k];
      sum += levelDb[k] - target_[k];
      ++count;
    }
    j.levelDb = count > 0 ? sum / count : -300;
    g.channels.push_back(j);
    speakers.push_back(&s);
    sides.push_back(s.place.x < middle - kCentredMetres   ? Side::Left
                    : s.place.x > middle + kCentredMetres ? Side::Right
                                                          : Side::Both);
  }
  if (g.channels.empty()) return g;

  double aLo = 1e9, aHi = -1e9, lLo = 1e9, lHi = -1e9, fLo = 1e9, fHi = -1e9;
  for (std::size_t i = 0; i < g.channels.size(); ++i) {
    const auto& j = g.channels[i];
    if (speakers[i]->kind != twin::DriverKind::Subwoofer) {
      fLo = std::min(fLo, j.arrivalMs);
      fHi = std::max(fHi, j.arrivalMs);
    }
    aLo = std::min(aLo, j.arrivalMs);
    aHi = std::max(aHi, j.arrivalMs);
    lLo = std::min(lLo, j.levelDb);
    lHi = std::max(lHi, j.levelDb);
    g.polarityRight = g.polarityRight && j.PolarityRight();
  }
  g.arrivalSpreadMs = aHi - aLo;
  g.arrivalSpreadWithoutSubwoofersMs = fHi >= fLo ? fHi - fLo : 0;
  g.levelSpreadDb = lHi - lLo;

  // Left against right of one kind: each left speaker with the right one of its kind nearest to its
  // mirror place.
  std::set<std::pair<int, int>> paired;
  const auto add = [&](std::size_t a, std::size_t b, bool leftRight) {
    const int ca = g.channels[a].channel, cb = g.channels[b].channel;
    if (!paired.insert({std::min(ca, cb), std::max(ca, cb)}).second) return;
    g.levelDifferences.push_back({ca, cb, g.channels[a].levelDb - g.channels[b].levelDb, leftRight});
  };
  for (std::size_t a = 0; a < speakers.size(); ++a) {
    if (sides[a] != Side::Left) continue;
    std::size_t best = speakers.size();
    for (std::size_t b = 0; b < speakers.size(); ++b) {
      if (sides[b] != Side::Right || speakers[b]->kind != speakers[a]->kind) continue;
      if (best == speakers.size() || std::abs(speakers[b]->place.y - speakers[a]->place.y) <
                                         std::abs(speakers[best]->place.y - speakers[a]->place.y))
        best = b;
    }
    if (best < speakers.size()) add(a, best, true);
  }
  // The drivers of one side against each other; a centred speaker plays on both.
  for (const Side side : {Side::Left, Side::Right})
    for (std::size_t a = 0; a < speakers.size(); ++a)
      for (std::size_t b = a + 1; b < speakers.size(); ++b)
        if ((sides[a] == side || sides[a] == Side::Both) && (sides[b] == side || sides[b] == Side::Both))
          add(a, b, false);
  for (const auto& d : g.levelDifferences)
    g.largestLevelDifferenceDb = std::max(g.largestLevelDifferenceDb, std::abs(d.db));

  std::vector<double> coherentMean(bins, 0.0), powerMean(bins, 0.0);
  for (std::size_t p = 0; p < positions; ++p) {
    std::vector<double> c(bins);
    for (std::size_t k = 0; k < bins; ++k) {
      c[k] = std::norm(coherent[p][k]);
      coherentMean[k] += c[k] / static_cast<double>(positions);
      powerMean[k] += power[p][k] / static_cast<double>(positions);
    }
    g.coherent.perPosition.push_back(Compare(SmoothedDb(c)));
    g.power.perPosition.push_back(Compare(SmoothedDb(power[p])));
  }
  g.coherent.averaged = Compare(SmoothedDb(coherentMean));
  g.power.averaged = Compare(SmoothedDb(powerMean));
  return g;
}

double TuningJudge::LargestEqLiftDb(const DeviceImage& memory, int channel, double loHz, double hiHz) const {
  twin::SettingsReader reader;
  const auto settings = reader.Read(memory);
  const auto& c = settings.channel[static_cast<std::size_t>(channel)];
  double most = -1e9;
  for (double hz = loHz; hz <= hiHz * 1.0001; hz *= std::exp2(1.0 / 96))
    most = std::max(most, SlotsDb(c, 0, twin::kBandSlots, hz));
  return most;
}

std::string GoalsTable(const TuningGoals& before, const TuningGoals& after, const std::vector<std::string>& positions) {
  std::string t;
  const auto row = [&](const std::string& what, const std::string& b, const std::string& a, const std::string& goal) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "  %-44s %10s %10s   %s\n", what.c_str(), b.c_str(), a.c_str(), goal.c_str());
    t += buf;
  };
  const auto wrong = [](const TuningGoals& g) {
    std::string w;
    for (const auto& j : g.channels)
      if (!j.PolarityRight()) w += (w.empty() ? "ch" : ",ch") + std::to_string(j.channel + 1);
    return w.empty() ? std::string("right") : "wrong " + w;
  };
  row("", "before", "after", "goal");
  row("arrival spread at the centre (ms)", Fixed(before.arrivalSpreadMs, 3), Fixed(after.arrivalSpreadMs, 3),
      "<= " + Fixed(kGoalArrivalSpreadMs, 2));
  row("  without the subwoofers", Fixed(before.arrivalSpreadWithoutSubwoofersMs, 3),
      Fixed(after.arrivalSpreadWithoutSubwoofersMs, 3), "");
  row("polarity", wrong(before), wrong(after), "right");
  row("largest level difference (dB)", Fixed(before.largestLevelDifferenceDb, 2),
      Fixed(after.largestLevelDifferenceDb, 2), "<= " + Fixed(kGoalLevelDifferenceDb, 1));
  for (std::size_t i = 0; i < after.levelDifferences.size() && i < before.levelDifferences.size(); ++i) {
    const auto& d = after.levelDifferences[i];
    row("  ch" + std::to_string(d.a + 1) + " - ch" + std::to_string(d.b + 1) + (d.leftRight ? " (left/right)" : ""),
        Fixed(before.levelDifferences[i].db, 2), Fixed(d.db, 2), "");
  }
  row("level spread, all channels (dB)", Fixed(before.levelSpreadDb, 2), Fixed(after.levelSpreadDb, 2), "");
  row("summed coherent, positions' average (dB RMS)", Fixed(before.coherent.averaged.rms, 2),
      Fixed(after.coherent.averaged.rms, 2), "<= " + Fixed(kGoalSummedRmsDb, 1));
  row("summed in power, positions' average (dB RMS)", Fixed(before.power.averaged.rms, 2),
      Fixed(after.power.averaged.rms, 2), "");
  for (std::size_t p = 0; p < after.coherent.perPosition.size() && p < before.coherent.perPosition.size(); ++p) {
    const std::string name = p < positions.size() ? positions[p] : std::to_string(p + 1);
    const double b = before.coherent.perPosition[p].rms, a = after.coherent.perPosition[p].rms;
    row("  coherent at " + name, Fixed(b, 2), Fixed(a, 2),
        a > b + kGoalWorseAtPositionDb ? "WORSE by " + Fixed(a - b, 2) : "");
    row("  in power at " + name, Fixed(before.power.perPosition[p].rms, 2), Fixed(after.power.perPosition[p].rms, 2),
        "");
  }
  t += "  channel                       arrival ms   delay ms  phase  gain dB   level dB   pass band Hz\n";
  for (std::size_t i = 0; i < after.channels.size(); ++i) {
    const auto& j = after.channels[i];
    const JudgedChannel* b = i < before.channels.size() ? &before.channels[i] : nullptr;
    char buf[240];
    std::snprintf(buf, sizeof buf, "  ch%d %-24s %6s>%-6s %9s %6s %8s %6s>%-6s %6.0f-%-6.0f%s\n", j.channel + 1,
                  j.name.substr(0, 24).c_str(), b ? Fixed(b->arrivalMs, 3).c_str() : "", Fixed(j.arrivalMs, 3).c_str(),
                  Fixed(j.delayCode * 1000.0 / twin::kDelayCodeRate, 3).c_str(), j.inverted ? "inv" : "norm",
                  std::to_string(OutputGainDbFromCode(j.gainCode)).c_str(), b ? Fixed(b->levelDb, 2).c_str() : "",
                  Fixed(j.levelDb, 2).c_str(), j.bandLoHz, j.bandHiHz, j.reversed ? "  (wired reversed)" : "");
    t += buf;
  }
  return t;
}

}  // namespace zelto::testing
