#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// The points of an atomic write, in order: a temporary file is made beside
// the target, filled, flushed to disk and renamed over the target, and the
// folder is flushed so the rename itself survives a power cut.
enum class AtomicWriteStep {
  kCreateTemp,
  kWriteHalf,  // half of the bytes are in the temporary file
  kWriteAll,
  kSync,
  kRename,
  kSyncFolder,
};

// Tests only: asked at each step; false stops the write right there, leaving
// the disk as a crash at that point would (temporary file included).
using AtomicWriteFault = std::function<bool(AtomicWriteStep)>;

// Replaces `path` with `bytes` so that a reader, even after a crash at any
// point, finds the old file whole or the new one whole, never a mix. The file
// is readable by its owner only (0600). Missing parent folders are made.
// False (with a log line) when the file could not be written, or `path` is
// not absolute; the old file is then untouched.
//
// The temporary file is ".<name>.XXXXXX" beside the target, locked (flock)
// while it is written. A crash leaves it behind; the first write of a file
// in a run removes those of its temporaries that were there when the run
// first wrote into the folder and that no writer (of any process) holds, so
// they never pile up. Other files are never touched.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         const AtomicWriteFault& fault = {});

// Removes the temporaries of `path` that earlier runs left, as the first
// write of it in a run would, for a file that a run may not write at all.
void removeLeftoverTemporaries(const std::filesystem::path& path);

// Where a damaged file was kept, or why it could not be.
struct KeptAside {
  std::filesystem::path path;  // empty when the file stays where it was
  std::string why;
  explicit operator bool() const { return !path.empty(); }
};

// Keeps a file that cannot be read or understood for a person to look at:
// moves it to "<file>.corrupt", or, when earlier damaged copies hold that
// name, to "<file>.corrupt-2" and on up to kDamagedCopies names (so a file
// damaged again and again cannot fill the disk). When every name is taken or
// the move fails the file stays where it was.
inline constexpr int kDamagedCopies = 10;
KeptAside moveAsideDamagedFile(const std::filesystem::path& file);

// The whole file; nullopt when it is missing or cannot be read.
std::optional<std::string> readWholeFile(const std::filesystem::path& path);

}  // namespace qv
