// The GUI tests: the application's own set-up before the QApplication, then
// real windows on the display that tools/test.sh starts (an Xvfb).

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "ui/qt/AppSetup.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests (CTest does it at build time) needs no display.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
    std::fprintf(stderr, "the GUI tests need a display: run them through tools/test.sh, which starts an Xvfb\n");
    return 1;
  }
  qv::ui::prepareApplication();
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
