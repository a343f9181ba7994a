/*
 * Drives QVPromotionManager against fake launch services on the test loop's clock. It checks that
 * the install report goes at each launch until the service answers "1", and that a new account's
 * room time is summed over stays and reported signed with the salt. Time whose report got no
 * answer is kept per user for a later report. The report at quit is retried within a time budget,
 * and a report that got any answer is not sent again.
 */
#include "client/services/QVPromotionManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "client/model/QVDateCategory.h"
#include "client/model/QVSettingsKeys.h"
#include "tests/client/support/WebClientFixture.h"

namespace qv {
namespace {

using std::chrono::milliseconds;
using testbed::CFakeLaunchServices;
using testbed::WebReply;

class QVPromotionManagerTest : public testing::WebClientFixture {
 protected:
  QVPromotionManager& promotion() { return web->promotionManager(); }
  // One stay in a room of `length`.
  void stay(std::chrono::duration<double> length) {
    // Time passes only by advancing the loop, so the summed time is exact: 90.4 s + 30 s gives
    // 120.4.
    promotion().start();
    loop.advance(std::chrono::duration_cast<Duration>(length));
    promotion().stop();
  }
  // Sends the report at logout and waits until it is answered.
  bool reportAtLogout() {
    // false selects the logout report; settled waits for it to be answered.
    promotion().sendPromotion(false);
    return settled();
  }
  std::vector<CFakeLaunchServices::OnlineTimeReport> reports() const { return services.OnlineTimeReports(); }
};

TEST_F(QVPromotionManagerTest, TheInstallReportGoesAtEveryLaunchUntilTheServiceSaysOne) {
  services.SetInstallAnswer(WebReply::Ok("0"));
  web->didFinishLaunching();
  const WallTime installed = loop.wallNow();
  ASSERT_TRUE(requested(CFakeLaunchServices::kInstallPath, 1));
  ASSERT_TRUE(settled());
  // The setup date stays in the defaults while the report is owed.
  EXPECT_TRUE(uitily->userDefaults().contains(keys::kPromotionSetupDate)) << "an answer of 0 leaves it owed";

  const std::vector<std::string> expected = {
      "Quaver", "0", kVersion, "install", "71", "7102", kMac,
      QVDateCategory::dateString(installed), QVPromotionManager::kInstallReportID};
  EXPECT_EQ(services.InstallReports().at(0).mFields, expected);
  // The report ID's length is fixed at 19 characters.
  EXPECT_EQ(std::string(QVPromotionManager::kInstallReportID).size(), 19u);

  // Thirty hours later, the resent report must still carry the first launch's date.
  loop.setWallNow(installed + std::chrono::hours(30));
  services.SetInstallAnswer(WebReply::Ok("1"));
  restartClient();
  web->didFinishLaunching();
  ASSERT_TRUE(requested(CFakeLaunchServices::kInstallPath, 2));
  ASSERT_TRUE(settled());
  EXPECT_EQ(services.InstallReports().at(1).mFields, expected) << "the install date, not the launch's";
  EXPECT_FALSE(uitily->userDefaults().contains(keys::kPromotionSetupDate));

  restartClient();
  web->didFinishLaunching();
  // Three requests to the operator path show the third launch ran, while the install count stays
  // at 2.
  ASSERT_TRUE(requested(CFakeLaunchServices::kOperatorPath, 3));
  ASSERT_TRUE(settled());
  EXPECT_EQ(services.InstallReports().size(), 2u) << "acknowledged: never sent again";
}

TEST_F(QVPromotionManagerTest, OnlineTimeOfANewAccountIsSummedOverItsStaysAndSignedWithTheSalt) {
  signIn(860012345678, true);
  stay(std::chrono::duration<double>(90.4));
  stay(std::chrono::seconds(30));
  EXPECT_DOUBLE_EQ(promotion().validTime(), 120.4);
  ASSERT_TRUE(reportAtLogout());

  ASSERT_EQ(reports().size(), 1u);
  const CFakeLaunchServices::OnlineTimeReport report = reports()[0];
  // The 120.4 s are sent as "120". The "ip" field carries kMac. m is the MD5 of the fields joined
  // as a query string with the salt appended.
  const testbed::WebFields expected = {
      {"userid", "860012345678"}, {"mac", kMac}, {"ip", kMac}, {"ontime", "120"},
      {"product", "34"}, {"qid1", "71"}, {"qid2", "7102"}, {"version", kVersion},
      {"m", CFakeLaunchServices::Md5Hex("userid=860012345678&mac=" + std::string(kMac) + "&ip=" +
                                        kMac + "&ontime=120&product=34&qid1=71&qid2=7102&version=" +
                                        kVersion + kSalt)}};
  EXPECT_EQ(report.mFields, expected);
  EXPECT_TRUE(report.mbSignatureValid);
  EXPECT_EQ(promotion().validTime(), 0);
  // A report that was answered clears both the running total and anything owed.
  EXPECT_EQ(promotion().owedOnlineTime(860012345678), 0);

  ASSERT_TRUE(reportAtLogout());
  EXPECT_EQ(reports().size(), 1u) << "nothing left to report";
}

TEST_F(QVPromotionManagerTest, OnlyANewAccountsRoomTimeCounts) {
  signIn(7, false);
  stay(std::chrono::minutes(5));
  // An account that is not new counts nothing, even for five minutes.
  EXPECT_EQ(promotion().validTime(), 0);

  // A stay of a new account that outlives the sign-in ends with it.
  signIn(8, true);
  promotion().start();
  loop.advance(std::chrono::seconds(40));
  // Clearing the user mid-stay ends the stay. The stop without a start for account 9 adds nothing,
  // so no report is made.
  web->setCurrentUserItem(nullptr);
  promotion().stop();
  signIn(9, true);
  loop.advance(std::chrono::seconds(50));
  promotion().stop();
  ASSERT_TRUE(reportAtLogout());
  EXPECT_TRUE(reports().empty());
}

TEST_F(QVPromotionManagerTest, AReportUnderAnotherSaltFailsTheServicesCheck) {
  // The report is still sent under the other salt, but the fake's check must reject its signature.
  makeManager(kVersion, "[other]4k7m2x9p5w3a8zz");
  signIn(5, true);
  stay(std::chrono::seconds(61));
  ASSERT_TRUE(reportAtLogout());
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_FALSE(reports()[0].mbSignatureValid);
}

TEST_F(QVPromotionManagerTest, UnsentOnlineTimeIsKeptForItsUserUntilAReportIsAnswered) {
  ::testing::internal::CaptureStderr();
  signIn(21, true);
  stay(std::chrono::seconds(100));
  // A closed connection is no answer, so the 100 s stay owed to user 21.
  services.SetOnlineTimeAnswer(WebReply::Close());
  ASSERT_TRUE(reportAtLogout());
  EXPECT_DOUBLE_EQ(promotion().owedOnlineTime(21), 100);

  // Another user signs in meanwhile; the next run reports both, each under
  // its own id.
  signIn(22, true);
  stay(std::chrono::seconds(7));
  // With no reachability flags, sendPromotion sends nothing.
  network.setFlags(std::nullopt);
  promotion().sendPromotion(false);
  network.setFlags(kReachabilityReachable);
  EXPECT_EQ(reports().size(), 1u) << "no network: nothing sent";

  restartClient();
  services.SetOnlineTimeAnswer(WebReply::Ok("1"));
  ASSERT_TRUE(reportAtLogout());
  // After the restart both debts go out as separate reports, in order, each with its own user and
  // time.
  ASSERT_EQ(reports().size(), 3u);
  EXPECT_EQ(reports()[1].Value("userid"), "21");
  EXPECT_EQ(reports()[1].Value("ontime"), "100");
  EXPECT_EQ(reports()[2].Value("userid"), "22");
  EXPECT_EQ(reports()[2].Value("ontime"), "7");
  EXPECT_TRUE(reports()[2].mbSignatureValid);
  EXPECT_EQ(promotion().owedOnlineTime(21), 0);
  EXPECT_FALSE(uitily->userDefaults().contains(keys::kPromotionOnlineTime));

  const std::string logged = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(logged.find("kept for the next report"), std::string::npos);
  EXPECT_EQ(logged.find(kSalt), std::string::npos) << "the salt is never logged";
  // The salt must appear neither in the captured log nor in any file under the test directory.
  EXPECT_TRUE(dir.filesContaining(kSalt).empty()) << "nor written";
}

TEST_F(QVPromotionManagerTest, TheReportAtQuitIsSentAgainOnAFailureAndStopsWithinItsBudget) {
  signIn(31, true);
  stay(std::chrono::seconds(12));
  server.Script(CFakeLaunchServices::kOnlineTimePath, {WebReply::Close(), WebReply::Ok("1")});
  promotion().sendPromotion(true);
  // The closed first attempt is retried at once, and both requests happen before
  // sendPromotion(true) returns.
  EXPECT_EQ(server.RequestsTo(CFakeLaunchServices::kOnlineTimePath).size(), 2u) << "sent before it returned";
  EXPECT_EQ(promotion().owedOnlineTime(31), 0);

  // A service that never answers holds the quit up for the budget at most.
  quitReportBudget = milliseconds(400);
  makeManager();
  stay(std::chrono::seconds(9));
  server.Route(CFakeLaunchServices::kOnlineTimePath, WebReply::Hang());
  const auto started = std::chrono::steady_clock::now();
  promotion().sendPromotion(true);
  const auto took = std::chrono::steady_clock::now() - started;
  // A hanging service holds the quit for about the 400 ms budget and keeps the 9 s owed.
  EXPECT_GE(took, milliseconds(300));
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_DOUBLE_EQ(promotion().owedOnlineTime(31), 9) << "kept for the next report";
}

// The service may have counted a report it answered, even with an error: only
// a report that got no answer at all goes again.
TEST_F(QVPromotionManagerTest, AReportThatGotAnAnswerIsNeverSentAgain) {
  signIn(41, true);
  for (const bool atQuit : {true, false}) {
    SCOPED_TRACE(atQuit ? "at quit" : "at logout");
    stay(std::chrono::seconds(20));
    const std::size_t before = reports().size();
    // A 500 answer counts as delivered: nothing is owed, and the next report has nothing to send.
    services.SetOnlineTimeAnswer(WebReply::Status(500, "busy"));
    if (atQuit) {
      promotion().sendPromotion(true);
    } else {
      ASSERT_TRUE(reportAtLogout());
    }
    EXPECT_EQ(reports().size(), before + 1);
    EXPECT_EQ(promotion().owedOnlineTime(41), 0);
    services.SetOnlineTimeAnswer(WebReply::Ok("1"));
    ASSERT_TRUE(reportAtLogout());
    EXPECT_EQ(reports().size(), before + 1) << "nothing owed, nothing sent";
  }
}

}  // namespace
}  // namespace qv
