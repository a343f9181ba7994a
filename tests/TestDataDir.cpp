// Linked into every test program. The programs find their data beside their
// own file (../share/quaver), but test programs live elsewhere in the build
// tree: they read the build's copy, unless the environment names another.
#include <stdlib.h>

namespace {

const bool gDataDirSet = [] {
  ::setenv("QUAVER_RESOURCE_DIR", QV_BUILD_DATA_DIR, 0);
  return true;
}();

}  // namespace
