/*
 * Puts a fake xdg-open script first on PATH, calls openInDesktopBrowser, and checks the record the
 * script leaves: its argument count, then each argument, each followed by "|".
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QByteArray>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/client/support/TempDir.h"
#include "ui/qt/ProcessViewUitily.h"

namespace qv::ui {
namespace {

namespace fs = std::filesystem;

// The desktop's opener, found on PATH, gets the address as one argument,
// in its encoded form; what is not an address starts nothing.
TEST(OpenInBrowserTest, HandsTheEncodedAddressToTheDesktopsOpener) {
  qv::testing::TempDir dir;
  const fs::path said = dir.path() / "said";
  const fs::path opener = dir.path() / "xdg-open";
  // The script writes to a .part file and then renames it, so the polling below never reads a
  // half-written record.
  std::ofstream(opener) << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > " << said.string() << ".part\nmv "
                        << said.string() << ".part " << said.string() << "\n";
  ::chmod(opener.c_str(), 0700);
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", QByteArray::fromStdString(dir.path().string()) + ":" + path);

  EXPECT_FALSE(openInDesktopBrowser("https://example.com/a b"));
  EXPECT_TRUE(openInDesktopBrowser("https://example.com/房间?q=中;x"));
  // PATH is restored right after the calls, before waiting, so other tests do not find the fake
  // opener.
  qputenv("PATH", path);

  // The opener may run after the call returns, so the file is polled for up to 10 s.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!fs::exists(said) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::stringstream text;
  text << std::ifstream(said).rdbuf();
  // One argument, with the non-ASCII path and query percent-encoded as UTF-8 bytes while ";"
  // stays.
  EXPECT_EQ(text.str(), "1|https://example.com/%E6%88%BF%E9%97%B4?q=%E4%B8%AD;x|");
}

}  // namespace
}  // namespace qv::ui
