#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// Where the client keeps things, handed to whatever reads or writes files so
// that tests can point it at a scratch folder:
// - the config folder ($XDG_CONFIG_HOME/quaver): the settings file;
// - the data folder ($XDG_DATA_HOME/quaver), holding the "Resource" tree:
//   archived lists, downloaded images, the word file, temporary files;
// - the bundle folder: the application's own read-only resources (the
//   settings list, the face table, the style sheet, the generated pictures);
// - the state folder ($XDG_STATE_HOME/quaver): the program's log.
// An empty folder means the system gave none (no home folder).
class Paths {
 public:
  Paths() = default;
  Paths(std::filesystem::path configDir, std::filesystem::path dataDir, std::filesystem::path bundleDir,
        std::filesystem::path stateDir = {});

  // From the XDG variables (an unset, empty or relative one falls back to
  // ~/.config, ~/.local/share or ~/.local/state), and $QUAVER_RESOURCE_DIR
  // for the bundle, else programDataDir().
  static Paths fromEnvironment();

  // The program's data as installed beside it: share/quaver next to the
  // folder of the running program (<prefix>/bin/quaver reads
  // <prefix>/share/quaver; the build tree is laid out the same way). Empty
  // when the running program's file is unknown.
  static std::filesystem::path programDataDir();

  const std::filesystem::path& configDir() const { return mConfigDir; }
  const std::filesystem::path& dataDir() const { return mDataDir; }
  const std::filesystem::path& bundleDir() const { return mBundleDir; }
  const std::filesystem::path& stateDir() const { return mStateDir; }

  // Why the client cannot keep its files: a clear text when the config or the
  // data folder is missing or not absolute (no home folder and no XDG
  // variables); nullopt when both are usable. The program refuses to start
  // on it.
  std::optional<std::string> unusableReason() const;

  // <data>/Resource; empty without a data folder, so that paths built on it
  // are relative.
  std::filesystem::path resourceDir() const;
  // <config>/settings.json.
  std::filesystem::path settingsFile() const;
  // A resource of the bundle by name and type: <bundle>/<name>.<type>.
  std::filesystem::path bundleResource(std::string_view name, std::string_view type) const;

 private:
  std::filesystem::path mConfigDir;
  std::filesystem::path mDataDir;
  std::filesystem::path mBundleDir;
  std::filesystem::path mStateDir;
};

// Whether `name` is one plain file or folder name: not empty, not "." or
// "..", no "/" and no zero byte. Names that reach a path from outside (a
// downloaded image's name) must pass this before they are joined to a folder.
bool isPlainFileName(std::string_view name);

// The process's paths (fromEnvironment()), read on first use.
const Paths& defaultPaths();

}  // namespace qv
