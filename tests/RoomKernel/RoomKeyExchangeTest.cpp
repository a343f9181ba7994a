#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "RoomKernel/IBaseKernel.h"
#include "RoomKernel/IKernelService.h"
#include "RoomKernel/Kernel.h"
#include "RoomKernel/KernelIds.h"
#include "RoomKernel/RoomDispatcher.h"
#include "RoomKernel/RoomKernel.h"
#include "testbed/FakeRoomServer.h"
#include "testbed/Harness.h"
#include "testbed/RoomKeyServer.h"
#include "testbed/RoomRecords.h"
#include "tests/RoomKernel/RoomBodies.h"

namespace {

using namespace std::chrono_literals;
using testbed::Bytes;
using testbed::ClientKeyMessage;
using testbed::FakeRoomServer;
using testbed::RoomKeyServer;

constexpr auto kTimeout = 5s;
constexpr int kPollIntervalMs = 5;
constexpr std::int32_t kRoom = 880;
constexpr std::uint64_t kUserId = 10001;

struct BnFree {
  void operator()(BIGNUM* apBn) const { BN_free(apBn); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

Bn FromWire(const Bytes& aBytes) {
  return Bn(BN_lebin2bn(aBytes.data(), static_cast<int>(aBytes.size()), nullptr));
}

Bytes ToWire(const BIGNUM* apBn) {
  Bytes bytes(testbed::kKeyBytes);
  EXPECT_GE(BN_bn2lebinpad(apBn, bytes.data(), static_cast<int>(bytes.size())), 0);
  return bytes;
}

// A key request as the server must get it: kind 1, the user id, word count 4
// and 16 bytes of an odd prime of exactly 128 bits.
void ExpectKeyRequest(const ClientKeyMessage& aRequest, std::uint64_t aui64UserId) {
  EXPECT_EQ(aRequest.muiKind, testbed::kKeyRequestKind);
  EXPECT_EQ(aRequest.mi64UserId, static_cast<std::int64_t>(aui64UserId));
  EXPECT_EQ(aRequest.muiWordCount, testbed::kKeyWords);
  ASSERT_EQ(aRequest.mValue.size(), testbed::kKeyBytes);
  const Bn prime = FromWire(aRequest.mValue);
  EXPECT_EQ(BN_num_bits(prime.get()), 128) << "top bit set";
  EXPECT_TRUE(BN_is_odd(prime.get()));
  EXPECT_EQ(BN_check_prime(prime.get(), nullptr, nullptr), 1);
}

// A signed-in client on its main thread (the test thread, through the pump)
// and the room server, with its side of the key exchange, on loopback.
class RoomKeyExchangeTest : public ::testing::Test {
 protected:
  RoomKeyExchangeTest() {
    mKernel.SetProcess(&mProcess);
    void* face = nullptr;
    mKernel.QueryKernel(roomkernel::kBaseKernelId, &face);
    mpBase = static_cast<IBaseKernel*>(face);
    mpBase->SetClientInfo("2.41.390", 1, 34);
    SetUser(kUserId);
  }

  void SetUser(std::uint64_t aui64UserId) {
    mKernel.SetUserInfo(aui64UserId, "me", "pw", 1);
    mui64OwnId = aui64UserId;
  }

  // Logs in and returns the key request that follows the login answer.
  ClientKeyMessage LogIn() {
    mpBase->LoginRoom(kRoom, "127.0.0.1", mServer.Port(), "", "dev-1");
    EXPECT_TRUE(mServer.Accept(kTimeout));
    const auto login = mServer.Receive(kTimeout);
    EXPECT_TRUE(login && testbed::ParseHallLogin(login->mBody)) << "the hall login comes first";
    EXPECT_TRUE(mServer.Reply(testbed::BuildLoginAnswer({})));
    EXPECT_TRUE(mPump.RunUntil([&] { return mProcess.Count<testbed::LoginSucc>() == 1; },
                               kTimeout, "the room login"));
    return mKeys.TakeKeyRequest(kTimeout).value_or(ClientKeyMessage{});
  }

  // Sends a body the client reports (a balance) and runs the client until it
  // is reported: everything the server sent before has been handled then.
  void Settle() {
    ++muiMarkers;
    ASSERT_TRUE(mServer.Reply(roombodies::Balance(static_cast<std::int64_t>(mui64OwnId), muiMarkers)));
    ASSERT_TRUE(mPump.RunUntil(
        [&] { return mProcess.Count<testbed::BalanceNotify>() == muiMarkers; }, kTimeout,
        "the marker"));
  }

  // A server value, answered: the key request must have been taken.
  ClientKeyMessage Rekey() {
    EXPECT_TRUE(mKeys.Rekey());
    Settle();
    return mKeys.TakeReply(kTimeout).value_or(ClientKeyMessage{});
  }

  std::vector<std::string> ChatContents() {
    std::vector<std::string> contents;
    for (const auto& chat : mProcess.EventsOf<testbed::ChatMessage>()) {
      contents.push_back(chat.mstrContent);
    }
    return contents;
  }

  void WaitForChats(std::size_t auiCount) {
    ASSERT_TRUE(mPump.RunUntil(
        [&] { return mProcess.Count<testbed::ChatMessage>() == auiCount; }, kTimeout, "chats"));
  }

  // Proves that the client sent nothing since the last frame taken: what it
  // sends now must be the next frame the server gets.
  void ExpectNothingSentSinceLastFrame() {
    ASSERT_EQ(mpBase->SendChat(0, 0, "", "", "probe"), roomkernel::kSendQueued);
    const auto frame = mServer.Receive(kTimeout);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(testbed::MessageId(frame->mBody), 5383) << "a key reply went out";
  }

  static Bytes Chat(const std::string& astrContent) {
    return roombodies::Chat(0, 31337, 0, "", "", astrContent, kRoom);
  }

  testbed::FakeClock mClock;
  testbed::RecordingProcess mProcess;
  FakeRoomServer mServer;
  RoomKeyServer mKeys{mServer};
  CKernel mKernel{mClock, kPollIntervalMs};
  testbed::Pump mPump{mKernel, mProcess};
  IBaseKernel* mpBase = nullptr;
  std::uint64_t mui64OwnId = 0;
  std::uint32_t muiMarkers = 0;
};

// The whole road: login, key request, the server's value, the reply, an
// enciphered chat; then a second server value re-keys and only envelopes
// under the new key open.
TEST_F(RoomKeyExchangeTest, AgreesAKeyOpensEnvelopesAndReKeys) {
  const ClientKeyMessage request = LogIn();
  ExpectKeyRequest(request, kUserId);

  // The reply carries the user id of the request, whatever the block says now.
  SetUser(kUserId + 1);
  const ClientKeyMessage first = Rekey();
  EXPECT_EQ(first.muiKind, testbed::kKeyReplyKind);
  EXPECT_EQ(first.mi64UserId, static_cast<std::int64_t>(kUserId));
  EXPECT_EQ(first.muiWordCount, testbed::kKeyWords);
  ASSERT_EQ(first.mValue.size(), testbed::kKeyBytes);

  ASSERT_TRUE(mKeys.SendEnciphered(Chat("under the first key")));
  WaitForChats(1);
  const auto chat = mProcess.EventsOf<testbed::ChatMessage>()[0];
  EXPECT_EQ(chat.mui64FromId, 31337u);
  EXPECT_EQ(chat.mstrContent, "under the first key");

  const Bytes stale = testbed::BuildCipherData(mKeys.Encipher(Chat("under the stale key")));
  const ClientKeyMessage second = Rekey();
  EXPECT_NE(second.mValue, first.mValue) << "a new exponent for every server value";
  EXPECT_EQ(second.mi64UserId, static_cast<std::int64_t>(kUserId));

  ASSERT_TRUE(mServer.Reply(stale));
  ASSERT_TRUE(mKeys.SendEnciphered(Chat("under the second key")));
  WaitForChats(2);
  Settle();
  EXPECT_EQ(ChatContents(),
            (std::vector<std::string>{"under the first key", "under the second key"}));
}

// Values that would pin the shared key, or that are not the one shape the
// exchange has, get no reply and leave the key as it was.
TEST_F(RoomKeyExchangeTest, RefusedServerValuesGetNoReplyAndKeepTheKey) {
  LogIn();
  Rekey();
  const Bytes good = mKeys.ServerValue();
  const Bn prime = FromWire(mKeys.Prime());
  Bn pMinusOne(BN_dup(prime.get()));
  BN_sub_word(pMinusOne.get(), 1);
  Bytes zero(16, 0);
  Bytes one(16, 0);
  one[0] = 1;
  Bytes shortValue(good.begin(), good.end() - 1);
  Bytes longValue = good;
  longValue.push_back(0);

  struct Case {
    const char* mpName;
    std::uint32_t muiKind;
    std::uint32_t muiWords;
    Bytes mValue;
  };
  const std::vector<Case> cases = {
      {"0", 1, 4, zero},
      {"1", 1, 4, one},
      {"p - 1", 1, 4, ToWire(pMinusOne.get())},
      {"p", 1, 4, ToWire(prime.get())},
      {"2^128 - 1", 1, 4, Bytes(16, 0xFF)},
      {"word count 3", 1, 3, good},
      {"word count 5", 1, 5, good},
      {"15 bytes", 1, 4, shortValue},
      {"17 bytes", 1, 4, longValue},
      {"no bytes", 1, 4, {}},
      {"kind 0", 0, 4, good},
      {"kind 2", 2, 4, good},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mpName);
    ASSERT_TRUE(mKeys.SendServerKey(c.muiKind, c.muiWords, c.mValue));
  }
  ASSERT_TRUE(mKeys.SendEnciphered(Chat("the key held")));
  WaitForChats(1);
  EXPECT_EQ(ChatContents(), std::vector<std::string>{"the key held"});
  ExpectNothingSentSinceLastFrame();
}

// Envelopes that cannot be opened are dropped; the session goes on.
TEST_F(RoomKeyExchangeTest, EarlyMisalignedAndOversizedEnvelopesAreDropped) {
  LogIn();
  // Before any key: nothing to decipher with.
  ASSERT_TRUE(mServer.Reply(testbed::BuildCipherData(Bytes(32, 0x5A))));
  Settle();
  Rekey();

  const Bytes aligned = mKeys.Encipher(Chat("misaligned"));
  ASSERT_GT(aligned.size(), 4u);
  const Bytes misaligned(aligned.begin(), aligned.end() - 4);
  ASSERT_TRUE(mServer.Reply(testbed::BuildCipherData(misaligned)));
  // A count beyond the largest envelope, with fewer bytes behind it.
  Bytes oversized = testbed::BuildCipherData(mKeys.Encipher(Chat("oversized")));
  oversized[2] = 0x10;  // 6160 = 0x1810
  oversized[3] = 0x18;
  ASSERT_TRUE(mServer.Reply(oversized));
  ASSERT_TRUE(mKeys.SendEnciphered(Chat("whole")));
  WaitForChats(1);
  Settle();
  EXPECT_EQ(ChatContents(), std::vector<std::string>{"whole"});
}

// An envelope may hold another envelope: the body inside reaches the client
// once, however deep, up to the bound; one nested deeper is dropped with a
// log line and the session goes on.
TEST_F(RoomKeyExchangeTest, NestedEnvelopesAreOpenedUpToTheBound) {
  LogIn();
  Rekey();
  // `aiLevels` envelopes around a chat; SendEnciphered adds the outermost.
  const auto sendNested = [&](const std::string& astrContent, int aiLevels) {
    Bytes body = Chat(astrContent);
    for (int level = 1; level < aiLevels; ++level) {
      body = testbed::BuildCipherData(mKeys.Encipher(body));
    }
    return mKeys.SendEnciphered(body);
  };
  constexpr int kBound = CRoomDispatcher::kMaxEnvelopeDepth;
  ASSERT_TRUE(sendNested("two deep", 2));
  ASSERT_TRUE(sendNested("as deep as allowed", kBound));
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(sendNested("too deep", kBound + 1));
  ASSERT_TRUE(mKeys.SendEnciphered(Chat("after")));
  WaitForChats(3);
  Settle();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(ChatContents(),
            (std::vector<std::string>{"two deep", "as deep as allowed", "after"}));
  EXPECT_NE(log.find("RoomKernel: dispatch: dropped 5509"), std::string::npos) << log;
  EXPECT_NE(log.find("envelopes nested deeper than 8"), std::string::npos) << log;
}

// The room kernel alone, over a kernel object that keeps what it is asked to
// send, with the prime thread held back at will.
class MemoryService final : public IKernelService {
 public:
  void SetLastError(std::uint32_t) override {}
  STRU_KERNEL_USER_INFO GetUserInfo() override {
    STRU_KERNEL_USER_INFO user;
    user.muiUserId = kUserId;
    return user;
  }
  void SetVisitorUserInfo(std::uint64_t, const char*, std::uint16_t) override {}
  void PostTask(std::unique_ptr<Task>) override {}
  bool SendRoomData(const char* apBody, std::uint16_t ausLength) override {
    {
      std::lock_guard lock(mMutex);
      mSent.emplace_back(apBody, apBody + ausLength);
    }
    mChanged.notify_all();
    return true;
  }
  bool ConnectRoom(const char*, std::uint16_t) override { return true; }
  std::uint32_t CloseRoom() override { return 0; }
  bool SendMpsData(const char*, std::uint16_t) override { return true; }
  void ConnectMps(const char*, std::uint16_t) override {}
  std::uint32_t CloseMps() override { return 0; }

  std::vector<Bytes> WaitForSent(std::size_t auiCount) {
    std::unique_lock lock(mMutex);
    mChanged.wait_for(lock, kTimeout, [&] { return mSent.size() >= auiCount; });
    return mSent;
  }

 private:
  std::mutex mMutex;
  std::condition_variable mChanged;
  std::vector<Bytes> mSent;  // guarded by mMutex
};

// Holds the prime thread until opened.
class Gate {
 public:
  void Wait() {
    std::unique_lock lock(mMutex);
    mChanged.wait(lock, [&] { return mbOpen; });
  }
  void Open() {
    {
      std::lock_guard lock(mMutex);
      mbOpen = true;
    }
    mChanged.notify_all();
  }

 private:
  std::mutex mMutex;
  std::condition_variable mChanged;
  bool mbOpen = false;
};

class RoomKeyRequestTest : public ::testing::Test {
 protected:
  ~RoomKeyRequestTest() override { mGate.Open(); }

  void LoginAnswered() {
    const Bytes answer = testbed::BuildLoginAnswer({});
    std::vector<char> body(answer.begin(), answer.end());
    mKernel.DispatchRoomData(kRoom, body.data(), static_cast<std::uint16_t>(body.size()));
  }

  MemoryService mService;
  Gate mGate;
  CRoomKernel mKernel{&mService, [this] { mGate.Wait(); }};
};

// A login answer that beats the prime: the request waits for the prime and
// goes out once, whole, as soon as it is made.
TEST_F(RoomKeyRequestTest, RequestWaitsForThePrime) {
  mKernel.EnterRoom(kRoom, "127.0.0.1", 1);
  LoginAnswered();
  EXPECT_TRUE(mService.WaitForSent(0).empty()) << "nothing goes out without the prime";

  mGate.Open();
  ASSERT_EQ(mService.WaitForSent(1).size(), 1u);
  mKernel.StopPrimeThread();
  const std::vector<Bytes> sent = mService.WaitForSent(1);
  ASSERT_EQ(sent.size(), 1u) << "sent once";
  const auto request = testbed::ParseClientKeyMessage(sent[0]);
  ASSERT_TRUE(request.has_value());
  ExpectKeyRequest(*request, kUserId);
}

// The room the request was for was left before the prime came: nothing goes
// out on whatever connection is open then.
TEST_F(RoomKeyRequestTest, RequestForARoomLeftMeanwhileIsDropped) {
  mKernel.EnterRoom(kRoom, "127.0.0.1", 1);
  LoginAnswered();
  mKernel.LeaveRoom(kRoom);
  mGate.Open();
  mKernel.StopPrimeThread();
  EXPECT_TRUE(mService.WaitForSent(0).empty());
}

// Each room kernel makes its own prime (and its own exponents, drawn from the
// same independently seeded generator).
TEST(RoomKeyInstances, TwoKernelsDrawDifferentPrimes) {
  std::vector<Bytes> primes;
  for (int i = 0; i < 2; ++i) {
    MemoryService service;
    CRoomKernel kernel(&service);
    kernel.EnterRoom(kRoom, "127.0.0.1", 1);
    const Bytes answer = testbed::BuildLoginAnswer({});
    std::vector<char> body(answer.begin(), answer.end());
    kernel.DispatchRoomData(kRoom, body.data(), static_cast<std::uint16_t>(body.size()));
    const std::vector<Bytes> sent = service.WaitForSent(1);
    ASSERT_EQ(sent.size(), 1u);
    const auto request = testbed::ParseClientKeyMessage(sent[0]);
    ASSERT_TRUE(request.has_value());
    ExpectKeyRequest(*request, kUserId);
    primes.push_back(request->mValue);
  }
  EXPECT_NE(primes[0], primes[1]);
}

}  // namespace
