// The GUI tests: the application's own set-up before the QApplication, then
// real windows on the display that tools/test.sh starts (an Xvfb).

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "testbed/web/TestTlsIdentity.h"
#include "ui/qt/AppSetup.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests (CTest does it at build time) needs no display.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
    std::fprintf(stderr, "the GUI tests need a display: run them through tools/test.sh, which starts an Xvfb\n");
    return 1;
  }
  // The web login's pages come over https with the testbed's certificate:
  // the web engine trusts that one key besides the usual ones.
  const QByteArray trusted = QByteArray("--ignore-certificate-errors-spki-list=") +
                             QByteArray::fromStdString(testbed::CTestTlsIdentity::Process().SpkiSha256Base64());
  const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.isEmpty() ? trusted : flags + ' ' + trusted);
  qv::ui::prepareApplication();
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
