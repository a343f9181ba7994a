#pragma once

#include <filesystem>
#include <string>

namespace qv::testing {

// Counts the writes of one file: each atomic write renames a new file onto
// it. The folder must exist when this is made.
class FileWrites {
 public:
  explicit FileWrites(const std::filesystem::path& file);
  ~FileWrites();
  FileWrites(const FileWrites&) = delete;
  FileWrites& operator=(const FileWrites&) = delete;

  int count();
  // Waits, without spinning, until `count` writes were seen.
  bool waitForCount(int count);

 private:
  std::string mName;
  int mFd = -1;
  int mCount = 0;
};

}  // namespace qv::testing
