#pragma once
// What a measurement changes on the processor, and the record that lets it always take it back:
// the outputs' mutes, input mixes and low-pass frequencies before it began. While a measurement
// runs the record sits in a file of its own beside the recovery file, written before the first
// change, so that a start after a crash (or a reconnect after a lost link) puts the settings back
// before anything else.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/device_image.h"
#include "edit/recovery_file.h"

namespace zelto {
class Editor;
class Engine;
}  // namespace zelto

namespace zelto::acoustics {

inline constexpr int kMixSources = 12;

/// The settings a measurement's routing touches, as they were.
struct RoutingSnapshot {
  std::array<bool, kOutputChannels> soundOn{};
  std::array<std::array<std::uint8_t, kMixSources>, kOutputChannels> mix{};
  /// 0: not known (a record an earlier version wrote, which never changed it), left as it is.
  std::array<int, kOutputChannels> lowPassHz{};
  bool operator==(const RoutingSnapshot&) const = default;
};

RoutingSnapshot TakeRouting(Engine& engine);
/// An output channel that sounds during a measurement, and the processor input it hears.
struct Route {
  int channel = 0;
  int source = 0;
  /// The share it is fed at: a channel's own trim of its one input is kept while it is measured.
  int percent = 100;
};
/// Only the routes' channels sound, each fed from its routes' sources alone. Temporary: no step
/// of the history.
void RouteTo(Editor& editor, std::span<const Route> routes);
/// The share a channel fed from one input has of it (its level trim); none for a channel that
/// mixes several inputs, or none.
std::optional<int> SoleShare(const std::array<std::uint8_t, kMixSources>& mix);
/// What a channel is fed at while it is measured: its sole share, else all of the input.
inline int OwnShare(const std::array<std::uint8_t, kMixSources>& mix) { return SoleShare(mix).value_or(100); }
/// Puts every setting of `before` back (temporary, as the routing was).
void RestoreRouting(Editor& editor, const RoutingSnapshot& before);

std::vector<std::uint8_t> RoutingBytes(const RoutingSnapshot& snapshot);
/// Nothing for bytes that are not a snapshot (short, foreign, altered).
std::optional<RoutingSnapshot> RoutingFromBytes(std::span<const std::uint8_t> bytes);

/// The file name beside the recovery file.
inline constexpr const char* kGuardFileName = "measurement.zrun";

/// The running measurement's record on disk. A recovery part: its blob is the snapshot (empty
/// while no measurement runs).
class MeasurementGuard : public RecoveryPart {
 public:
  explicit MeasurementGuard(std::string path) : path_(std::move(path)) {}

  /// Writes the record before the measurement changes anything. False (with the reason) when it
  /// cannot be written: then the measurement must not start.
  bool Begin(const RoutingSnapshot& before, std::string* error);
  /// Everything was put back and the processor has it: the record goes.
  void End();
  /// The record a crashed or cut-off measurement left (read from the file).
  std::optional<RoutingSnapshot> Pending() const;
  const std::string& Path() const { return path_; }

  std::vector<std::uint8_t> SaveRecoveryPart() override;
  bool RestoreRecoveryPart(std::span<const std::uint8_t> blob) override;

 private:
  std::string path_;
};

/// Puts back what a measurement left behind (the guard's record), if any; the record stays until
/// End. True when there was something to put back.
bool RestoreLeftover(Editor& editor, const MeasurementGuard& guard);

}  // namespace zelto::acoustics
