// The quit against a real keyring whose collection is locked: storing a
// password makes the Secret Service ask the user to unlock it, through a
// prompter that shows the prompt and never answers (nobody is at the
// desktop). A binary of its own, like the keyring road's test: a process
// picks its session bus once.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "client/platform/BackgroundSecretStore.h"
#include "client/platform/SecretStore.h"
#include "tests/client/keyring/SecretServiceFixture.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::News;

constexpr char kPrompterName[] = "org.quaver.test.Prompter";

// The prompter side of the keyring's prompts (the protocol the desktop's
// prompter speaks): it takes each prompt, shows it (says nothing) and never
// answers. Runs its own main context on a thread of its own.
class SilentPrompter {
 public:
  explicit SilentPrompter(const std::string& busAddress) {
    mThread = std::thread([this, busAddress] { run(busAddress); });
    std::unique_lock lock(mLock);
    mChanged.wait(lock, [&] { return mReady; });
  }
  ~SilentPrompter() {
    g_main_loop_quit(mLoop);
    mThread.join();
  }
  SilentPrompter(const SilentPrompter&) = delete;
  SilentPrompter& operator=(const SilentPrompter&) = delete;

  bool owned() const { return mOwned; }
  // Waits until the keyring began a prompt with this prompter.
  bool waitForPrompt() {
    std::unique_lock lock(mLock);
    return mChanged.wait_for(lock, 20s, [&] { return mPrompts > 0; });
  }

 private:
  static constexpr char kIntrospection[] =
      "<node><interface name='org.gnome.keyring.internal.Prompter'>"
      "<method name='BeginPrompting'><arg type='o' name='callback' direction='in'/></method>"
      "<method name='PerformPrompt'><arg type='o' name='callback' direction='in'/>"
      "<arg type='s' name='type' direction='in'/><arg type='a{sv}' name='properties' direction='in'/>"
      "<arg type='s' name='exchange' direction='in'/></method>"
      "<method name='StopPrompting'><arg type='o' name='callback' direction='in'/></method>"
      "</interface></node>";

  static void call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                   GDBusMethodInvocation* invocation, gpointer self) {
    auto* prompter = static_cast<SilentPrompter*>(self);
    if (g_strcmp0(method, "BeginPrompting") == 0) {
      std::lock_guard lock(prompter->mLock);
      ++prompter->mPrompts;
      prompter->mChanged.notify_all();
    }
    // Every call is taken; that the prompt is ready to be shown, which the
    // keyring waits for, is never said.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  void run(const std::string& busAddress) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    mLoop = g_main_loop_new(context, FALSE);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        busAddress.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    guint registration = 0;
    if (bus != nullptr) {
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
      static const GDBusInterfaceVTable vtable = {&SilentPrompter::call, nullptr, nullptr, {}};
      registration = g_dbus_connection_register_object(bus, "/org/gnome/keyring/Prompter", node->interfaces[0],
                                                       &vtable, this, nullptr, nullptr);
      g_dbus_node_info_unref(node);
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", kPrompterName, 4u /* DBUS_NAME_FLAG_DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
          G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      if (reply != nullptr) {
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        mOwned = result == 1;  // DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER
        g_variant_unref(reply);
      }
    }
    {
      std::lock_guard lock(mLock);
      mReady = true;
      mChanged.notify_all();
    }
    g_main_loop_run(mLoop);
    if (bus != nullptr) {
      g_dbus_connection_unregister_object(bus, registration);
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_main_loop_unref(mLoop);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  std::mutex mLock;
  std::condition_variable mChanged;
  bool mReady = false;  // guarded by mLock
  int mPrompts = 0;     // guarded by mLock
  std::atomic<bool> mOwned = false;
  GMainLoop* mLoop = nullptr;  // set before mReady
  std::thread mThread;
};

class LockedKeyringTest : public testing::SecretServiceFixture {
 protected:
  LockedKeyringTest() : SecretServiceFixture(kPrompterName) {}
};

// Locks the keyring's default collection, as a session that was idle does.
void lockDefaultCollection() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  ASSERT_NE(service, nullptr) << error->message;
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  ASSERT_NE(collection, nullptr) << (error != nullptr ? error->message : "no default collection");
  GList* objects = g_list_append(nullptr, collection);
  EXPECT_EQ(secret_service_lock_sync(service, objects, nullptr, nullptr, &error), 1)
      << (error != nullptr ? error->message : "");
  EXPECT_TRUE(secret_collection_get_locked(collection));
  g_list_free(objects);
  g_object_unref(collection);
  g_object_unref(service);
}

// The keyring asks to unlock its collection and nobody answers: the quit's
// flush gives up at its limit and cancels the call, and the store ends at
// once, whether or not the cancelled call has returned (libsecret does not
// always return it: the keyring daemon itself may fail over the dismissed
// prompt).
TEST_F(LockedKeyringTest, AQuitGivesUpAnUnlockPromptNobodyAnswersAtItsLimit) {
  constexpr auto kLimit = 1s;
  SilentPrompter prompter(busAddress());
  ASSERT_TRUE(prompter.owned()) << "the prompter's name is someone else's";
  lockDefaultCollection();

  News news;
  auto store = std::make_unique<BackgroundSecretStore>(
      makeLibsecretStore((dir.path() / "config" / "quaver").string()), [&] { news.arrived(); }, kLimit);
  ASSERT_TRUE(news.waitFor(1)) << "whether a keyring answers (no unlock needed for that)";
  EXPECT_TRUE(store->isAvailable());
  EXPECT_TRUE(store->storeSecret("account:ann", "pw"));
  ASSERT_TRUE(prompter.waitForPrompt()) << "the keyring never asked to unlock";

  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(store->flush());
  const auto flushTook = std::chrono::steady_clock::now() - start;
  store.reset();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(flushTook, kLimit);
  EXPECT_LT(took, kLimit + 5s) << "the store's end waited for the keyring";
  RecordProperty("quit_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}

}  // namespace
}  // namespace qv
