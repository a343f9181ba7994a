#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client/model/QVBaseMessageItem.h"

namespace qv {

// A picture size in points; zero when the picture keeps its own.
struct QVImageSize {
  float width = 0;
  float height = 0;

  bool operator==(const QVImageSize&) const = default;
};

// A loudspeaker message (chat type 3): small (4) or big (5) from a user,
// from a room (6), from the system (7), gold (10), or of type 11 or 12. It
// comes from any room and carries its sender's ranks itself; nothing is
// looked up in the entered room.
class QVLoudSpeakMessageItem : public QVBaseMessageItem {
 public:
  static constexpr std::int32_t kSmall = 4;
  static constexpr std::int32_t kBig = 5;
  static constexpr std::int32_t kRoom = 6;
  static constexpr std::int32_t kSystem = 7;
  static constexpr std::int32_t kGold = 10;
  static constexpr std::int32_t kType11 = 11;
  static constexpr std::int32_t kType12 = 12;

  explicit QVLoudSpeakMessageItem(QVSession* session = nullptr);

  // Stores the message as received. A type of the list above becomes the
  // loudspeaker type, and the control string is the received one behind the
  // text runs of the head that showMessageContent puts before the content;
  // any other type keeps type 4 and sets no control string.
  void setFromId(std::int64_t fromId, const std::string& fromName, std::int32_t vipLevel, std::int32_t peerLevel,
                 std::int32_t powerLevel, bool weekStar, bool seller, std::int32_t type, std::string_view control,
                 std::string_view content);

  // The head for the type followed by the content; nothing for a type
  // outside the list.
  std::optional<std::string> showMessageContent() const override;
  // The head's length: how far the views move the control string's pictures.
  std::int64_t backwardControlLocation() const;
  std::string typIconImageString() const;
  QVImageSize imageSizeVale() const;
  // "Icon_user_power<n>.png" from power 1 on; nothing below.
  std::optional<std::string> powerLevelImageFullName() const;
  // The peer level's icon, else the VIP level's; nothing without either.
  std::optional<std::string> photoLevelImageFullName() const;

  std::int32_t vipLevel() const { return locked(mVipLevel); }
  void setVipLevel(std::int32_t level) { assign(mVipLevel, level); }
  std::int32_t peerLevel() const { return locked(mPeerLevel); }
  void setPeerLevel(std::int32_t level) { assign(mPeerLevel, level); }
  std::int32_t powerLevel() const { return locked(mPowerLevel); }
  void setPowerLevel(std::int32_t level) { assign(mPowerLevel, level); }
  bool isWeekStar() const { return locked(mIsWeekStar); }
  void setIsWeekStar(bool on) { assign(mIsWeekStar, on); }
  bool isSeller() const { return locked(mIsSeller); }
  void setIsSeller(bool on) { assign(mIsSeller, on); }
  // The room the message came from; 0 when none.
  std::int64_t roomID() const { return locked(mRoomID); }
  void setRoomID(std::int64_t id) { assign(mRoomID, id); }
  std::string roomName() const { return locked(mRoomName); }
  void setRoomName(const std::string& name) { assign(mRoomName, name); }
  std::int32_t loudSpeakType() const { return locked(mLoudSpeakType); }
  void setLoudSpeakType(std::int32_t type) { assign(mLoudSpeakType, type); }

 private:
  // The sender's name and id as the small and big loudspeakers show them.
  std::string nameAndID() const;

  std::int32_t mVipLevel = 0;
  std::int32_t mPeerLevel = 0;
  std::int32_t mPowerLevel = 0;
  bool mIsWeekStar = false;
  bool mIsSeller = false;
  std::int64_t mRoomID = 0;
  std::string mRoomName;
  std::int32_t mLoudSpeakType = kSmall;
};

}  // namespace qv
