// The account manager's web services against the fake account services on
// loopback: what each request carries, how answers and failures are routed,
// purchase-record paging, the photo upload and the QR-code login's address
// check.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVSettingsKeys.h"
#include "client/services/QVOMGWebClientManager.h"
#include "testbed/web/SelfSignedTlsServer.h"
#include "tests/client/support/AccountFixture.h"

namespace qv {
namespace {

using ::testing::_;
using ::testing::ElementsAre;
using ::testing::StrEq;
using testbed::CFakeAccountServices;
using testbed::WebReply;
using Fake = CFakeAccountServices;
using M = QVOMGWebClientManager;

// Passes the text through QVUitilyText::exchangeC and unwraps the result with value(). The
// refused-login replies are built with it, and the delegate is still expected to hear their reason
// exactly as it was written here.
std::string gb(const std::string& text) { return QVUitilyText::exchangeC(text).value(); }

// Each test starts signed in as member 41, named 小明. The delegate's and room's call logs are
// emptied, so that calls made while signing in are not counted against the expectations.
class QVOMGWebServicesTest : public testing::AccountFixture {
 protected:
  QVOMGWebServicesTest() {
    signInMember(41);
    user = web->currentUserItem();
    user->setName("小明");
    delegate.calls.clear();
    room.calls.clear();
  }

  // Runs the main loop until the delegate has heard `count` calls in all.
  bool heard(std::size_t count) {
    // The count is cumulative unless a test clears delegate.calls, which is why a second answer is
    // awaited with heard(2).
    return loop.runUntil([&] { return delegate.calls.size() >= count; });
  }
  // A page of `count` purchase records, the last of month `month`.
  static std::string recordPage(int count, const std::string& month) {
    // Record i (1..count) gets money i*10 and pay_time month-i. So recordPage(10, "2014-05") ends
    // with pay_time "2014-05-10", which the paging test expects as the next request's starting
    // point.
    nlohmann::json page = nlohmann::json::array();
    for (int i = 1; i <= count; ++i) {
      page.push_back({{"money", std::to_string(i * 10)}, {"pay_time", month + "-" + std::to_string(i)}, {"month", month}});
    }
    return page.dump();
  }

  // The signed-in member's user item, kept so tests can read the password, photo number and
  // purchase list that the manager writes into it.
  std::shared_ptr<QVCurrentUserItem> user;
};

TEST_F(QVOMGWebServicesTest, EveryRequestCarriesItsFieldsInOrderWithAValidSignature) {
  // Without a saved token the push-token case would have no "token" value to carry.
  web->saveDeviceToken("tok-1");
  struct Case {
    const char* path;
    std::function<void()> send;
    const char* method;
    std::vector<std::pair<std::string, std::string>> fields;  // every field, in order; "*" any value
    // True means the fake must find a valid signature. False means it must report none at all
    // (nullopt), not an invalid one.
    bool isSigned;
  };
  const std::string hostIP = user->hostIP();
  const std::vector<Case> cases = {
      {Fake::kRegisterPath, [&] { account->userRegisterWithName("bob", "p&w=1 #", "昵称"); }, "GET",
       {{"account", "bob"}, {"nick_nm", "昵称"}, {"password", "p&w=1 #"}, {"pid", "34"}}, false},
      {Fake::kChirrupLoginPath, [&] { account->logInWithChirrupUserName("weibo@x", "p+w"); }, "GET",
       {{"username", "weibo@x"}, {"password", "p+w"}, {"chk", "*"}}, true},
      {Fake::kChirrupTokenLoginPath, [&] { account->submitHaldenchirrupLogin("12345", "tok&en"); }, "GET",
       {{"halden_uid", "12345"}, {"halden_token", "tok&en"}, {"chk", "*"}}, true},
      {Fake::kQQLoginPath, [&] { account->logInWithQQOpenID("open-id", "access"); }, "GET",
       {{"openid", "open-id"}, {"access_token", "access"}, {"sign", "*"}, {"keyid", kQQKeyID}}, true},
      {Fake::kChangePasswordPath, [&] { account->changePassword("新密码", "old&pw"); }, "POST",
       {{"user", "41"}, {"pw", "old&pw"}, {"npw", "新密码"}, {"entry", "quaver"}, {"m", "*"}, {"umd", "1"},
        {"pcp", "1"}, {"ip", hostIP}},
       true},
      {Fake::kRechargePath, [&] { account->rechargeCardNum("6222", "card pw", "100"); }, "POST",
       {{"userid", "41"}, {"u", "10"}, {"paymoney", "100"}, {"paytype", "card"}, {"cardnum", "6222"},
        {"cardpwd", "card pw"}},
       false},
      {Fake::kPurchaseRecordPath, [&] { EXPECT_TRUE(account->getPurchaseRecordList(true)); }, "POST",
       {{"username", "小明"}, {"userid", "41"}, {"sign", "*"}, {"pid", "34"}, {"month", ""}, {"pay_time", ""}}, true},
      {Fake::kFeedbackPath, [&] { EXPECT_TRUE(account->sendFeedBackContent("很好 & 快")); }, "GET",
       {{"uid", "41"}, {"content", "很好 & 快 [来自iphone手机]"}, {"ver", kVersion}, {"ac", "response"}}, false},
      {Fake::kPushTokenPath, [&] { EXPECT_TRUE(account->submitPushDeviceToken()); }, "GET",
       {{"ac", "token"}, {"user_id", "41"}, {"pid", "34"}, {"token", "tok-1"}}, false},
      {Fake::kPhotoUploadPath, [&] { account->uploadPhotoImageWithData(std::string("\x89PNG\0\1", 6)); }, "POST",
       {{"uid", "41"}, {"size", "6"}, {"name", "41_32000.png"}, {"code", "*"}}, true},
  };
  // Checked after the table is built but before any request is sent, so an empty address stops the
  // test before the password-change case can compare against it.
  ASSERT_FALSE(hostIP.empty());
  // The register password "p&w=1 #" and the feedback's "&" must each come back from the fake as
  // one intact value, so reserved characters cannot split or end a field.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    c.send();
    // requested waits until the fake has seen one call on the path. The size check then rules out
    // a second, duplicate request.
    ASSERT_TRUE(requested(c.path, 1));
    const std::vector<Fake::Call> calls = accountServices.Calls(c.path);
    ASSERT_EQ(calls.size(), 1u);
    const Fake::Call& call = calls[0];
    EXPECT_EQ(call.mstrMethod, c.method);
    // Keys are compared as a whole list, so a missing, extra or reordered field fails. "*" skips
    // only the value check, for fields such as chk, sign, m and code.
    std::vector<std::string> keys;
    for (const auto& [key, value] : c.fields) {
      keys.push_back(key);
      if (value != "*") {
        EXPECT_EQ(call.Value(key), value) << key;
      }
    }
    EXPECT_EQ(call.Keys(), keys);
    // An unsigned request must carry no signature the fake can check at all; an invalid one would
    // fail here as well.
    EXPECT_EQ(call.mSignatureValid, c.isSigned ? std::optional<bool>(true) : std::nullopt);
  }
  // The photo body holds a NUL byte, so a size of 6 shows the bytes after it were sent too.
  const Fake::Call photo = accountServices.Calls(Fake::kPhotoUploadPath)[0];
  EXPECT_EQ(photo.mstrBody, std::string("\x89PNG\0\1", 6));
  EXPECT_EQ(photo.mContentType, "Content-Type:application/x-www-form-urlencoded");
  // After the request, nnewPassword already holds the new password. The user's own password
  // changes only on the answer, as the password test shows.
  EXPECT_EQ(user->nnewPassword(), "新密码");
}

TEST_F(QVOMGWebServicesTest, AnswersAndFailuresReachTheirHandlers) {
  struct Case {
    const char* what;
    const char* path;
    WebReply reply;
    std::function<void()> send;
    std::string heard;
  };
  // A 500 status is an answer the manager cannot use. The closed connection below is no answer at
  // all.
  const WebReply failure = WebReply::Status(500);
  const WebReply noAnswer = WebReply::Close();
  const std::string chirrupAccount = "<root><user_id>weibo_7</user_id><password>pw7</password></root>";
  // The codes show how the login routes differ. Success is 101 for every login; a failed microblog
  // account login is 102, a failed token login 105 and a failed QQ login 107. A refused login
  // passes on the service's own code and reason.
  const std::vector<Case> cases = {
      {"recharge", Fake::kRechargePath, WebReply::Ok("3"), [&] { account->rechargeCardNum("1", "2", "50"); },
       "OnRecharge 3"},
      // An error status is an unusable answer (0); only no answer at all is a
      // failed request (-2, 8).
      {"recharge refused", Fake::kRechargePath, failure, [&] { account->rechargeCardNum("1", "2", "60"); },
       "OnRecharge 0"},
      {"recharge unanswered", Fake::kRechargePath, noAnswer, [&] { account->rechargeCardNum("1", "2", "70"); },
       "OnRecharge -2"},
      {"password refused", Fake::kChangePasswordPath, WebReply::Status(404),
       [&] { account->changePassword("a", "b"); }, "OnChangePassword 0"},
      {"password unanswered", Fake::kChangePasswordPath, noAnswer, [&] { account->changePassword("a", "c"); },
       "OnChangePassword -2"},
      {"registration", Fake::kRegisterPath, WebReply::Ok("1"), [&] { account->userRegisterWithName("u1", "p", "n"); },
       "OnRegisterResult 1"},
      {"registration refused", Fake::kRegisterPath, WebReply::Status(503),
       [&] { account->userRegisterWithName("u2", "p", "n"); }, "OnRegisterResult 0"},
      {"registration unanswered", Fake::kRegisterPath, noAnswer,
       [&] { account->userRegisterWithName("u3", "p", "n"); }, "OnRegisterResult 8"},
      {"microblog account", Fake::kChirrupLoginPath, WebReply::Ok(chirrupAccount),
       [&] { account->logInWithChirrupUserName("w", "p"); }, "OnLoginWithType 101 0"},
      {"microblog account failed", Fake::kChirrupLoginPath, failure,
       [&] { account->logInWithChirrupUserName("w2", "p"); }, "OnLoginWithType 102 0"},
      {"microblog token", Fake::kChirrupTokenLoginPath,
       WebReply::Ok(R"({"result":"succ","user_id":123,"user_pwd":"x"})"),
       [&] { account->submitHaldenchirrupLogin("1", "t"); }, "OnLoginWithType 101 123"},
      {"microblog token refused", Fake::kChirrupTokenLoginPath,
       WebReply::Ok(gb(R"({"result":"fail","code":5,"reason":"过期"})")),
       [&] { account->submitHaldenchirrupLogin("2", "t"); }, "OnLoginWithType 5 0 过期"},
      {"microblog token failed", Fake::kChirrupTokenLoginPath, failure,
       [&] { account->submitHaldenchirrupLogin("3", "t"); }, "OnLoginWithType 105 0"},
      {"QQ", Fake::kQQLoginPath, WebReply::Ok(R"({"result":"succ","user_id":"qq88","user_pwd":"y"})"),
       [&] { account->logInWithQQOpenID("o1", "a"); }, "OnLoginWithType 101 0"},
      {"QQ refused", Fake::kQQLoginPath, WebReply::Ok(gb(R"({"result":"fail","code":7,"reason":"拒绝"})")),
       [&] { account->logInWithQQOpenID("o2", "a"); }, "OnLoginWithType 7 0 拒绝"},
      {"QQ failed", Fake::kQQLoginPath, failure, [&] { account->logInWithQQOpenID("o3", "a"); },
       "OnLoginWithType 107 0"},
      {"feedback", Fake::kFeedbackPath, WebReply::Ok(R"({"type":1})"), [&] { account->sendFeedBackContent("a"); },
       "OnFeedBackResult 1"},
      {"feedback of type 2", Fake::kFeedbackPath, WebReply::Ok(R"({"type":2})"),
       [&] { account->sendFeedBackContent("b"); }, "OnFeedBackResult 0"},
      {"feedback failed", Fake::kFeedbackPath, failure, [&] { account->sendFeedBackContent("c"); },
       "OnFeedBackResult 0"},
      {"purchase records failed", Fake::kPurchaseRecordPath, failure, [&] { account->getPurchaseRecordList(true); },
       "OnGetPurchaseList 0"},
  };
  // The reply is queued before the request is sent. settled and runPending then let any late
  // second delegate call arrive, so ElementsAre catches it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    accountServices.Answer(c.path, {c.reply});
    delegate.calls.clear();
    c.send();
    ASSERT_TRUE(heard(1));
    ASSERT_TRUE(settled());
    loop.runPending();
    EXPECT_THAT(delegate.calls, ElementsAre(c.heard));
  }
}

// A token login that names account 123 with password "x" must call the kernel's Login with those
// credentials as strings and product 34.
TEST_F(QVOMGWebServicesTest, LoginsThroughOtherAccountsLogInWithTheAccountTheyName) {
  accountServices.Answer(Fake::kChirrupTokenLoginPath, {WebReply::Ok(R"({"result":"succ","user_id":123,"user_pwd":"x"})")});
  EXPECT_CALL(kernel.base, Login(StrEq("123"), StrEq("x"), _, _, _, 34));
  EXPECT_EQ(account->submitHaldenchirrupLogin("1", "t"), M::kLoginSent);
  ASSERT_TRUE(heard(1));
  // The login type is set on the account when the answer arrives, before the kernel replies.
  EXPECT_EQ(account->userLoginType(), 1);
  // After the kernel's answer, the type must also be on the web's current user item.
  kernel.LoginAnswer(1, 123);
  loop.runPending();
  EXPECT_EQ(web->currentUserItem()->userLoginType(), 1);

  // A named account without a password cannot log in.
  accountServices.Answer(Fake::kQQLoginPath, {WebReply::Ok(R"({"result":"succ","user_id":"qq88"})")});
  delegate.calls.clear();
  // A QQ success without user_pwd must not reach the kernel. It is reported with 102, not QQ's
  // failure code 107.
  EXPECT_CALL(kernel.base, Login).Times(0);
  account->logInWithQQOpenID("o", "a");
  ASSERT_TRUE(heard(1));
  EXPECT_THAT(delegate.calls, ElementsAre("OnLoginWithType 102 0"));
}

TEST_F(QVOMGWebServicesTest, AChangedPasswordBecomesTheUsersAndReachesTheRoomKernel) {
  // Two replies are queued, one for each change below.
  accountServices.Answer(Fake::kChangePasswordPath, {WebReply::Ok("1"), WebReply::Ok("2")});
  account->changePassword("newpw", "secret");
  ASSERT_TRUE(heard(1));
  EXPECT_THAT(delegate.calls, ElementsAre("OnChangePassword 1"));
  // An answer of 1 is passed on, but the user keeps "secret" and the room kernel hears nothing.
  EXPECT_EQ(user->password(), "secret");
  EXPECT_TRUE(room.calls.empty());

  account->changePassword("newpw2", "secret");
  ASSERT_TRUE(heard(2));
  EXPECT_EQ(delegate.calls.back(), "OnChangePassword 2");
  // Only an answer of 2 adopts the new password and sends setUserInfo to the room kernel.
  EXPECT_EQ(user->password(), "newpw2");
  EXPECT_THAT(room.calls, ElementsAre("setUserInfo"));
}

TEST_F(QVOMGWebServicesTest, PurchaseRecordsComeInPagesOfTenUntilAShorterOne) {
  accountServices.Answer(Fake::kPurchaseRecordPath,
                         {WebReply::Ok(recordPage(10, "2014-05")), WebReply::Ok(recordPage(9, "2014-04"))});
  EXPECT_TRUE(account->getPurchaseRecordList(true));
  ASSERT_TRUE(heard(1));
  // A full page of ten reports 0, so the caller may ask for more.
  EXPECT_THAT(delegate.calls, ElementsAre("OnGetPurchaseList 0")) << "ten: more may follow";
  // The first exchange must finish before the next page is asked for.
  ASSERT_TRUE(settled());

  EXPECT_TRUE(account->getPurchaseRecordList(false));
  ASSERT_TRUE(heard(2));
  EXPECT_EQ(delegate.calls.back(), "OnGetPurchaseList 1") << "nine: the last page";
  const std::vector<Fake::Call> calls = accountServices.Calls(Fake::kPurchaseRecordPath);
  ASSERT_EQ(calls.size(), 2u);
  // The second request starts from the last record of the first page: month "2014-05", pay_time
  // "2014-05-10".
  EXPECT_EQ(calls[1].Value("month"), "2014-05") << "the next page starts after the last record";
  EXPECT_EQ(calls[1].Value("pay_time"), "2014-05-10");
  // Both pages are kept together: 10 + 9 = 19, in memory and in the archived recharge list.
  EXPECT_EQ(user->purchaseList().size(), 19u);
  const auto archived = uitily->localListWithFileName(archives::kRechargeList);
  ASSERT_TRUE(archived);
  EXPECT_EQ(archived->size(), 19u);

  // Starting again forgets the pages.
  ASSERT_TRUE(settled());
  EXPECT_TRUE(account->getPurchaseRecordList(true));
  ASSERT_TRUE(heard(3));
  // Starting again sends an empty month. The third request gets a nine-record page, so a list of 9
  // shows the earlier 19 were dropped rather than added to.
  EXPECT_EQ(accountServices.Calls(Fake::kPurchaseRecordPath)[2].Value("month"), "");
  EXPECT_EQ(user->purchaseList().size(), 9u);
}

TEST_F(QVOMGWebServicesTest, APhotoUploadNamesTheNextNumberAndTakesTheOneTheServiceStored) {
  struct Case {
    std::int32_t current;
    std::string reply;
    std::string name;  // as sent
    std::string heard;
    std::int32_t after;
  };
  // The sent name is built from the current number. 32000 gives 32001 and 32768 gives 32769, while
  // 5 and 32769 both give 32000. The stored number comes from the reply: digits after "_" and
  // before ".png", even behind a path prefix.
  const std::vector<Case> cases = {
      {32768, "41_32769.png", "41_32769.png", "OnChgUserPhoto 1", 32769},
      {32000, "/upload/41_32001.png", "41_32001.png", "OnChgUserPhoto 1", 32001},
      {32769, "41_32000.png", "41_32000.png", "OnChgUserPhoto 1", 32000},
      {5, "num=5", "41_32000.png", "OnChgUserPhoto 5", 5},
      {5, "41.png", "41_32000.png", "OnChgUserPhoto 0", 5},        // no number in the name
      {5, "41_.png", "41_32000.png", "OnChgUserPhoto 0", 5},
      {5, "41_x1.png", "41_32000.png", "OnChgUserPhoto 0", 5},
      {5, "a.png_32001", "41_32000.png", "OnChgUserPhoto 0", 5},  // "_" after ".png"
      {5, "error", "41_32000.png", "OnChgUserPhoto 0", 5},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Every iteration adds one call, so call i belongs to case i.
    const Case& c = cases[i];
    SCOPED_TRACE(c.reply);
    user->setPhoneNum(c.current);
    accountServices.Answer(Fake::kPhotoUploadPath, {WebReply::Ok(c.reply)});
    delegate.calls.clear();
    account->uploadPhotoImageWithData("picture");
    // The delegate is told before uploadPhotoImageWithData returns, so no loop run is needed here.
    EXPECT_THAT(delegate.calls, ElementsAre(c.heard)) << "told before the call returns";
    EXPECT_EQ(user->storedPhoneNum(), c.after);
    EXPECT_EQ(accountServices.Calls(Fake::kPhotoUploadPath).at(i).Value("name"), c.name);
  }
  // An error status fails the upload even when its body holds a name that would otherwise be
  // taken.
  accountServices.Answer(Fake::kPhotoUploadPath, {WebReply::Status(500, "41_32001.png")});
  delegate.calls.clear();
  account->uploadPhotoImageWithData("picture");
  EXPECT_THAT(delegate.calls, ElementsAre("OnChgUserPhoto 0"));
}

TEST_F(QVOMGWebServicesTest, AQRCodeLoginSendsTheCredentialsOnlyToAnAccountHostOverHttps) {
  // Anything but an https address of an account host is refused at once.
  for (const std::string& url : {server.BaseUrl() + "/qr.php?code=1", std::string("https://evil.example/qr.php?c=1"),
                                 "https://" + server.BaseUrl().substr(7) + "@evil.example/qr"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(account->submitQRLogin(url), M::kRefusedAddress);
  }
  // A refused address leaves no QR address stored.
  EXPECT_FALSE(account->QRLoginUrl());

  testbed::SelfSignedTlsServer tls;
  const std::string passport = "https://127.0.0.1:" + std::to_string(tls.Port());
  // The rebuilt manager gets the plain test server as web.all and the TLS server's https address
  // as web.passport, so https to an account host is possible.
  const CEndpoints hosts = CEndpoints::Parse("web.all = " + server.BaseUrl() + "\nweb.passport = " + passport, "test",
                                             [](std::string_view) {});
  makeAccount(&kernel, &hosts);
  // An address with a fragment is refused even on the passport host.
  EXPECT_EQ(account->submitQRLogin(passport + "/qr.php?code=1#x"), M::kRefusedAddress);
  EXPECT_EQ(account->submitQRLogin(passport + "/qr.php?code=1"), M::kRequestSent);
  ASSERT_TRUE(account->QRLoginUrl());
  // The stored address appends the member's id and password to the scanned one.
  EXPECT_EQ(*account->QRLoginUrl(), passport + "/qr.php?code=1&user_id=41&password=secret");
  // The test's certificate is nobody's: the request fails, and the failure's
  // text is no JSON.
  ASSERT_TRUE(heard(1));
  EXPECT_THAT(delegate.calls, ElementsAre("OnSubmitQRLoginResult nil"));
  // The plain server must not receive the credentials through any fallback.
  EXPECT_TRUE(server.RequestsTo("/qr.php").empty());

  // The answer's JSON reaches the delegate as it is.
  delegate.calls.clear();
  for (const std::string& body : {std::string(R"({"result":"ok"})"), std::string("<html>")}) {
    // Each answer is simulated by finishing a request for the stored QR address and feeding it to
    // receiveData. This shows routing goes by that address.
    auto answer = std::make_shared<QVFormRequest>(*account->QRLoginUrl());
    answer->finish(200, body, std::nullopt);
    account->receiveData(Notification{*account->QRLoginUrl(), answer});
  }
  // A JSON body is passed on as its text; a body that is not JSON is reported as nil.
  EXPECT_THAT(delegate.calls, ElementsAre(R"(OnSubmitQRLoginResult {"result":"ok"})", "OnSubmitQRLoginResult nil"));
}

// With no QR address stored, a JSON answer to another request must not be taken for the QR login's
// answer.
TEST_F(QVOMGWebServicesTest, BeforeAnyQRCodeLoginOtherAnswersNeverTakeItsRoute) {
  web->saveDeviceToken("tok-1");
  accountServices.Answer(Fake::kPushTokenPath, {WebReply::Ok(R"({"result":"ok"})")});
  EXPECT_TRUE(account->submitPushDeviceToken());
  ASSERT_TRUE(requested(Fake::kPushTokenPath, 1));
  ASSERT_TRUE(settled());
  loop.runPending();
  EXPECT_TRUE(delegate.calls.empty());
}

TEST_F(QVOMGWebServicesTest, NothingGoesOutWithoutANetworkAGuestOrTheKeyThatSignsIt) {
  web->saveDeviceToken("tok-1");
  // With the network down, the login calls return kNoNetwork and the bool calls return false. The
  // void calls must neither send later nor tell the delegate, even after the network returns and
  // the loop runs.
  networkDown();
  EXPECT_EQ(account->userRegisterWithName("a", "b", "c"), M::kNoNetwork);
  EXPECT_EQ(account->logInWithChirrupUserName("a", "b"), M::kNoNetwork);
  EXPECT_EQ(account->submitHaldenchirrupLogin("a", "b"), M::kNoNetwork);
  EXPECT_EQ(account->logInWithQQOpenID("a", "b"), M::kNoNetwork);
  EXPECT_EQ(account->submitQRLogin("https://x/"), M::kNoNetwork);
  EXPECT_FALSE(account->getPurchaseRecordList(true));
  EXPECT_FALSE(account->sendFeedBackContent("a"));
  EXPECT_FALSE(account->submitPushDeviceToken());
  account->changePassword("a", "b");
  account->rechargeCardNum("a", "b", "1");
  networkUp();
  loop.runPending();
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_TRUE(delegate.calls.empty());

  // Without the account salt nothing is signed, and the login fails as an
  // unanswered one does.
  QVOMGWebClientManager::Environment environment;
  environment.session = session.get();
  environment.web = web.get();
  environment.kernel = &kernel;
  environment.http = &http;
  environment.endpoints = &endpoints;
  environment.wordFilter = [this]() -> const QVCheckIllegalManager& { return wordFilter; };
  QVOMGWebClientManager unsigned_(std::move(environment));
  unsigned_.setDelegate(&delegate);
  // The login still returns kLoginSent although nothing goes out. The failure reaches the delegate
  // afterwards as 102, and the password change reports -2.
  EXPECT_EQ(unsigned_.logInWithChirrupUserName("w", "p"), M::kLoginSent);
  unsigned_.changePassword("a", "b");
  ASSERT_TRUE(heard(2));
  EXPECT_THAT(delegate.calls, ElementsAre("OnLoginWithType 102 0", "OnChangePassword -2"));
  EXPECT_TRUE(accountServices.Calls(Fake::kChirrupLoginPath).empty());
  EXPECT_TRUE(accountServices.Calls(Fake::kChangePasswordPath).empty());
}

}  // namespace
}  // namespace qv
