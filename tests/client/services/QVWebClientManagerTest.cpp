/*
 * Exercises QVWebClientManager through a fixture that supplies a fake event loop, fake web
 * services, a recording peer list and a temporary directory. Each test drives a manager call and
 * runs the loop until requests settle. It then checks user defaults, files on disk, the calls the
 * peers recorded and what a recording delegate heard. Tests that walk several cases rebuild the
 * manager per case with makeManager, so state left by one answer cannot leak into the next.
 * restartClient simulates a fresh launch over the same stored defaults and files.
 */
#include "client/services/QVWebClientManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "RoomKernel/base/Diagnostics.h"
#include "client/model/QVFlowNumItem.h"
#include "client/model/QVSettingsKeys.h"
#include "client/platform/AtomicFile.h"
#include "tests/client/support/WebClientFixture.h"
#include "tests/illegalword/WordFileWriter.h"

namespace qv {
namespace {

using testbed::CFakeLaunchServices;
using testbed::WebReply;

// What the window in front hears of a newer version.
struct RecordingWebDelegate final : QVWebClientDelegate {
  // Joins the three arguments with '|' into one string, so a case can compare a whole report with
  // one expected entry, such as "text|address|2".
  void OnVersionUpdate(const std::string& content, const std::string& address, int type) override {
    updates.push_back(content + "|" + address + "|" + std::to_string(type));
  }
  // Records the callback's name in the same vector as version reports, so the room-list test can
  // count refreshes.
  void OnStoreRoomListRefresh() override { updates.emplace_back("OnStoreRoomListRefresh"); }
  std::vector<std::string> updates;
};

// The members these tests use without declaring them (uitily, web, dir, loop, services, server,
// peers, network) are inherited from WebClientFixture.
class QVWebClientManagerTest : public testing::WebClientFixture {
 protected:
  QVUserDefaults& defaults() { return uitily->userDefaults(); }
  // Reads the word file where the manager keeps it. "(none)" stands for an absent file, so a
  // mismatch prints a readable value instead of failing on an empty optional.
  std::string storedWordFile() {
    return readWholeFile(dir.paths().resourceDir() / "ResourceImages" / "Word_410.zlw").value_or("(none)");
  }
  // Copies bytes one for one into a string, so binary word files can serve as answer bodies and be
  // compared with the file read back.
  static std::string asText(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

  // One delegate per fixture. Tests set it on the manager, clear its record before each case and
  // clear the pointer afterward.
  RecordingWebDelegate delegate;
};

// The bundled word file is written before launch, so the first launch has a file to place in the
// resource directory.
TEST_F(QVWebClientManagerTest, TheFirstLaunchWritesItsDefaultsOnceAndEveryLaunchDoesItsDuties) {
  ASSERT_TRUE(writeFileAtomically(dir.paths().bundleResource("Word_410", "zlw"), "shipped words"));
  // Checked before launching: the directory holds no stored version yet, so this counts as a first
  // launch.
  EXPECT_TRUE(web->isFirstLanuch());
  web->didFinishLaunching();

  EXPECT_TRUE(defaults().boolForKey(keys::kIsFirstLaunch));
  EXPECT_TRUE(defaults().boolForKey(keys::kSaveUserInfo));
  EXPECT_TRUE(defaults().boolForKey(keys::kSaveUserPassword));
  EXPECT_FALSE(defaults().boolForKey(keys::kTipUnread));
  EXPECT_EQ(defaults().integerForKey(keys::kSoundTipWhenWWAN), 1);
  EXPECT_EQ(defaults().integerForKey(keys::kMessageTipWhenWWAN), 1);
  EXPECT_EQ(defaults().integerForKey(keys::kStopReceiveVideoWhenWWAN), 0);
  EXPECT_EQ(defaults().doubleForKey(keys::kRoomVolume), 0.5);
  // The setup date equals the fake loop's wall clock, which lets the fixture control time exactly.
  EXPECT_EQ(defaults().dateForKey(keys::kPromotionSetupDate), loop.wallNow());
  EXPECT_EQ(defaults().stringForKey(keys::kLocalVersion), kVersion);
  EXPECT_TRUE(uitily->getUserSwitchAudioIndex());
  EXPECT_EQ(storedWordFile(), "shipped words") << "the application's word file is placed";
  EXPECT_TRUE(network.watching()) << "the reachability notifier runs";
  EXPECT_TRUE(std::filesystem::is_directory(dir.paths().resourceDir()));
  // Launch asks the operator service and the install service, and the test expects one request to
  // each.
  ASSERT_TRUE(requested(CFakeLaunchServices::kOperatorPath, 1));
  ASSERT_TRUE(requested(CFakeLaunchServices::kInstallPath, 1));
  ASSERT_TRUE(settled());
  // The store observer is added first, then the media manager hears the operator code from the
  // fake answer, here 1.
  EXPECT_EQ(peers.calls, (std::vector<std::string>{"addTransactionObserver", "OnCheckNetWorkType 1"}));

  // The user changes things; the next launch keeps them, but for the audio
  // switch, which every launch turns on.
  defaults().setDouble(keys::kRoomVolume, 0.8);
  // Settings changed through uitily and settings written straight into the defaults must both
  // survive the restart.
  uitily->setSoundTipWhenWWAN(false);
  uitily->setUserSwitchAudioIndex(false);
  ASSERT_TRUE(writeFileAtomically(dir.paths().resourceDir() / "ResourceImages" / "Word_410.zlw", "downloaded"));
  // restartClient builds a new manager over the same stored defaults and files, with the version
  // unchanged.
  restartClient();
  EXPECT_FALSE(web->isFirstLanuch());
  web->didFinishLaunching();
  EXPECT_EQ(defaults().doubleForKey(keys::kRoomVolume), 0.8);
  EXPECT_FALSE(uitily->getSoundTipWhenWWAN());
  EXPECT_TRUE(uitily->getUserSwitchAudioIndex());
  EXPECT_EQ(storedWordFile(), "downloaded") << "only the first launch places the shipped file";

  // A different version makes the stored local version stale. That counts as a first launch again,
  // and the stored version is replaced.
  restartClient("2.4.0");
  EXPECT_TRUE(web->isFirstLanuch()) << "a new version runs for the first time";
  EXPECT_EQ(defaults().stringForKey(keys::kLocalVersion), "2.4.0");
}

// The operator answer carries the code after "isp_nu=". Digits are read up to the first non-digit,
// so "4&x=9" gives 4, and a non-number reads as 0. Without the mark, or with nothing after it, the
// code keeps its starting 0. Codes 4 and 5 share one name; codes 0 and 1 share the other.
TEST_F(QVWebClientManagerTest, TheOperatorAnswerSetsTheCodeAndTellsTheMediaManager) {
  struct Case {
    const char* what;
    WebReply answer;
    int networkType;
    const char* name;
  };
  const std::vector<Case> cases = {
      {"code 5", WebReply::Ok("isp_nu=5"), 5, "联通"},
      {"code 4 among other values", WebReply::Ok("ip=1.2.3.4\nisp_nu=4&x=9"), 4, "联通"},
      {"code 1", WebReply::Ok("isp_nu=1"), 1, "电信"},
      {"a letter reads as 0", WebReply::Ok("isp_nu=x"), 0, "电信"},
      {"no mark: the code stays", WebReply::Ok("<html>busy</html>"), 0, "电信"},
      {"nothing after the mark: the code stays", WebReply::Ok("isp_nu="), 0, "电信"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    // A fresh manager per case: once a request has been answered the manager does not ask again,
    // and later cases would send nothing.
    makeManager();
    peers.calls.clear();
    services.SetOperatorAnswer(test.answer);
    // Returns true because a request is sent.
    ASSERT_TRUE(web->getNetWorkType());
    ASSERT_TRUE(settled());
    EXPECT_EQ(web->networkType(), test.networkType);
    EXPECT_EQ(web->networkTypeString(), test.name);
    // The date is set even when the code stays 0, so any answered request counts as known.
    EXPECT_TRUE(web->getNetWorkTypeDate().has_value());
    EXPECT_EQ(peers.calls, std::vector<std::string>{"OnCheckNetWorkType " + std::to_string(test.networkType)})
        << "the media manager hears of every answer";
  }
}

// A failed answer leaves the date unset, and the next call therefore asks again. Once an answer
// has set the date, calls return false and send nothing.
TEST_F(QVWebClientManagerTest, TheOperatorIsAskedAgainAfterAFailureAndNeverAfterAnAnswer) {
  services.SetOperatorAnswer(WebReply::Status(503));
  ASSERT_TRUE(web->getNetWorkType());
  ASSERT_TRUE(settled());
  EXPECT_FALSE(web->getNetWorkTypeDate());
  EXPECT_TRUE(peers.calls.empty()) << "a failure is dropped";

  services.SetOperatorAnswer(WebReply::Ok("isp_nu=5"));
  ASSERT_TRUE(web->getNetWorkType());
  ASSERT_TRUE(settled());
  EXPECT_EQ(web->networkType(), 5);

  EXPECT_FALSE(web->getNetWorkType()) << "known for the rest of the run";
  // Runs anything the refused call might have queued, so an empty request list proves no request
  // was made.
  loop.runPending();
  EXPECT_TRUE(web->engine().requestList().empty());
  // Two requests in all: the one answered with 503 and the one that answered.
  EXPECT_EQ(server.RequestsTo(CFakeLaunchServices::kOperatorPath).size(), 2u);
}

// The update answer is key=value lines: update_ver, wnd_detail (GB18030 text), file_path and
// update_type, which defaults to 0. The delegate is told only when the version differs from
// kVersion. Without a version entry the manager keeps kVersion and has no content.
TEST_F(QVWebClientManagerTest, TheUpdateAnswerIsReportedOnlyForAnotherVersion) {
  struct Case {
    const char* what;
    std::string answer;
    std::string newVersion;
    std::optional<std::string> content;
    std::string address;
    std::vector<std::string> heard;
  };
  // An empty wnd_detail falls back to kNewVersionText. The running version fills every field but
  // reports nothing.
  const std::vector<Case> cases = {
      // The service writes GB18030: "修复若干问题".
      {"a newer version",
       "update_ver=2.5.0\nwnd_detail=\xd0\xde\xb8\xb4\xc8\xf4\xb8\xc9\xce\xca\xcc\xe2\nfile_path=http://dl.test/q-2.5.0.deb\nupdate_type=2",
       "2.5.0", "修复若干问题", "http://dl.test/q-2.5.0.deb",
       {"修复若干问题|http://dl.test/q-2.5.0.deb|2"}},
      {"a newer version without a description", "update_ver=2.5.0\nwnd_detail=\nfile_path=http://dl.test/x",
       "2.5.0", QVWebClientManager::kNewVersionText, "http://dl.test/x",
       {std::string(QVWebClientManager::kNewVersionText) + "|http://dl.test/x|0"}},
      {"the running version", "update_ver=2.3.4\nwnd_detail=d\nfile_path=http://dl.test/y\nupdate_type=1",
       "2.3.4", "d", "http://dl.test/y", {}},
      {"no entries", "", "2.3.4", std::nullopt, "", {}},
      {"an error page", "<html><body>502</body></html>", "2.3.4", std::nullopt, "", {}},
      {"entries without a version", "wnd_detail=d\nfile_path=http://dl.test/z", "2.3.4", std::nullopt, "", {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    makeManager();
    web->setDelegate(&delegate);
    delegate.updates.clear();
    services.SetUpdateAnswer(WebReply::Ok(test.answer));
    web->getQuaverVersionIsCheckNetWork(false);
    ASSERT_TRUE(settled());
    EXPECT_EQ(web->nnewVersion(), test.newVersion);
    // In every case hasNewVersion is exactly whether nnewVersion differs from kVersion.
    EXPECT_EQ(web->hasNewVersion(), test.newVersion != kVersion);
    EXPECT_EQ(web->updateContent(), test.content);
    EXPECT_EQ(web->upgradeAddress(), test.address);
    EXPECT_EQ(delegate.updates, test.heard);
    web->setDelegate(nullptr);
  }
  // Only the last request is checked, since every case sends the same query: product id 34 and the
  // running version.
  const testbed::WebRequest request = server.RequestsTo(CFakeLaunchServices::kUpdatePath).back();
  EXPECT_EQ(request.QueryFields(), (testbed::WebFields{{"p_id", "34"}, {"ver", kVersion}}));
}

// The stored file is replaced only by a body that parses as a complete word file with a correct
// sum. Error statuses, truncated bodies, HTML, empty bodies, a bad sum and 304 all leave the file
// in place.
TEST_F(QVWebClientManagerTest, OnlyAWholeWordFileReplacesTheOneInPlace) {
  const std::vector<std::uint8_t> valid = CWordFileWriter().AddWord(5, "\xb7\xb4\xb6\xaf").AddWord(5, "spam").Build();
  // A second valid file built with another argument, so its bytes differ from valid and a wrong
  // replacement would show.
  const std::vector<std::uint8_t> other = CWordFileWriter(1).AddWord(5, "other").Build();
  // Saved through uitily at the same place that storedWordFile reads.
  ASSERT_TRUE(uitily->saveFileAtApplicationResource(asText(other), "Word_410.zlw"));

  struct Case {
    const char* what;
    WebReply answer;
  };
  // Build(1) yields a file that is whole but carries a wrong sum.
  const std::vector<Case> dropped = {
      {"a 404 page", WebReply::Status(404, "<html>Not Found</html>")},
      {"a cut file", WebReply::Ok(asText(valid).substr(0, valid.size() - 3))},
      {"a page with 200", WebReply::Ok("<html>maintenance</html>")},
      {"an empty answer", WebReply::Ok("")},
      {"a whole file with a wrong sum", WebReply::Ok(asText(CWordFileWriter().AddWord(5, "x").Build(1)))},
      {"not modified", WebReply::Status(304)},
  };
  for (const Case& test : dropped) {
    SCOPED_TRACE(test.what);
    services.SetWordFile(test.answer);
    web->getIllegalWordZLW();
    ASSERT_TRUE(settled());
    EXPECT_EQ(storedWordFile(), asText(other));
  }

  services.SetWordFile(WebReply::Ok(asText(valid)));
  web->getIllegalWordZLW();
  ASSERT_TRUE(settled());
  EXPECT_EQ(storedWordFile(), asText(valid));
  // Every dropped case still sent its request, plus one for the final valid answer.
  EXPECT_EQ(server.RequestsTo(CFakeLaunchServices::kWordFilePath).size(), dropped.size() + 1);
}

// The diagnostic lines said while a test looks.
std::mutex gSaidLock;
std::vector<std::string> gSaid;
// The lock keeps the diagnostic writer's appends apart from the test's reading of gSaid.
void keepSaid(std::string_view line) {
  std::lock_guard<std::mutex> lock(gSaidLock);
  gSaid.emplace_back(line);
}

TEST_F(QVWebClientManagerTest, AWordFileTheServerHasNotChangedIsLoggedAsSuchNotAsAFailure) {
  services.SetWordFile(WebReply::Status(304));
  // The writer is installed only around the request and removed before reading, so later
  // diagnostics do not reach gSaid.
  roomkernel::SetDiagnosticWriter(keepSaid);
  web->getIllegalWordZLW();
  ASSERT_TRUE(settled());
  roomkernel::SetDiagnosticWriter(nullptr);
  std::lock_guard<std::mutex> lock(gSaidLock);
  std::string said;
  for (const std::string& line : gSaid) said += line + "\n";
  EXPECT_NE(said.find("Word_410.zlw: not changed (304)"), std::string::npos) << said;
  EXPECT_NE(said.find("word file: not changed on the server; the word file in place stays"), std::string::npos)
      << said;
  // No line may contain "failed", so a 304 must not be reported as a failure.
  EXPECT_EQ(said.find("failed"), std::string::npos) << said;
}

TEST_F(QVWebClientManagerTest, TrafficCountersAreRestoredAtLaunchAndRollOverByDayAndMonth) {
  // The counters below are fed while the WWAN flag is on.
  uitily->setIsWWANStatu(true);
  web->flowNumItem()->addFlowNumPic(4096);
  web->flowNumItem()->addFlowNumText(1024);
  // Runs pending loop work before the restart, so the counts added above reach the archive that
  // the restart restores.
  loop.runPending();

  restartClient();
  // 4096 + 1024 = 5120.
  EXPECT_EQ(web->flowNumItem()->todayFlowNum(), 5120) << "the same day: restored as archived";

  // One day later on the fake clock: the daily counts reset while the monthly ones stay.
  loop.setWallNow(loop.wallNow() + std::chrono::hours(24));
  restartClient();
  const QVFlowNumItem& nextDay = *web->flowNumItem();
  EXPECT_EQ(nextDay.todayFlowNum(), 0);
  EXPECT_EQ(nextDay.todayFlowNum(QVFlowNumItem::Kind::kPic), 0);
  EXPECT_EQ(nextDay.monthFlowNum(), 5120) << "the same month";
  // 4096 bytes of pictures shown as "4", that is, in units of 1024.
  EXPECT_EQ(nextDay.monthFlowNumString(QVFlowNumItem::Kind::kPic), "4");

  // Thirty-one more days always lands in a later month, so the monthly counts reset as well.
  loop.setWallNow(loop.wallNow() + std::chrono::hours(24 * 31));
  restartClient();
  EXPECT_EQ(web->flowNumItem()->monthFlowNum(), 0);
  EXPECT_EQ(web->flowNumItem()->monthFlowNum(QVFlowNumItem::Kind::kText), 0);
  // A further restart reads the archive back. Its month date equals the current month, so the
  // roll-over was stored and not just held in memory.
  restartClient();
  EXPECT_EQ(web->flowNumItem()->monthDate(), uitily->currentDateMonth()) << "the roll-over was archived";
}

// Two saved accounts: only the signed-in one and the matching UDID are forgotten, and the other
// stays.
TEST_F(QVWebClientManagerTest, LoggingOutTheCurrentUserForgetsItsAccount) {
  ASSERT_TRUE(uitily->savedAccounts().saveAccount({"chirp_7", "pw", "七", true, 3, 7}));
  ASSERT_TRUE(uitily->savedAccounts().saveAccount({"alice", "pw2", "A", false, 1, 8}));
  defaults().setString(keys::kUDID, "chirp_7");
  signIn(7, false);

  web->logOutCurrentUser();
  EXPECT_TRUE(defaults().boolForKey(keys::kIsLogOut));
  EXPECT_FALSE(uitily->savedAccounts().account("chirp_7"));
  EXPECT_EQ(defaults().stringForKey(keys::kUDID), "") << "a microblog login is not offered again";
  EXPECT_TRUE(uitily->savedAccounts().account("alice"));
  EXPECT_EQ(peers.calls, std::vector<std::string>{"logOut"});
  EXPECT_FALSE(web->currentUserItem());

  // Only the password is cleared; the account record remains.
  web->removeSaveUserItemPassword("alice");
  EXPECT_EQ(uitily->savedAccounts().account("alice")->Password, "");
}

// The delegate call is posted to the loop. Clearing the delegate before the loop runs drops the
// queued notice.
TEST_F(QVWebClientManagerTest, TheDelegateHearsOfSavedRoomsLaterAndOnlyWhileItIsSet) {
  web->setDelegate(&delegate);
  web->OnStoreRoomListRefresh();
  EXPECT_TRUE(delegate.updates.empty()) << "not inside the call";
  loop.runPending();
  EXPECT_EQ(delegate.updates, std::vector<std::string>{"OnStoreRoomListRefresh"});

  web->OnStoreRoomListRefresh();
  web->setDelegate(nullptr);
  loop.runPending();
  // Still one entry: the second notice found no delegate.
  EXPECT_EQ(delegate.updates.size(), 1u);
}

}  // namespace
}  // namespace qv
