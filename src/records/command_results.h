/*
 * Defines results and event payloads as plain structs whose describe() pairs keys with members for
 * the shared record code. A command fills the members and the record becomes text through that
 * list, so a member left out of describe() would not reach a page. Members listed as optional may
 * stay unset, while the others go out with their initial value when nobody sets them.
 * MultiFileDialogResult nests OpenedFile, and TagValueUpdate is also the element type of
 * RtuIngestBody, so a change to it affects that body too.
 */
#pragma once
// Records the backend writes for the pages: desktop command results and event
// payloads. Written straight to text, every key present.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/record.h"

namespace ombrel::records {

// The value travels as text even for a number, so 12.5 goes out as the string "12.5" and not as a
// JSON number.
struct TagValueUpdate {
  static constexpr std::string_view kName = "TagValueUpdate";
  std::string key;
  std::string type;
  std::string value;  // numbers in decimal notation
  static constexpr auto describe() {
    using namespace field;
    return std::tuple{required("key", &TagValueUpdate::key), required("type", &TagValueUpdate::type),
                      required("value", &TagValueUpdate::value)};
  }
};

struct SystemTelemetry {
  static constexpr std::string_view kName = "SystemTelemetry";
  // Single precision, which keeps about seven significant digits.
  float cpu_usage = 0;
  std::uint64_t memory_mb = 0;
  static constexpr auto describe() {
    using namespace field;
    return std::tuple{required("cpu_usage", &SystemTelemetry::cpu_usage),
                      required("memory_mb", &SystemTelemetry::memory_mb)};
  }
};

// The initial state says no update, so a failed check can fill currentVersion and error and leave
// the rest alone.
struct UpdateCheckResult {
  static constexpr std::string_view kName = "UpdateCheckResult";
  bool hasUpdate = false;
  std::string currentVersion;
  std::optional<std::string> latestVersion;
  std::optional<std::string> error;
  static constexpr auto describe() {
    using namespace field;
    using T = UpdateCheckResult;
    return std::tuple{required("hasUpdate", &T::hasUpdate), required("currentVersion", &T::currentVersion),
                      optional("latestVersion", &T::latestVersion), optional("error", &T::error)};
  }
};

// Starts as a failure: a path that forgets to set success reports false, and gives no reason
// unless it fills error.
struct CommandOutcome {
  static constexpr std::string_view kName = "CommandOutcome";
  bool success = false;
  std::optional<std::string> error;
  static constexpr auto describe() {
    using namespace field;
    return std::tuple{required("success", &CommandOutcome::success), optional("error", &CommandOutcome::error)};
  }
};

struct ModbusCommandResult {
  static constexpr std::string_view kName = "ModbusCommandResult";
  bool success = false;
  std::optional<std::string> message;
  // Free-form JSON, as is results. An unset optional and one holding a JSON null are different
  // states in memory, so leave it unset when there is nothing to report.
  std::optional<nlohmann::json> data;
  std::optional<nlohmann::json> results;
  static constexpr auto describe() {
    using namespace field;
    using T = ModbusCommandResult;
    return std::tuple{required("success", &T::success), optional("message", &T::message),
                      optional("data", &T::data), optional("results", &T::results)};
  }
};

// Unlike success in the command results, canceled starts as false, so the cancel path has to set
// it and can leave the path and content unset.
struct FileDialogResult {
  static constexpr std::string_view kName = "FileDialogResult";
  bool canceled = false;
  std::optional<std::string> filePath;
  std::optional<std::string> content;
  static constexpr auto describe() {
    using namespace field;
    using T = FileDialogResult;
    return std::tuple{required("canceled", &T::canceled), optional("filePath", &T::filePath),
                      optional("content", &T::content)};
  }
};

struct OpenedFile {
  static constexpr std::string_view kName = "OpenedFile";
  std::string filePath;
  std::string content;
  static constexpr auto describe() {
    using namespace field;
    return std::tuple{required("filePath", &OpenedFile::filePath), required("content", &OpenedFile::content)};
  }
};

struct MultiFileDialogResult {
  static constexpr std::string_view kName = "MultiFileDialogResult";
  bool canceled = false;
  // Unset and an empty list are distinct states; a cancelled dialog can leave this unset.
  std::optional<std::vector<OpenedFile>> files;
  static constexpr auto describe() {
    using namespace field;
    return std::tuple{required("canceled", &MultiFileDialogResult::canceled),
                      optional("files", &MultiFileDialogResult::files)};
  }
};

struct DocumentSearchHit {
  static constexpr std::string_view kName = "DocumentSearchHit";
  std::int64_t id = 0;
  std::string title;
  std::string content;
  std::string source;
  std::string created_at;
  double distance = 0;
  static constexpr auto describe() {
    using namespace field;
    using T = DocumentSearchHit;
    return std::tuple{required("id", &T::id),         required("title", &T::title),
                      required("content", &T::content), required("source", &T::source),
                      required("created_at", &T::created_at), required("distance", &T::distance)};
  }
};

struct StudioFileEntry {
  static constexpr std::string_view kName = "StudioFileEntry";
  std::string file;
  std::uint64_t size = 0;
  // A double, so fractions survive; the unit is not fixed here.
  double mtime = 0;
  static constexpr auto describe() {
    using namespace field;
    return std::tuple{required("file", &StudioFileEntry::file), required("size", &StudioFileEntry::size),
                      required("mtime", &StudioFileEntry::mtime)};
  }
};

// The spread behind z_score is not carried. The deviation itself follows from the other two
// figures: a value of 30 against a mean of 20 lies 10 above it.
struct AnomalyEvent {
  static constexpr std::string_view kName = "AnomalyEvent";
  std::string tag_id;
  double value = 0;
  double mean = 0;
  double z_score = 0;
  std::string time;
  static constexpr auto describe() {
    using namespace field;
    using T = AnomalyEvent;
    return std::tuple{required("tag_id", &T::tag_id), required("value", &T::value), required("mean", &T::mean),
                      required("z_score", &T::z_score), required("time", &T::time)};
  }
};

struct LogicUpdate {
  static constexpr std::string_view kName = "LogicUpdate";
  // Two levels of keys, as in logic_outputs["a"]["b"] = 1. std::map iterates in key order, so the
  // order of insertion is lost.
  std::map<std::string, std::map<std::string, double>> logic_outputs;
  std::map<std::string, double> virtual_memory;
  static constexpr auto describe() {
    using namespace field;
    return std::tuple{required("logic_outputs", &LogicUpdate::logic_outputs),
                      required("virtual_memory", &LogicUpdate::virtual_memory)};
  }
};

}  // namespace ombrel::records
