// The keyring road for real: a Secret Service (gnome-keyring-daemon, with an
// unlocked collection of its own) on a D-Bus session bus that the test
// starts, so that no user's keyring is ever touched. A binary of its own: the
// process's session bus is chosen once, at the first keyring call.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "client/platform/BackgroundSecretStore.h"
#include "client/platform/SecretStore.h"
#include "tests/client/support/TempDir.h"

extern char** environ;

namespace qv {
namespace {

constexpr char kPassword[] = "s3cret-Ω-pw";

// A program started by the test, ended (SIGTERM) and reaped with the object.
class Child {
 public:
  // `input`: written to its standard input, which then closes. Its standard
  // output goes to `outputFd` when that is not -1.
  Child(const std::vector<std::string>& argv, const std::string& input, int outputFd = -1) {
    int in[2];
    if (::pipe(in) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    if (outputFd >= 0) posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    if (posix_spawnp(&mPid, args[0], &actions, nullptr, args.data(), environ) != 0) mPid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    if (!input.empty()) (void)!::write(in[1], input.data(), input.size());
    ::close(in[1]);
  }
  ~Child() {
    if (mPid <= 0) return;
    ::kill(mPid, SIGTERM);
    ::waitpid(mPid, nullptr, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  bool started() const { return mPid > 0; }

 private:
  pid_t mPid = -1;
};

// Whether `name` gets an owner on the bus at `address` within the time-out,
// watched through the bus's own signal rather than by asking again and again.
bool waitForBusName(const std::string& address, const char* name) {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GError* error = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  bool owned = false;
  if (bus != nullptr) {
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
      g_main_context_iteration(context, TRUE);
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

// Waits for the background store's news.
class News {
 public:
  void arrived() {
    std::lock_guard lock(mLock);
    ++mCount;
    mChanged.notify_all();
  }
  bool waitFor(int count) {
    std::unique_lock lock(mLock);
    return mChanged.wait_for(lock, std::chrono::seconds(20), [&] { return mCount >= count; });
  }

 private:
  std::mutex mLock;
  std::condition_variable mChanged;
  int mCount = 0;
};

class SecretServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string runtime = (dir.path() / "run").string();
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    ::setenv("HOME", dir.path().c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);

    int address[2];
    ASSERT_EQ(::pipe(address), 0);
    bus.emplace(std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=1"}, "",
                address[1]);
    ::close(address[1]);
    if (!bus->started()) {
      ::close(address[0]);
      GTEST_SKIP() << "no dbus-daemon here";
    }
    std::string line;
    char c = 0;
    while (::read(address[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(address[0]);
    ASSERT_FALSE(line.empty()) << "the bus said no address";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", line.c_str(), 1);

    // --unlock reads the new login collection's password from standard input.
    keyring.emplace(std::vector<std::string>{"gnome-keyring-daemon", "--foreground", "--components=secrets",
                                             "--unlock"},
                    "test-collection-password");
    if (!keyring->started()) GTEST_SKIP() << "no gnome-keyring-daemon here (tools/setup.sh installs it)";
    ASSERT_TRUE(waitForBusName(line, "org.freedesktop.secrets")) << "the Secret Service never came";
  }

  qv::testing::TempDir dir;
  std::optional<Child> bus;
  std::optional<Child> keyring;
};

TEST_F(SecretServiceTest, APasswordIsSavedReadBackAndRemovedAndNeverWrittenToAFile) {
  const std::string profile = (dir.path() / "config" / "quaver").string();
  News news;
  {
    BackgroundSecretStore store(makeLibsecretStore(profile), [&] { news.arrived(); });
    ASSERT_TRUE(news.waitFor(1)) << "whether a keyring answers";
    EXPECT_TRUE(store.isAvailable());
    EXPECT_TRUE(store.storeSecret("account:ann", kPassword));
    EXPECT_EQ(store.lookupSecret("account:ann"), kPassword) << "known at once";
    store.flush();
  }

  // Read back from the keyring itself, by a store that knew nothing of it.
  const std::unique_ptr<ISecretStore> keyringItself = makeLibsecretStore(profile);
  EXPECT_EQ(keyringItself->lookupSecret("account:ann"), kPassword);
  EXPECT_EQ(makeLibsecretStore(profile + "-other")->lookupSecret("account:ann"), std::nullopt)
      << "another profile never reads it";

  {
    News later;
    BackgroundSecretStore store(makeLibsecretStore(profile), [&] { later.arrived(); });
    EXPECT_EQ(store.lookupSecret("account:ann"), std::nullopt) << "not known yet: asked in the background";
    ASSERT_TRUE(later.waitFor(2));
    EXPECT_EQ(store.lookupSecret("account:ann"), kPassword);
    EXPECT_TRUE(store.removeSecret("account:ann"));
    EXPECT_EQ(store.lookupSecret("account:ann"), std::nullopt);
  }
  EXPECT_EQ(keyringItself->lookupSecret("account:ann"), std::nullopt) << "removed from the keyring";

  // The keyring keeps its collection under the test's home, encrypted; no
  // file anywhere there holds the password as it is.
  EXPECT_FALSE(dir.files().empty());
  EXPECT_TRUE(dir.filesContaining(kPassword).empty());
}

}  // namespace
}  // namespace qv
