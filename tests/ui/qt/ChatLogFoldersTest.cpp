// The chat logs' document folders that killed runs left in the temporary
// folder: those of processes that are gone go at start, every other file
// and folder stays.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QString>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/client/support/TempDir.h"
#include "ui/qt/ChatWebView.h"

namespace qv::ui {
namespace {

namespace fs = std::filesystem;

// The id of a process that has ended, and been reaped: nobody's for now.
pid_t endedProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(ChatLogFoldersTest, TheFoldersOfEndedRunsGoAndEverythingElseStays) {
  qv::testing::TempDir dir;
  const fs::path tmp = dir.path() / "tmp";
  const std::string ended = std::to_string(endedProcess());
  const std::string running = std::to_string(QCoreApplication::applicationPid());
  // A process of another user's: there, though this one may not signal it.
  const std::string init = "1";
  const fs::path elsewhere = dir.path() / "elsewhere";
  write(elsewhere / "keep.html", "theirs");

  const fs::path killed = tmp / ("quaver-logs-" + ended + "-Ab12Cd");
  write(killed / "log-1-1.html", "<html>");
  write(killed / "stills" / "0.png", "png");
  fs::create_directory_symlink(elsewhere, killed / "link");
  const fs::path kept[] = {
      tmp / ("quaver-logs-" + running + "-Ef34Gh"),  // this run's
      tmp / ("quaver-logs-" + init + "-Ij56Kl"),
      tmp / "quaver-logs-Mn78Op",  // named before folders carried their process
      tmp / ("quaver-logs-" + ended + "-Qr90St-more"),
      tmp / ("quaver-logs-0" + ended + "-Uv12Wx"),
      tmp / "quaver-logs-0-Yz34Ab",
      tmp / "quaver-logs-99999999999-Cd56Ef",
      tmp / ("other-logs-" + ended + "-Gh78Ij"),
  };
  for (const fs::path& folder : kept) write(folder / "log-1-1.html", "<html>");
  const fs::path file = tmp / ("quaver-logs-" + ended + "-Kl90Mn");
  write(file, "a file");
  const fs::path link = tmp / ("quaver-logs-" + ended + "-Op12Qr");
  fs::create_directory_symlink(elsewhere, link);
  const fs::path othersFolder = tmp / ("quaver-logs-" + ended + "-St34Uv");
  write(othersFolder / "log-1-1.html", "<html>");
  const bool othersMade = ::geteuid() == 0 && ::lchown(othersFolder.c_str(), 65534, 65534) == 0;

  ::testing::internal::CaptureStderr();
  removeLeftChatLogFolders(QString::fromStdString(tmp.string()));
  const std::string log = ::testing::internal::GetCapturedStderr();

  EXPECT_FALSE(fs::exists(killed));
  EXPECT_NE(log.find("chat logs: removed " + killed.string()), std::string::npos) << log;
  for (const fs::path& folder : kept) EXPECT_TRUE(fs::exists(folder / "log-1-1.html")) << folder;
  EXPECT_TRUE(fs::is_regular_file(file));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::exists(elsewhere / "keep.html")) << "no link is followed";
  EXPECT_EQ(fs::exists(othersFolder), othersMade) << "another user's folder stays";
}

}  // namespace
}  // namespace qv::ui
