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

#include "ui/qt/AppSetup.h"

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
  qv::ui::prepareApplication();
  QApplication application(argc, argv);
  const int result = RUN_ALL_TESTS();
  keepGlDriversLoaded();
  return result;
}
