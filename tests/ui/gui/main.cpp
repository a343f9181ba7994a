// The GUI tests: the application's own set-up before the QApplication, then
// real windows on the display that tools/test.sh starts (an Xvfb).

#include <QApplication>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "testbed/web/TestTlsIdentity.h"
#include "ui/qt/AppSetup.h"

// gcc says AddressSanitizer is on through __SANITIZE_ADDRESS__, clang through
// __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define QV_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(QV_ADDRESS_SANITIZER)
// Qt WebEngine's own Chromium code, when a page goes, deletes one of its
// objects through a type of another size; the sanitizer would stop every test
// that closes a web view on that report from inside the library. The check
// stays on in every other test binary.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }
#endif

namespace {

// Mesa unloads its GL driver when the display closes; what the driver keeps
// for the whole process would then be reported by the leak checker with no
// module to suppress it by (see sanitizer-suppressions.txt). Keeps whatever
// driver was loaded in memory to the end.
void keepGlDriversLoaded() {
  std::vector<std::string> drivers;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* found) {
        const std::string_view name(info->dlpi_name);
        if (name.find("/dri/") != std::string_view::npos || name.find("libgallium") != std::string_view::npos) {
          static_cast<std::vector<std::string>*>(found)->emplace_back(name);
        }
        return 0;
      },
      &drivers);
  for (const std::string& driver : drivers) dlopen(driver.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace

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
  // Without a session bus, the D-Bus library looks for one by forking a
  // launcher; with the web engine's threads running, the child can deadlock
  // before it runs the launcher, and the accessibility bridge then waits for
  // its answer for ever. An address that cannot be reached makes the lookup
  // fail at once instead; a session bus that is configured is left alone.
  if (!qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")) {
    qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArrayLiteral("unix:path=/dev/null/no-session-bus"));
  }
  qv::ui::prepareApplication();
  QApplication application(argc, argv);
  const int result = RUN_ALL_TESTS();
  keepGlDriversLoaded();
  return result;
}
