/*
 * Looks a picture up in the art folder's app subfolder, trying the name as given first and then
 * with ".png" added.
 */
#include "ui/core/ApplicationImages.h"

#include <string>
#include <system_error>

#include "client/platform/Paths.h"

namespace qv::ui {

std::optional<std::filesystem::path> applicationImagePath(const std::filesystem::path& artDir,
                                                          std::string_view name) {
  if (artDir.empty() || !isPlainFileName(name)) return std::nullopt;
  const std::filesystem::path folder = artDir / "app";
  for (const std::string& candidate : {std::string(name), std::string(name) + ".png"}) {
    // An error from is_regular_file, such as a missing folder, counts as not found, and the next
    // candidate is tried.
    std::error_code error;
    const std::filesystem::path file = folder / candidate;
    if (std::filesystem::is_regular_file(file, error)) return file;
  }
  return std::nullopt;
}

}  // namespace qv::ui
