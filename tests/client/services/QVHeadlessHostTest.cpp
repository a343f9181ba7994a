#include "client/services/QVHeadlessHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "client/model/QVUitily.h"
#include "client/platform/AtomicFile.h"
#include "client/platform/BackgroundSecretStore.h"
#include "client/platform/ThreadedMainLoop.h"
#include "tests/client/support/PromptingKeyring.h"
#include "tests/client/support/WebClientFixture.h"

namespace qv {
namespace {

using testbed::CFakeLaunchServices;

class QVHeadlessHostTest : public testing::WebClientFixture {
 protected:
  QVHeadlessHost host{loop, *uitily, *web, &peers};
};

TEST_F(QVHeadlessHostTest, LaunchesAndQuitsOnTheMainLoopInTheDelegatesOrder) {
  uitily->setLimitGiftShow(true);
  host.launch();
  EXPECT_FALSE(host.hasLaunched()) << "runs on the main loop, not inside the call";
  loop.runPending();
  EXPECT_TRUE(host.hasLaunched());
  EXPECT_FALSE(uitily->getLimitGiftShow());
  ASSERT_TRUE(requested(CFakeLaunchServices::kOperatorPath, 1));
  ASSERT_TRUE(settled());
  EXPECT_EQ(peers.calls,
            (std::vector<std::string>{"addTransactionObserver", "openPlayer", "OnCheckNetWorkType 1"}));

  // A new account spends 75 s in a room; a temporary file is older than a
  // day when the program quits.
  signIn(41, true);
  web->promotionManager().start();
  loop.advance(std::chrono::seconds(75));
  ASSERT_TRUE(uitily->saveFileAtTemporary("x", "a.tmp"));
  loop.setWallNow(loop.wallNow() + std::chrono::hours(25));
  peers.calls.clear();

  bool finished = false;
  host.quit([&] { finished = true; });
  loop.runPending();
  EXPECT_TRUE(finished);
  EXPECT_TRUE(host.hasQuit());
  // Reported for user 41, so before the logout that signs the user out.
  const std::vector<CFakeLaunchServices::OnlineTimeReport> reports = services.OnlineTimeReports();
  ASSERT_EQ(reports.size(), 1u) << "sent before the quit duties went on";
  EXPECT_EQ(reports[0].Value("userid"), "41");
  EXPECT_EQ(reports[0].Value("ontime"), "75");
  EXPECT_TRUE(reports[0].mbSignatureValid);
  EXPECT_EQ(peers.calls, (std::vector<std::string>{"logOut", "closePlayer", "finishEngineWork"}));
  EXPECT_FALSE(web->currentUserItem());
  EXPECT_FALSE(uitily->PathAtTemporary("a.tmp")) << "the temporary folder was purged";

  host.quit();
  loop.runPending();
  EXPECT_EQ(peers.calls.size(), 3u) << "the quit duties run once";
}

TEST_F(QVHeadlessHostTest, AFinalWriteThatFailsAtQuitIsReported) {
  host.launch();
  loop.runPending();
  // The launch's own settings are written behind it; were that write still
  // under way it would make the folder again.
  ASSERT_TRUE(uitily->userDefaults().flush());
  // The settings' folder is a file for a while: nothing can be written.
  const std::filesystem::path folder = dir.paths().settingsFile().parent_path();
  std::filesystem::remove_all(folder);
  ASSERT_TRUE(writeFileAtomically(folder, "in the way"));
  uitily->userDefaults().setString("UDID", "ann");
  ::testing::internal::CaptureStderr();
  host.quit();
  loop.runPending();
  const std::string logged = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(logged.find("quit: the last changes to the settings could not be saved"), std::string::npos)
      << logged;
  std::filesystem::remove(folder);
}

// A client with no windows on a main loop of its own, as the console runs
// it: settings on `dir`, every web host on `server`, passwords in `secrets`.
// `ready` runs on the calling thread once the client stands, before it
// launches; this returns once the client has quit, with what its peers
// heard.
std::vector<std::string> runClient(const testing::TempDir& dir, const testbed::FakeWebServer& server,
                                   ISecretStore& secrets,
                                   const std::function<void(QVUitily&, QVHeadlessHost&)>& ready) {
  ThreadedMainLoop loop;
  testing::FakeInterfaceLister interfaces;
  testing::FakeNetworkMonitor network;
  NotificationCenter notifications(loop);
  QVUitily uitily(QVUitilyEnvironment{dir.paths(), &loop, &secrets, &interfaces, &network, &notifications});
  QVSession session(QVSessionEnvironment{&loop, &notifications, &uitily, {}});
  QVHTTPClient http(loop);
  const CEndpoints endpoints = CEndpoints::Parse("web.all = " + server.BaseUrl(), "test", [](std::string_view) {});
  QVWebClientManager::Environment environment;
  environment.session = &session;
  environment.http = &http;
  environment.endpoints = &endpoints;
  QVWebClientManager web(std::move(environment));
  testing::RecordingPeers peers;
  web.setPeers(&peers);
  QVHeadlessHost host(loop, uitily, web, &peers);
  ready(uitily, host);
  host.run(loop);
  return peers.calls;
}

TEST(QVHeadlessHostThreadTest, RunsTheClientOnItsOwnMainThreadUntilAnotherThreadAsksItToQuit) {
  testbed::FakeWebServer server;
  CFakeLaunchServices services(server, "salt");
  testing::TempDir dir;
  std::promise<QVHeadlessHost*> started;
  std::vector<std::string> calls;

  std::thread client([&] {
    testing::MemorySecretStore secrets;
    calls = runClient(dir, server, secrets, [&](QVUitily&, QVHeadlessHost& host) { started.set_value(&host); });
  });

  QVHeadlessHost* host = started.get_future().get();
  // The first launch asks for the operator and sends the install report.
  EXPECT_TRUE(server.WaitForRequests(2, std::chrono::seconds(20)));
  host->quit();
  client.join();

  ASSERT_GE(calls.size(), 5u);
  EXPECT_EQ(calls[0], "addTransactionObserver");
  EXPECT_EQ(calls[1], "openPlayer");
  EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()),
            (std::vector<std::string>{"logOut", "closePlayer", "finishEngineWork"}));
}

// The quit of a client whose keyring asks for an unlock nobody answers (and
// ignores being cancelled): it ends within the keyring's limit, and the
// files the run changed were on disk before the keyring was waited for, so a
// session that ends the process meanwhile loses nothing.
TEST(QVHeadlessHostThreadTest, AQuitEndsWithinTheKeyringsLimitWithTheFilesOnDiskFirst) {
  using namespace std::chrono_literals;
  constexpr auto kKeyringLimit = 300ms;
  testbed::FakeWebServer server;
  CFakeLaunchServices services(server, "salt");
  testing::TempDir dir;
  const std::filesystem::path settingsFile = dir.paths().settingsFile();
  const std::filesystem::path accountsFile = dir.paths().resourceDir() / "more_accountList";
  auto prompt = std::make_shared<testing::Prompt>();
  std::optional<std::string> settingsAtCancel;
  std::optional<std::string> accountsAtCancel;
  std::promise<QVHeadlessHost*> started;

  std::thread client([&] {
    const auto atCancel = [&] {
      settingsAtCancel = readWholeFile(settingsFile);
      accountsAtCancel = readWholeFile(accountsFile);
    };
    BackgroundSecretStore secrets(std::make_unique<testing::PromptingKeyring>(prompt, false, atCancel), {},
                                  kKeyringLimit);
    runClient(dir, server, secrets, [&](QVUitily& uitily, QVHeadlessHost& host) {
      // The last login, with its password on its way to the keyring.
      uitily.userDefaults().setString("UDID", "ann");
      uitily.userDefaults().setString("Password", "pw-ann");
      uitily.savedAccounts().saveAccount({"ann", "pw-ann", "Ann", false, 3, 41});
      started.set_value(&host);
    });
  });

  QVHeadlessHost* host = started.get_future().get();
  ASSERT_TRUE(server.WaitForRequests(2, 20s));
  ASSERT_TRUE(prompt->waitFor([&] { return prompt->asking; })) << "the keyring is asking";
  const auto start = std::chrono::steady_clock::now();
  std::promise<void> quit;
  host->quit([&] { quit.set_value(); });
  const bool ended = quit.get_future().wait_for(20s) == std::future_status::ready;
  const auto quitTook = std::chrono::steady_clock::now() - start;
  if (!ended) prompt->set(&testing::Prompt::answered);  // so that the test can end
  client.join();
  ASSERT_TRUE(ended) << "the quit waited for the keyring";

  EXPECT_LT(quitTook, kKeyringLimit + 5s);
  RecordProperty("quit_ms",
                 static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(quitTook).count()));
  ASSERT_TRUE(settingsAtCancel.has_value()) << "the settings were not on disk when the keyring was given up";
  EXPECT_NE(settingsAtCancel->find("ann"), std::string::npos);
  ASSERT_TRUE(accountsAtCancel.has_value()) << "nor the saved accounts";
  EXPECT_NE(accountsAtCancel->find("Ann"), std::string::npos);
  EXPECT_EQ(settingsAtCancel->find("pw-ann"), std::string::npos);

  prompt->set(&testing::Prompt::answered);
  EXPECT_TRUE(prompt->waitFor([&] { return prompt->gone; }));
}

}  // namespace
}  // namespace qv
