/*
 * Makes a unique scratch folder, hands out paths inside it, scans its regular files recursively,
 * and deletes it all on destruction.
 */
#include "tests/client/support/TempDir.h"

#include <stdlib.h>

#include <stdexcept>

#include "client/platform/AtomicFile.h"

namespace qv::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qv-client-XXXXXX").string();
  // mkdtemp rewrites the trailing XXXXXX in place, so `pattern` then names the created folder.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  mPath = pattern;
}

TempDir::~TempDir() {
  std::error_code error;
  // The error_code overload keeps the destructor from throwing if removal fails.
  std::filesystem::remove_all(mPath, error);
}

Paths TempDir::paths() const { return Paths(mPath / "config", mPath / "data", mPath / "bundle"); }

std::vector<std::filesystem::path> TempDir::files() const {
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(mPath)) {
    if (entry.is_regular_file()) found.push_back(entry.path());
  }
  return found;
}

std::vector<std::filesystem::path> TempDir::filesContaining(const std::string& needle) const {
  std::vector<std::filesystem::path> found;
  for (const std::filesystem::path& file : files()) {
    const std::optional<std::string> bytes = readWholeFile(file);
    // Files that cannot be read give nullopt and are skipped.
    if (bytes && bytes->find(needle) != std::string::npos) found.push_back(file);
  }
  return found;
}

}  // namespace qv::testing
