#pragma once

#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "client/model/QVCurrentRoomItem.h"
#include "client/model/QVCurrentUserItem.h"
#include "tests/client/support/SessionFixture.h"

namespace qv::testing {

// A signed-in user (100, "自己") in an entered room with two members: 200
// "小明" with ranks, and 300 "Bob😀", whose name is five UTF-16 units long.
// The face table knows "/smile" (picture "0").
class MessageFixture : public SessionFixture {
 protected:
  static constexpr std::int64_t kSelf = 100;
  static constexpr std::int64_t kMing = 200;
  static constexpr std::int64_t kBob = 300;
  static constexpr std::int64_t kStranger = 999;

  MessageFixture() {
    {
      std::filesystem::create_directories(dir.paths().bundleDir());
      std::ofstream(dir.paths().bundleResource("QVChatFaceList", "json"))
          << R"([{"image": "0", "code": "/smile"}, {"image": "9", "code": "/sm"}])";
    }
    self = std::make_shared<QVCurrentUserItem>(*session);
    self->setID(kSelf);
    self->setName("自己");
    room = std::make_shared<QVCurrentRoomItem>(session.get());
    self->setCurrentRoomItem(room);
    session->setCurrentUserItem(self);

    auto ming = std::make_shared<QVUserItem>(session.get());
    ming->setID(kMing);
    ming->setName("小明");
    ming->setVipLevel(2);
    ming->setPeerLevel(3);
    ming->setPower(6);
    ming->setIsWeekStar(true);
    ming->setSeller(true);
    room->addUserItem(ming);
    auto bob = std::make_shared<QVUserItem>(session.get());
    bob->setID(kBob);
    bob->setName("Bob😀");
    room->addUserItem(bob);
  }

  // The display text with each picture placeholder written as "◆".
  static std::string shown(std::string_view text) {
    std::string out;
    for (const char c : text) {
      if (c == '\x02') {
        out += "◆";
      } else {
        out += c;
      }
    }
    return out;
  }
  static std::string shown(const std::string& text) { return shown(std::string_view(text)); }
  static std::string shown(const std::optional<std::string>& text) { return text ? shown(*text) : "(none)"; }

  // Local noon of a day, so that five minutes on it stay on it.
  static WallTime localNoon(int year, int month, int day) {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = 12;
    parts.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&parts));
  }

  QVSession* s() { return session.get(); }

  std::shared_ptr<QVCurrentUserItem> self;
  std::shared_ptr<QVCurrentRoomItem> room;
};

}  // namespace qv::testing
