// What the binary that hosts the web engine needs before main.

#include <QByteArray>
#include <QtGlobal>

// AddressSanitizer's settings: Chromium inside the engine frees some of its
// objects with a size other than the one they were made with, which this
// check would stop the run on.
extern "C" const char* __asan_default_options();

extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }

namespace {

// Without a session bus, the D-Bus library looks for one by forking a
// launcher; with the web engine's many threads running, the child can
// deadlock before it runs the launcher, and the accessibility bridge then
// waits for its answer for ever. An address that cannot be reached makes
// the lookup fail at once instead. A session bus that is configured is
// left alone.
const bool kNoSessionBusLauncher = [] {
  if (!qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")) {
    qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArrayLiteral("unix:path=/dev/null/no-session-bus"));
  }
  return true;
}();

}  // namespace
