#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qv {
class Paths;
}  // namespace qv

namespace qv::ui {

// The entries that start this program when the user logs in: desktop entries
// in the XDG autostart folder whose command runs the program's file. Adding
// writes one entry of our own; removing takes away every entry that runs this
// program, whatever its file is called, and leaves the others alone.
class LoginItems {
 public:
  // The file that adding writes in the folder.
  static constexpr char kEntryName[] = "quaver.desktop";
  // Entries larger than this are nobody's launcher; they are left unread.
  static constexpr std::uintmax_t kMaxEntryBytes = 64 * 1024;

  // `folder` is the autostart folder (made when missing); `program` the file
  // the entries run. Either may be empty: there is nowhere to keep entries.
  LoginItems(std::filesystem::path folder, std::filesystem::path program);

  // The autostart folder beside the client's config folder
  // ($XDG_CONFIG_HOME/autostart); empty when there is no config folder.
  static std::filesystem::path folderOf(const Paths& paths);
  // The running program's file (/proc/self/exe); empty when unknown.
  static std::filesystem::path runningProgram();

  // Writes our entry atomically. False (with a log line) when it could not
  // be written; the folder is then as it was.
  bool addAppAsLoginItem();
  // Removes every entry of the folder that runs this program. False (with
  // a log line) when one of them could not be removed.
  bool deleteAppFromLoginItem();
  // Whether an entry of the folder runs this program.
  bool hasAppAsLoginItem() const;
  // Removes what an interrupted write of our entry left in the folder (its
  // temporaries), as a run's first write of the entry would.
  void removeLeftovers() const;

  // The desktop entry that runs `program` with no arguments; empty for a
  // file name that no entry can carry (one with a control character).
  static std::string entryText(const std::filesystem::path& program);
  // Whether a desktop entry's bytes run `program` (its "Exec" command's
  // first word names that file). Bytes that are no desktop entry run
  // nothing.
  static bool entryRuns(std::string_view bytes, const std::filesystem::path& program);

  const std::filesystem::path& folder() const { return mFolder; }

 private:
  // The entries of the folder that run this program; false (with a log
  // line) when the folder could not be read. No folder: none.
  bool entriesRunningProgram(std::vector<std::filesystem::path>* found) const;

  const std::filesystem::path mFolder;
  const std::filesystem::path mProgram;
};

}  // namespace qv::ui
