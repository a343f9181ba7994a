// The client's table of engine functions is the engine itself.
#include <gtest/gtest.h>

#include "avs/room/ChatRoomVideo.h"
#include "client/services/media/QVMediaEngine.h"

namespace qv {
namespace {

TEST(QVMediaEngineTest, TheDefaultTableDrivesTheProcesssEngine) {
  const QVMediaEngine& engine = defaultMediaEngine();
  ASSERT_TRUE(engine.OpenAvs());
  EXPECT_TRUE(avs::TheChatRoomVideo().IsOpen());
  ASSERT_TRUE(engine.CreateMic(3));
  EXPECT_TRUE(avs::TheChatRoomVideo().HasMic(3));
  EXPECT_FALSE(engine.CreateMic(16));
  ASSERT_TRUE(engine.CloseAvs());
  EXPECT_FALSE(avs::TheChatRoomVideo().IsOpen());
  EXPECT_FALSE(avs::TheChatRoomVideo().HasMic(3));
  // A table made by hand is an engine that is not there.
  EXPECT_FALSE(QVMediaEngine{}.OpenAvs());
}

}  // namespace
}  // namespace qv
