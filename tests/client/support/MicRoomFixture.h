#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "client/model/QVCurrentRoomItem.h"
#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVUserItem.h"
#include "testbed/web/FakeListServices.h"
#include "tests/client/support/RoomFixture.h"

namespace qv::testing {

// The manager named by micRecord's mics.
inline constexpr std::int64_t kMicManagerID = 9;

// A mic as the room server lists it: video, 22050 Hz mono audio, a
// 352x288 picture, its state bits 0x6, ten minutes.
inline RKN_STRU_MIC_INFO micRecord(std::uint8_t index) {
  RKN_STRU_MIC_INFO mic;
  mic.mucIndex = index;
  mic.mucSupportVideo = 1;
  mic.mAudio = {.mucCodecType = 3, .miSamplesPerSec = 22050, .musKbps = 32, .mucChannels = 1, .mucBitsPerSample = 16};
  mic.mVideo = {.mucCodecType = 28, .mucSizeType = 3, .muiBandwidth = 300, .mucFps = 12};
  mic.musMicState = 0x6;
  mic.musTimeLength = 10;
  mic.mui64ManagerId = kMicManagerID;
  mic.muiSpeakTime = 5;
  return mic;
}

// A media server as the room server lists it; `name` in UTF-8.
inline RKN_STRU_AVS_INFO avsRecord(const std::string& name, std::uint32_t address, std::uint16_t port) {
  RKN_STRU_AVS_INFO server;
  const std::string bytes = testbed::CFakeListServices::Gb18030(name);
  std::memcpy(server.mszIp, bytes.data(), std::min(bytes.size(), sizeof(server.mszIp) - 1));
  server.muiValue = address;
  server.musPort = port;
  return server;
}

// The signed-in user in an entered room with two other users (kFriend and
// kOther, named "友<id>") and the room's four mics listed; the recording
// room window listens.
class MicRoomFixture : public RoomFixture {
 protected:
  static constexpr std::int64_t kFriend = 31;
  static constexpr std::int64_t kOther = 33;

  // From the derived fixture's constructor, once whatever must see the
  // entry is in place.
  void enterRoomWithMics() {
    self = signInUser();
    EXPECT_TRUE(pickRoom());
    answerLogin();
    manager->setDelegate(&roomDelegate);
    room = session->currentRoomItem();
    for (const std::int64_t id : {kFriend, kOther}) {
      auto user = std::make_shared<QVUserItem>(session.get());
      user->setID(id);
      user->setName("友" + std::to_string(id));
      room->addUserItem(std::move(user));
    }
    room->addUserItem(self);
    const std::vector<RKN_STRU_MIC_INFO> mics = {micRecord(0), micRecord(1), micRecord(2), micRecord(3)};
    kernel.media().OnMicList(mics.data(), static_cast<std::uint16_t>(mics.size()));
    loop.runPending();
  }

  std::shared_ptr<QVCurrentUserItem> self;
  std::shared_ptr<QVCurrentRoomItem> room;
};

}  // namespace qv::testing
