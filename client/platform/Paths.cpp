/*
 * Works out the client's folders once from the environment and builds the file paths inside them.
 * Each XDG folder takes its variable when it is absolute, else a folder under $HOME, else stays
 * empty. The bundle comes from $QUAVER_RESOURCE_DIR or from the running program's own location.
 */
#include "client/platform/Paths.h"

#include <cstdlib>
#include <system_error>

namespace qv {

namespace {

constexpr std::string_view kAppFolder = "quaver";

// An XDG base folder: the variable when it holds an absolute path, else
// $HOME/<fallback>; empty when neither exists.
std::filesystem::path xdgFolder(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  // A relative or empty value is ignored. With XDG_CONFIG_HOME unset and HOME=/home/u this gives
  // /home/u/.config/quaver.
  if (value != nullptr && value[0] == '/') return std::filesystem::path(value) / kAppFolder;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') {
    return std::filesystem::path(home) / fallback / kAppFolder;
  }
  return {};
}

}  // namespace

Paths::Paths(std::filesystem::path configDir, std::filesystem::path dataDir, std::filesystem::path bundleDir,
             std::filesystem::path stateDir)
    : mConfigDir(std::move(configDir)),
      mDataDir(std::move(dataDir)),
      mBundleDir(std::move(bundleDir)),
      mStateDir(std::move(stateDir)) {}

Paths Paths::fromEnvironment() {
  std::filesystem::path bundle;
  // An empty override counts as unset and falls back to the program's location.
  if (const char* override = std::getenv("QUAVER_RESOURCE_DIR"); override != nullptr && override[0] != '\0') {
    bundle = override;
  } else {
    bundle = programDataDir();
  }
  return Paths(xdgFolder("XDG_CONFIG_HOME", ".config"), xdgFolder("XDG_DATA_HOME", ".local/share"),
               std::move(bundle), xdgFolder("XDG_STATE_HOME", ".local/state"));
}

std::filesystem::path Paths::programDataDir() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  // The link cannot be read when /proc is not mounted, for one.
  if (error || !program.is_absolute()) return {};
  // For /opt/q/bin/quaver this gives /opt/q/share/quaver.
  return (program.parent_path().parent_path() / "share" / kAppFolder).lexically_normal();
}

std::optional<std::string> Paths::unusableReason() const {
  // Only these two folders are checked; an empty state or bundle folder still counts as usable.
  if (mConfigDir.is_absolute() && mDataDir.is_absolute()) return std::nullopt;
  return "no folder for the settings and data: set HOME (or XDG_CONFIG_HOME and XDG_DATA_HOME) to an "
         "absolute path";
}

std::filesystem::path Paths::resourceDir() const {
  if (mDataDir.empty()) return {};
  return mDataDir / "Resource";
}

std::filesystem::path Paths::settingsFile() const { return mConfigDir / "settings.json"; }

std::filesystem::path Paths::bundleResource(std::string_view name, std::string_view type) const {
  std::string file(name);
  // With an empty type the file is just the name, with no trailing dot.
  if (!type.empty()) {
    file += '.';
    file += type;
  }
  return mBundleDir / file;
}

bool isPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

const Paths& defaultPaths() {
  static const Paths paths = Paths::fromEnvironment();
  return paths;
}

}  // namespace qv
