#include "acoustics/measurement_routing.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/bytes.h"
#include "core/command_queue.h"
#include "core/frame.h"
#include "core/protocol.h"
#include "core/send_data.h"
#include "edit/editor.h"
#include "link/engine.h"
#include "model/ktv_data.h"

namespace zelto::acoustics {

namespace {

constexpr std::array<std::uint8_t, 4> kMagic = {'Z', 'R', 'U', 'N'};
// Version 1 had no low-pass frequencies: its records are still put back after an update.
constexpr std::uint8_t kFirstVersion = 1;
constexpr std::uint8_t kVersion = 2;
constexpr std::size_t kFirstBodySize = kOutputChannels * (1 + kMixSources);
constexpr std::size_t kBodySize = kFirstBodySize + kOutputChannels * 2;
constexpr std::size_t FileSize(std::size_t body) { return kMagic.size() + 1 + body + 4; }
// A share is a percentage; anything larger is not ours.
constexpr std::uint8_t kMaxShare = 100;

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

RoutingSnapshot TakeRouting(Engine& engine) {
  return engine.Data().Edit([](CKTV_Data& d) {
    RoutingSnapshot s;
    for (int ch = 0; ch < kOutputChannels; ++ch) {
      const auto i = static_cast<std::size_t>(ch);
      s.soundOn[i] = d.Output(ch).OutputSwitch();
      s.mix[i] = d.Output(ch).InputMix();
      s.lowPassHz[i] = d.Output(ch).Eq().LowPass().frequency();
    }
    return s;
  });
}

void RouteTo(Editor& editor, std::span<const Route> routes) {
  for (int ch = 0; ch < kOutputChannels; ++ch) {
    std::array<int, kMixSources> feeds{};
    bool sounds = false;
    for (const auto& r : routes) {
      if (r.channel != ch || r.source < 0 || r.source >= kMixSources) continue;
      feeds[static_cast<std::size_t>(r.source)] = std::clamp(r.percent, 0, 100);
      sounds = true;
    }
    if (!sounds) {
      editor.SetSoundOnTemporarily(ch, false);
      continue;
    }
    for (int src = 0; src < kMixSources; ++src) {
      editor.SetMixShareTemporarily(ch, src, feeds[static_cast<std::size_t>(src)]);
    }
    editor.SetSoundOnTemporarily(ch, true);
  }
}

std::optional<int> SoleShare(const std::array<std::uint8_t, kMixSources>& mix) {
  int fed = 0;
  int share = 100;
  for (std::uint8_t m : mix) {
    if (m == 0) continue;
    ++fed;
    share = std::min<int>(m, 100);
  }
  if (fed != 1) return std::nullopt;
  return share;
}

void RestoreRouting(Editor& editor, const RoutingSnapshot& before) {
  for (int ch = 0; ch < kOutputChannels; ++ch) {
    const auto i = static_cast<std::size_t>(ch);
    for (int src = 0; src < kMixSources; ++src) {
      editor.SetMixShareTemporarily(ch, src, before.mix[i][static_cast<std::size_t>(src)]);
    }
    if (before.lowPassHz[i] > 0) editor.SetLowPassTemporarily(ch, before.lowPassHz[i]);
    editor.SetSoundOnTemporarily(ch, before.soundOn[i]);
  }
}

std::vector<std::uint8_t> RoutingBytes(const RoutingSnapshot& s) {
  std::vector<std::uint8_t> out(kMagic.begin(), kMagic.end());
  out.push_back(kVersion);
  for (int ch = 0; ch < kOutputChannels; ++ch) {
    const auto i = static_cast<std::size_t>(ch);
    out.push_back(s.soundOn[i] ? 1 : 0);
    out.insert(out.end(), s.mix[i].begin(), s.mix[i].end());
  }
  for (int hz : s.lowPassHz) {
    out.resize(out.size() + 2);
    PutU16(std::span(out).last(2), 0, static_cast<std::uint16_t>(std::clamp(hz, 0, 0xffff)));
  }
  PutU32(out, recovery::Crc32(out));
  return out;
}

std::optional<RoutingSnapshot> RoutingFromBytes(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kMagic.size() + 1 || !std::equal(kMagic.begin(), kMagic.end(), bytes.begin())) {
    return std::nullopt;
  }
  const std::uint8_t version = bytes[kMagic.size()];
  if ((version != kVersion || bytes.size() != FileSize(kBodySize)) &&
      (version != kFirstVersion || bytes.size() != FileSize(kFirstBodySize))) {
    return std::nullopt;
  }
  const auto body = bytes.first(bytes.size() - 4);
  std::uint32_t crc = 0;
  for (int i = 0; i < 4; ++i)
    crc |= static_cast<std::uint32_t>(bytes[body.size() + static_cast<std::size_t>(i)]) << (8 * i);
  if (crc != recovery::Crc32(body)) return std::nullopt;
  RoutingSnapshot s;
  std::size_t at = kMagic.size() + 1;
  for (int ch = 0; ch < kOutputChannels; ++ch) {
    const auto i = static_cast<std::size_t>(ch);
    if (bytes[at] > 1) return std::nullopt;
    s.soundOn[i] = bytes[at++] != 0;
    for (auto& share : s.mix[i]) {
      if (bytes[at] > kMaxShare) return std::nullopt;
      share = bytes[at++];
    }
  }
  if (version == kFirstVersion) return s;
  for (int& hz : s.lowPassHz) {
    hz = GetU16(bytes, at);
    at += 2;
    if (hz != 0 && (hz < CKTV_OutData::kHighPassHz || hz > CKTV_OutData::kLowPassHz)) return std::nullopt;
  }
  return s;
}

bool MeasurementGuard::Begin(const RoutingSnapshot& before, std::string* error) {
  namespace fs = std::filesystem;
  const fs::path path(path_);
  std::error_code ec;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  // Written beside itself and renamed, so a crash while writing never leaves half a record.
  const fs::path temp = path.string() + ".tmp";
  const auto bytes = RoutingBytes(before);
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      if (error) *error = "cannot write " + temp.string();
      return false;
    }
  }
  fs::rename(temp, path, ec);
  if (ec) {
    if (error) *error = "cannot write " + path.string() + ": " + ec.message();
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

void MeasurementGuard::End() {
  std::error_code ec;
  std::filesystem::remove(path_, ec);
}

std::optional<RoutingSnapshot> MeasurementGuard::Pending() const {
  std::ifstream in(path_, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  char c;
  while (bytes.size() <= FileSize(kBodySize) && in.get(c)) bytes.push_back(static_cast<std::uint8_t>(c));
  return RoutingFromBytes(bytes);
}

std::vector<std::uint8_t> MeasurementGuard::SaveRecoveryPart() {
  const auto pending = Pending();
  return pending ? RoutingBytes(*pending) : std::vector<std::uint8_t>{};
}

bool MeasurementGuard::RestoreRecoveryPart(std::span<const std::uint8_t> blob) {
  if (blob.empty()) {
    End();
    return true;
  }
  const auto snapshot = RoutingFromBytes(blob);
  if (!snapshot) return false;
  return Begin(*snapshot, nullptr);
}

bool RestoreLeftover(Editor& editor, const MeasurementGuard& guard) {
  const auto pending = guard.Pending();
  if (!pending) return false;
  RestoreRouting(editor, *pending);
  return true;
}

}  // namespace zelto::acoustics
