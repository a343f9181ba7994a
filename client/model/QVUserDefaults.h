#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "client/platform/MainLoop.h"
#include "client/platform/WriteBehindFile.h"

namespace qv {

class ISecretStore;

// The user settings that survive a restart: typed values by key in one JSON
// file, readable by its owner only. Each change is in memory at once and is
// written behind it, off the calling thread: a burst of changes becomes one
// atomic write, so a crash leaves the settings before or after it, never half
// of them. flush() (called at quit) waits for the disk.
//
// A missing file reads as empty settings. A file that is damaged or cannot be
// read is never written over: it is moved aside as "<file>.corrupt" for a
// person to look at, and when even that fails, or the file has no absolute
// path, nothing is written at all this run (each said in the log).
//
// Password keys never reach the file: their values go to the secret store,
// and with no keyring they are not kept at all (the setter says so).
//
// Any thread; calls are serialised.
//
// File: {"values": {key: value}}, value a JSON boolean, integer, real,
// string or object; a date is {"date": seconds since 1970 (real)}.
class QVUserDefaults {
 public:
  // `secrets` must outlive this object. `settle`: how long a burst of
  // changes may last before it is written.
  QVUserDefaults(std::filesystem::path file, ISecretStore& secrets,
                 std::chrono::milliseconds settle = WriteBehindFile::kDefaultSettle);
  QVUserDefaults(const QVUserDefaults&) = delete;
  QVUserDefaults& operator=(const QVUserDefaults&) = delete;

  // Whether `key` is held in the secret store instead of the file.
  static bool isSecretKey(std::string_view key);

  bool contains(std::string_view key) const;
  // NO when absent; a number counts as YES when it is not zero.
  bool boolForKey(std::string_view key) const;
  // A boolean reads as 0 or 1, a real is cut toward zero.
  std::optional<std::int64_t> integerForKey(std::string_view key) const;
  std::optional<double> doubleForKey(std::string_view key) const;
  std::optional<std::string> stringForKey(std::string_view key) const;
  std::optional<WallTime> dateForKey(std::string_view key) const;
  // The raw value of a key written with setObject.
  std::optional<nlohmann::json> objectForKey(std::string_view key) const;

  // Each returns whether the value is now stored (in memory, and on its way
  // to the disk; false when the file cannot be written this run).
  bool setBool(std::string_view key, bool value);
  bool setInteger(std::string_view key, std::int64_t value);
  bool setDouble(std::string_view key, double value);
  bool setString(std::string_view key, std::string_view value);
  bool setDate(std::string_view key, WallTime value);
  bool setObject(std::string_view key, const nlohmann::json& value);
  bool removeObjectForKey(std::string_view key);

  // Never waits: writes the file again when an earlier write failed. False
  // when the last write failed or the file cannot be written this run.
  bool synchronize();
  // Waits until the file holds every value, then until the secret store has
  // every password (within the store's own limit); false when the file could
  // not be written.
  bool flush();
  // Waits until the file holds every value, the secret store left to itself:
  // for a value that must be on disk before the caller goes on to change
  // something outside it. False when the file could not be written.
  bool flushFile();

  const std::filesystem::path& file() const { return mFile; }

 private:
  void load();
  std::optional<nlohmann::json> valueLocked(std::string_view key) const;
  bool storeLocked(std::string_view key, nlohmann::json value);
  bool persistLocked();

  const std::filesystem::path mFile;
  ISecretStore& mSecrets;
  mutable std::mutex mLock;
  nlohmann::json mValues = nlohmann::json::object();  // guarded by mLock
  bool mWritable = true;                              // set once by load()
  // Last: its destructor writes what is pending, formatted from mValues.
  WriteBehindFile mWriter;
};

}  // namespace qv
