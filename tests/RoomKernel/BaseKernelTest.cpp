#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "RoomKernel/IBaseKernel.h"
#include "RoomKernel/Kernel.h"
#include "RoomKernel/KernelIds.h"
#include "RoomKernel/RknRecords.h"
#include "testbed/FakeRoomServer.h"
#include "testbed/Harness.h"
#include "testbed/RoomRecords.h"

namespace {

using namespace std::chrono_literals;
using roomkernel::ESendResult;
using testbed::Bytes;

constexpr auto kTimeout = 5s;
constexpr int kPollIntervalMs = 5;
constexpr std::uint64_t kUserId = 10001;  // 11 27 00 00 00 00 00 00
constexpr std::uint64_t kPeerId = 20002;  // 22 4E 00 00 00 00 00 00
constexpr std::int32_t kRoomId = 880;     // 70 03 00 00
// The longest body a room frame carries.
constexpr std::size_t kMaxBody = 2542;

// The base kernel of a signed-in user in room 880, with the fake room
// server on the other end. Each request's body is read back at the server.
class BaseKernelTest : public ::testing::Test {
 protected:
  BaseKernelTest() {
    mKernel.SetProcess(&mProcess);
    mKernel.SetUserInfo(kUserId, "me", "password", 1);
    void* face = nullptr;
    mKernel.QueryKernel(roomkernel::kBaseKernelId, &face);
    mpBase = static_cast<IBaseKernel*>(face);
    mpBase->SetClientInfo("2.41.390", 1, 34);
  }

  void EnterRoom() {
    mpBase->LoginRoom(kRoomId, "127.0.0.1", mServer.Port(), "", "");
    ASSERT_TRUE(mServer.Accept(kTimeout));
    const auto login = mServer.Receive(kTimeout);
    ASSERT_TRUE(login && testbed::ParseHallLogin(login->mBody)) << "the hall login comes first";
  }

  // The next body the server received; empty when none came.
  Bytes NextBody() {
    const auto frame = mServer.Receive(kTimeout);
    return frame ? frame->mBody : Bytes{};
  }

  // Whether nothing was queued before now: a marker sent now is the next
  // body to arrive.
  bool NothingElseArrived() {
    const Bytes marker = {0xFF, 0xFF, 0x5A};
    if (!mKernel.SendRoomData(reinterpret_cast<const char*>(marker.data()), 3)) return false;
    return NextBody() == marker;
  }

  testbed::FakeClock mClock;
  testbed::RecordingProcess mProcess;
  testbed::FakeRoomServer mServer;
  CKernel mKernel{mClock, kPollIntervalMs};
  IBaseKernel* mpBase = nullptr;
};

struct RequestCase {
  const char* mpName;
  std::function<ESendResult(IBaseKernel&)> mCall;
  Bytes mGolden;
};

// clang-format off
const RKN_STRU_USER_INFO_ITEM kInfoItems[] = {{0, "mood"}, {1, nullptr}, {2, "x"}};

const std::vector<RequestCase> kRequests = {
    {"SendFlowers", [](IBaseKernel& k) { return k.SendFlowers(kPeerId, 3); },
     {0x20, 0x15,                                      // 5408
      0x00, 0x00, 0x00, 0x00,                          // field 1: 0
      0x22, 0x4E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // to id
      0x11, 0x27, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // from id: own
      0x00,                                            // field 4: 0
      0x03, 0x00, 0x00, 0x00}},                        // flower index
    {"SendChat public", [](IBaseKernel& k) { return k.SendChat(0, kPeerId, "", "c", "hi"); },
     {0x07, 0x15,                                      // 5383
      0x70, 0x03, 0x00, 0x00,                          // room id
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // addressee: 0 for a public chat
      0x18, 0x00,                                      // total 0 + 1 + 2 + 21
      0x00, 0x00,                                      // mood count
      0x01, 0x00, 'c',                                 // control count, control
      'h', 'i',                                        // content
      0x11, 0x27, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // from id: own
      0x22, 0x4E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // to id: the argument all the same
      0x00,                                            // chat type
      0x11, 0x27, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},// sender: own
    {"SendChat private", [](IBaseKernel& k) { return k.SendChat(2, kPeerId, "m", "", ""); },
     {0x07, 0x15,                                      // 5383
      0x70, 0x03, 0x00, 0x00,                          // room id
      0x22, 0x4E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // addressee
      0x16, 0x00,                                      // total 1 + 0 + 0 + 21
      0x01, 0x00, 'm',                                 // mood count, mood
      0x00, 0x00,                                      // control count
      0x11, 0x27, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // from id
      0x22, 0x4E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // to id
      0x02,                                            // chat type
      0x11, 0x27, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},// sender
    {"ChangeHermitState", [](IBaseKernel& k) { return k.ChangeHermitState(0x101); },
     {0xF3, 0x14,                                      // 5363
      0x11, 0x27, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // own id
      0x01,                                            // kind: hidden state
      0x01}},                                          // state: the low byte
    {"OperateOnUser", [](IBaseKernel& k) { return k.OperateOnUser(kPeerId, 0x105, 7, "r"); },
     {0xAF, 0x15,                                      // 5551
      0x11, 0x27, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // operator: own
      0x05,                                            // operation: the low byte
      0x22, 0x4E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // user acted on
      0x07, 0x00, 0x00, 0x00,                          // parameter
      0x01, 0x00, 'r'}},                               // text
    {"OperateOnUser without a text",
     [](IBaseKernel& k) { return k.OperateOnUser(kPeerId, 1, -1, nullptr); },
     {0xAF, 0x15,                                      // 5551
      0x11, 0x27, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // operator
      0x01,                                            // operation
      0x22, 0x4E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // user acted on
      0xFF, 0xFF, 0xFF, 0xFF,                          // parameter -1
      0x00, 0x00}},                                    // empty text
    {"QueryBlackList", [](IBaseKernel& k) { return k.QueryBlackList(); },
     {0x09, 0x15,                                      // 5385
      0x11, 0x27, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},// own id
    {"QueryBlackIpList", [](IBaseKernel& k) { return k.QueryBlackIpList(); },
     {0x0B, 0x15,                                      // 5387
      0x11, 0x27, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},// own id
    {"ChangeHallState", [](IBaseKernel& k) { return k.ChangeHallState(12, 5); },
     {0x22, 0x15,                                      // 5410
      0x11, 0x27, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // own id
      0x70, 0x03, 0x00, 0x00,                          // room id
      0x0C, 0x00,                                      // property type
      0x01, 0x00, 0x00, 0x00,                          // on
      0x00, 0x00}},                                    // no text
    {"SendBroadcast", [](IBaseKernel& k) { return k.SendBroadcast("hey"); },
     {0xF0, 0x14,                                      // 5360
      0x11, 0x27, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // own id
      0x04, 0x00,                                      // count: text and its zero
      'h', 'e', 'y', 0x00}},
    {"SendBroadcast empty", [](IBaseKernel& k) { return k.SendBroadcast(""); },
     {0xF0, 0x14,                                      // 5360
      0x11, 0x27, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // own id
      0x01, 0x00,                                      // count
      0x00}},                                          // the zero alone
    {"ChangeRoomProperty",
     [](IBaseKernel& k) { return k.ChangeRoomProperty(1, "pw", "topic", "hi"); },
     {0x01, 0x15,                                      // 5377
      0x11, 0x27, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // own id
      0x05, 0x00, 't', 'o', 'p', 'i', 'c',             // topic
      0x02, 0x00, 'h', 'i',                            // salutatory
      0x02, 0x00, 'p', 'w',                            // password
      0x01}},                                          // locked
    {"SendGeneralPack", [](IBaseKernel& k) { return k.SendGeneralPack(kPeerId, 700); },
     {0x08, 0x15,                                      // 5384
      0x70, 0x03, 0x00, 0x00,                          // room id
      0x22, 0x4E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // target
      0x12, 0x00,                                      // total 18: no data
      0x11, 0x27, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // from id: own
      0x22, 0x4E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // to id
      0xBC, 0x02,                                      // type 700
      0x11, 0x27, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},// sender: own
    {"ChangeUserInfo", [](IBaseKernel& k) { return k.ChangeUserInfo(kInfoItems, 3); },
     {0xB2, 0x15,                                      // 5554
      0x11, 0x27, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // own id
      0x03,                                            // count
      0x00, 0x04, 0x00, 'm', 'o', 'o', 'd',            // item 0
      0x01, 0x00, 0x00,                                // item 1: a null value is empty
      0x02, 0x01, 0x00, 'x'}},                         // item 2
    {"ChangeUserInfo without items", [](IBaseKernel& k) { return k.ChangeUserInfo(nullptr, 0); },
     {0xB2, 0x15,                                      // 5554
      0x11, 0x27, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // own id
      0x00}},                                          // count
};
// clang-format on

TEST_F(BaseKernelTest, EveryRequestSendsItsGoldenBody) {
  EnterRoom();
  for (const RequestCase& request : kRequests) {
    SCOPED_TRACE(request.mpName);
    EXPECT_EQ(request.mCall(*mpBase), roomkernel::kSendQueued);
    EXPECT_EQ(NextBody(), request.mGolden);
  }
}

TEST_F(BaseKernelTest, TextsLongerThanTheirFieldsAreCut) {
  EnterRoom();
  // 255 ASCII bytes and a two-byte GB18030 character across the 256-byte
  // limit: the character goes whole or not at all.
  const std::string text = std::string(255, 'a') + "\xB0\xA1" + "tail";
  ASSERT_EQ(mpBase->OperateOnUser(kPeerId, 1, 0, text.c_str()), roomkernel::kSendQueued);
  Bytes body = NextBody();
  ASSERT_EQ(body.size(), 2u + 8 + 1 + 8 + 4 + 2 + 255);
  EXPECT_EQ(body[23] | body[24] << 8, 255);

  ASSERT_EQ(mpBase->SendBroadcast(std::string(600, 'b').c_str()), roomkernel::kSendQueued);
  body = NextBody();
  ASSERT_EQ(body.size(), 2u + 8 + 2 + 512 + 1);
  EXPECT_EQ(body[10] | body[11] << 8, 513);
  EXPECT_EQ(body.back(), 0);

  // Each chat text is cut to 1025 bytes before the frame's limit is judged.
  ASSERT_EQ(mpBase->SendChat(0, 0, "", "", std::string(1500, 'c').c_str()),
            roomkernel::kSendQueued);
  body = NextBody();
  ASSERT_EQ(body.size(), 2u + 4 + 8 + 2 + 21 + 1025 + 8);
  EXPECT_EQ(body[14] | body[15] << 8, 21 + 1025);
}

// A record that one frame cannot carry is refused with a result, and nothing
// of it goes out; the longest one that fits goes whole.
TEST_F(BaseKernelTest, RequestsTooLongForOneFrameAreRefused) {
  EnterRoom();
  const std::string full(1025, 'x');
  // 45 bytes besides the texts: 2542 with a 447-byte mood.
  const std::string fits(kMaxBody - 45 - 2 * 1025, 'm');
  ASSERT_EQ(mpBase->SendChat(0, 0, fits.c_str(), full.c_str(), full.c_str()),
            roomkernel::kSendQueued);
  EXPECT_EQ(NextBody().size(), kMaxBody);

  const std::string oneMore = fits + "m";
  EXPECT_EQ(mpBase->SendChat(0, 0, oneMore.c_str(), full.c_str(), full.c_str()),
            roomkernel::kSendTooLong);
  EXPECT_EQ(mpBase->SendChat(1, kPeerId, full.c_str(), full.c_str(), full.c_str()),
            roomkernel::kSendTooLong);
  EXPECT_TRUE(NothingElseArrived());
  EXPECT_TRUE(mServer.DecodeError().empty());

  // The limit is the connection's own: one byte more and it refuses too.
  const std::vector<char> body(kMaxBody + 1, 'b');
  EXPECT_FALSE(mKernel.SendRoomData(body.data(), static_cast<std::uint16_t>(body.size())));
}

TEST_F(BaseKernelTest, RequestsWithoutAConnectionSayNoConnection) {
  EXPECT_EQ(mpBase->SendFlowers(kPeerId, 1), roomkernel::kSendNoConnection);
  EXPECT_EQ(mpBase->SendChat(0, 0, "", "", "hi"), roomkernel::kSendNoConnection);
  // Too long is told before the connection is looked at.
  const std::string full(1025, 'x');
  EXPECT_EQ(mpBase->SendChat(0, 0, full.c_str(), full.c_str(), full.c_str()),
            roomkernel::kSendTooLong);
}

}  // namespace
