/*
 * Builds an account manager for tests over the FakeOMGKernel, or any IOMGKernel a test passes,
 * pointed at the fake account services on the web fixture's server. The manager and the fake
 * services get the same test keys, so requests signed by one are accepted by the other. A
 * recording delegate and a recording room peer turn every call the manager makes into a text line
 * for tests to compare, and LoopClock gives kernels the main loop's manual time in milliseconds.
 * makeAccount must run again whenever the kernel or endpoints change, and signInMember drives a
 * member login through the kernel's answer and the fetches after it.
 */
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "RoomKernel/base/Clock.h"
#include "client/platform/ManualMainLoop.h"
#include "client/services/QVCheckIllegalManager.h"
#include "client/services/QVOMGRoomPeer.h"
#include "client/services/QVOMGWebClientDelegate.h"
#include "client/services/QVOMGWebClientManager.h"
#include "testbed/web/FakeAccountServices.h"
#include "tests/client/support/FakeOMGKernel.h"
#include "tests/client/support/WebClientFixture.h"

namespace qv::testing {

// What the window in front hears from the account manager, one line per
// call.
struct RecordingAccountDelegate final : QVOMGWebClientDelegate {
  // The reason is appended only when non-empty, so "OnLoginWithType 1 5" has no trailing space.
  void OnLoginWithType(std::int32_t result, std::int64_t userID, const std::string& reason) override {
    calls.push_back("OnLoginWithType " + std::to_string(result) + " " + std::to_string(userID) +
                    (reason.empty() ? std::string() : " " + reason));
  }
  void OnChgUserInfo(bool success, const std::string& reason, std::int32_t type) override {
    calls.push_back("OnChgUserInfo " + std::to_string(success) + " " + reason + " " + std::to_string(type));
  }
  void OnChgUserPhoto(std::int32_t result) override { calls.push_back("OnChgUserPhoto " + std::to_string(result)); }
  void OnRegisterResult(std::int64_t result) override {
    calls.push_back("OnRegisterResult " + std::to_string(result));
  }
  void OnSubmitQRLoginResult(const std::optional<nlohmann::json>& answer) override {
    // "nil" stands for no answer; otherwise the JSON's compact dump is recorded.
    calls.push_back("OnSubmitQRLoginResult " + (answer ? answer->dump() : std::string("nil")));
  }
  void OnChangePassword(std::int32_t result) override {
    calls.push_back("OnChangePassword " + std::to_string(result));
  }
  void OnRecharge(std::int32_t result) override { calls.push_back("OnRecharge " + std::to_string(result)); }
  void OnFeedBackResult(bool success) override { calls.push_back("OnFeedBackResult " + std::to_string(success)); }
  void OnGetPurchaseList(bool lastPage) override {
    calls.push_back("OnGetPurchaseList " + std::to_string(lastPage));
  }
  void OnUserInfo(std::int64_t userID) override { calls.push_back("OnUserInfo " + std::to_string(userID)); }
  void OnUserInfoFail(std::int64_t userID) override { calls.push_back("OnUserInfoFail " + std::to_string(userID)); }
  void OnOMGUserValueOfUserLevel(std::int64_t userID) override {
    calls.push_back("OnOMGUserValueOfUserLevel " + std::to_string(userID));
  }
  void OnOMGUserBalance() override { calls.emplace_back("OnOMGUserBalance"); }
  void OnStoreRoom(std::int32_t roomID, std::uint8_t type, bool isSuc) override {
    calls.push_back("OnStoreRoom " + std::to_string(roomID) + " " + std::to_string(type) + " " +
                    std::to_string(isSuc));
  }
  void OnUserSequeezeLogOut(std::int64_t userID) override {
    calls.push_back("OnUserSequeezeLogOut " + std::to_string(userID));
  }
  // True when any recorded line equals `call` exactly.
  bool heard(const std::string& call) const { return std::ranges::find(calls, call) != calls.end(); }

  std::vector<std::string> calls;
};

// The room manager as far as the account manager reaches it, one line per
// call; `entered` plays an entered room.
struct RecordingRoomPeer final : QVOMGRoomPeer {
  void createRoomObject() override { calls.emplace_back("createRoomObject"); }
  // Tests set `entered` to make the account manager see an entered room.
  bool isSuc() const override { return entered; }
  void reConnectionRoom1(Duration delay) override {
    // The delay is recorded in whole milliseconds, so 1 s records "reConnectionRoom1 1000".
    calls.push_back("reConnectionRoom1 " +
                    std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(delay).count()));
  }
  void ConnectMps() override { calls.emplace_back("ConnectMps"); }
  void LogOutRoom() override { calls.emplace_back("LogOutRoom"); }
  void roomLogOut() override { calls.emplace_back("roomLogOut"); }
  void setUserInfo() override { calls.emplace_back("setUserInfo"); }
  bool modifyUserInfoWithType(std::int32_t type, const std::string& value) override {
    calls.push_back("modifyUserInfoWithType " + std::to_string(type) + " " + value);
    // Always true, so the account manager sees every change accepted.
    return true;
  }
  void OnUserInfo(std::int64_t userID) override { calls.push_back("OnUserInfo " + std::to_string(userID)); }
  void OnStoreRoom(std::int32_t roomID, std::uint8_t type, bool isSuc) override {
    calls.push_back("OnStoreRoom " + std::to_string(roomID) + " " + std::to_string(type) + " " +
                    std::to_string(isSuc));
  }
  bool heard(const std::string& call) const { return std::ranges::find(calls, call) != calls.end(); }

  bool entered = false;
  std::vector<std::string> calls;
};

// The main loop's clock, in the account kernel's terms.
class LoopClock final : public IClock {
 public:
  explicit LoopClock(const ManualMainLoop& loop) : mLoop(loop) {}
  // Milliseconds since the loop clock's epoch; advancing the loop by 1.5 s raises the value by
  // 1500.
  std::int64_t NowMs() const override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(mLoop.monotonicNow().time_since_epoch()).count();
  }

 private:
  // Holds a reference, so the loop must outlive this clock.
  const ManualMainLoop& mLoop;
};

// The account manager of a client on the test's main loop, over a kernel the
// test plays (or any other it passes), with the fake account services on
// the web fixture's server, the test salts and a recording delegate and room
// manager.
class AccountFixture : public WebClientFixture {
 protected:
  // The same six values go both into the manager's keys and into the fake account services below.
  static constexpr char kAccountSalt[] = "saltword";
  static constexpr char kChirrupSalt[] = "0123456789abcdef0123456789abcdef";
  static constexpr char kQQSalt[] = "fedcba9876543210fedcba9876543210";
  static constexpr char kQQKeyID[] = "123456789";
  static constexpr char kPasswordKey[] = "00112233445566778899aabbccddeeff";
  static constexpr char kRecordSalt[] = "Ab12Cd34-Ef56Gh78-Ij90Kl12-Mn34Op56";

  // Built over the fixture's kernel; a test that needs another kernel calls makeAccount again.
  AccountFixture() { makeAccount(&kernel); }
  // Destroys the manager in the destructor body, before any member or base part it points to.
  ~AccountFixture() override { account.reset(); }

  static QVServiceKeys testKeys() {
    return QVServiceKeys({{servicekeys::kAccountSalt, kAccountSalt},
                          {servicekeys::kChirrupSalt, kChirrupSalt},
                          {servicekeys::kQQSalt, kQQSalt},
                          {servicekeys::kQQKeyID, kQQKeyID},
                          {servicekeys::kPasswordKey, kPasswordKey},
                          {servicekeys::kRecordSalt, kRecordSalt}});
  }

  // An account manager over `omg`, on `hosts` (the web fixture's endpoints
  // by default).
  void makeAccount(IOMGKernel* omg, const CEndpoints* hosts = nullptr) {
    // The old manager goes before the new one is built, so two never exist at once.
    account.reset();
    QVOMGWebClientManager::Environment environment;
    environment.session = session.get();
    environment.web = web.get();
    environment.kernel = omg;
    environment.http = &http;
    // Without `hosts`, the web fixture's endpoints are used.
    environment.endpoints = hosts != nullptr ? hosts : &endpoints;
    environment.keys = testKeys();
    // Handed as a function returning a reference, so the manager reads the fixture's own filter
    // rather than a copy.
    environment.wordFilter = [this]() -> const QVCheckIllegalManager& { return wordFilter; };
    environment.photoUploadTimeOut = std::chrono::seconds(10);
    account = std::make_unique<QVOMGWebClientManager>(std::move(environment));
    account->setDelegate(&delegate);
    account->setRoomPeer(&room);
  }

  // Logs in as member `name`, lets the kernel answer with `id` and runs
  // the fetches that follow.
  void signInMember(std::int64_t id, const std::string& name = "alice") {
    // The login must be sent; the kernel then answers with result 1 and `id`, and advancing by
    // kAfterLoginFetchDelay runs the fetches that follow before the login is checked.
    ASSERT_EQ(account->loginWithUserName(name, "secret"), QVOMGWebClientManager::kLoginSent);
    kernel.LoginAnswer(1, id);
    loop.advance(QVOMGWebClientManager::kAfterLoginFetchDelay);
    ASSERT_TRUE(account->isLogin());
  }

  // Flags 0 mean unreachable.
  void networkDown() { network.setFlags(0); }
  void networkUp() { network.setFlags(kReachabilityReachable); }

  FakeOMGKernel kernel;
  // Uses uitily from the base fixture, which is built before any member here.
  QVCheckIllegalManager wordFilter{*uitily};
  // The same six key values as in testKeys().
  testbed::CFakeAccountServices accountServices{
      server, {kAccountSalt, kChirrupSalt, kQQSalt, kQQKeyID, kPasswordKey, kRecordSalt}};
  RecordingAccountDelegate delegate;
  RecordingRoomPeer room;
  std::unique_ptr<QVOMGWebClientManager> account;
};

}  // namespace qv::testing
