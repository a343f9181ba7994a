/*
 * Sets up and tears down the processes that each keyring test runs against. SetUp first points
 * HOME and the XDG directories into the test's temporary directory. It then starts a session
 * dbus-daemon through Child, reads the daemon's address from a pipe and exports it. Last, it
 * starts gnome-keyring-daemon with a collection password on its standard input and waits until the
 * Secret Service name is owned on that bus. The order matters because each Child is spawned with
 * the current environ, so every variable must be set before the daemon that reads it starts. News
 * counts callbacks under a mutex so that a test thread can wait for a given count.
 */
#include "tests/client/keyring/SecretServiceFixture.h"

#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

// Passed to posix_spawnp so that each child inherits the variables SetUp has set by then.
extern char** environ;

namespace qv::testing {

Child::Child(const std::vector<std::string>& argv, const std::string& input, int outputFd) {
  int in[2];
  // If the pipe cannot be made, mPid stays -1 and started() reports false.
  if (::pipe(in) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  // The child drops its copy of the write end, so its standard input reaches end of file once the
  // parent closes its own copy.
  posix_spawn_file_actions_addclose(&actions, in[1]);
  if (outputFd >= 0) posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
  std::vector<char*> args;
  // The pointers borrow argv's strings, which outlive the spawn call; posix_spawnp searches PATH
  // for args[0].
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  if (posix_spawnp(&mPid, args[0], &actions, nullptr, args.data(), environ) != 0) mPid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  // The whole input goes in one write; a failed write is ignored.
  if (!input.empty()) (void)!::write(in[1], input.data(), input.size());
  ::close(in[1]);
}

Child::~Child() {
  // A failed spawn left nothing to end or reap.
  if (mPid <= 0) return;
  ::kill(mPid, SIGTERM);
  ::waitpid(mPid, nullptr, 0);
}

bool waitForBusName(const std::string& address, const char* name) {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GError* error = nullptr;
  // The connection and the name watch are made while this fresh context is the thread default, so
  // their callbacks run only in the iterations below.
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  bool owned = false;
  if (bus != nullptr) {
    // The appeared handler sets `owned` through the user-data pointer; no vanished handler is
    // given because only the first appearance counts.
    const guint watch = g_bus_watch_name_on_connection(
        bus, name, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, gpointer flag) { *static_cast<bool*>(flag) = true; },
        nullptr, &owned, nullptr);
    const gint64 deadline = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
    while (!owned && g_get_monotonic_time() < deadline) {
      // One wake-up at the deadline at most; the watch wakes it sooner.
      GSource* timeout = g_timeout_source_new(static_cast<guint>((deadline - g_get_monotonic_time()) / 1000 + 1));
      g_source_set_callback(timeout, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
      g_source_attach(timeout, context);
      // Blocks until a source fires, either the name watch or the timeout.
      g_main_context_iteration(context, TRUE);
      // Each pass removes its timeout, so timeouts do not pile up on the context.
      g_source_destroy(timeout);
      g_source_unref(timeout);
    }
    g_bus_unwatch_name(watch);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
  } else {
    g_error_free(error);
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  return owned;
}

void News::arrived() {
  std::lock_guard lock(mLock);
  ++mCount;
  mChanged.notify_all();
}

bool News::waitFor(int count) {
  std::unique_lock lock(mLock);
  // A count that has already been reached returns true at once; otherwise the wait gives up after
  // 20 s.
  return mChanged.wait_for(lock, std::chrono::seconds(20), [&] { return mCount >= count; });
}

void SecretServiceFixture::SetUp() {
  const std::string runtime = (dir.path() / "run").string();
  // Fails if the directory already exists; mode 0700 is what the XDG rules ask of a runtime
  // directory.
  ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
  ::setenv("HOME", dir.path().c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);

  int address[2];
  ASSERT_EQ(::pipe(address), 0);
  // --print-address=1 makes the daemon write its address to fd 1, which Child redirects to the
  // pipe's write end.
  mBus.emplace(std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=1"}, "",
               address[1]);
  ::close(address[1]);
  // Without the daemon the test is skipped, not failed.
  if (!mBus->started()) {
    ::close(address[0]);
    GTEST_SKIP() << "no dbus-daemon here";
  }
  // Reads byte by byte up to the first newline; the parent closed its write end, so the read ends
  // if the daemon exits without printing.
  char c = 0;
  while (::read(address[0], &c, 1) == 1 && c != '\n') mBusAddress += c;
  ::close(address[0]);
  ASSERT_FALSE(mBusAddress.empty()) << "the bus said no address";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", mBusAddress.c_str(), 1);
  // The keyring's own hook for a prompter of a test's.
  if (!mPrompterName.empty()) ::setenv("GNOME_KEYRING_TEST_PROMPTER", mPrompterName.c_str(), 1);

  // --unlock reads the new login collection's password from standard input.
  mKeyring.emplace(std::vector<std::string>{"gnome-keyring-daemon", "--foreground", "--components=secrets",
                                            "--unlock"},
                   "test-collection-password");
  if (!mKeyring->started()) GTEST_SKIP() << "no gnome-keyring-daemon here (tools/setup.sh installs it)";
  // No test code runs until the keyring owns org.freedesktop.secrets on the new bus.
  ASSERT_TRUE(waitForBusName(mBusAddress, "org.freedesktop.secrets")) << "the Secret Service never came";
}

}  // namespace qv::testing
