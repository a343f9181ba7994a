#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "client/platform/Paths.h"

namespace qv::testing {

// A fresh folder under the system's temporary folder, removed with
// everything in it when the object dies.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return mPath; }
  // Paths with the config, data and bundle folders inside this folder.
  Paths paths() const;
  // Every regular file below this folder.
  std::vector<std::filesystem::path> files() const;
  // The regular files below this folder whose bytes contain `needle`.
  std::vector<std::filesystem::path> filesContaining(const std::string& needle) const;

 private:
  std::filesystem::path mPath;
};

}  // namespace qv::testing
