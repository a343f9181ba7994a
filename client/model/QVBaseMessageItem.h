#pragma once

#include <cstdint>

#include "client/model/QVBaseItem.h"

namespace qv {

// One chat-room event as the chat views show it. This is the part that the
// users' private-message lists read: who sent it to whom, its kind, whether
// the user has read it, and the gift package a gift line belongs to.
class QVBaseMessageItem : public QVBaseItem {
 public:
  std::int64_t fromID() const { return locked(mFromID); }
  void setFromID(std::int64_t id) { assign(mFromID, id); }
  std::int64_t toID() const { return locked(mToID); }
  void setToID(std::int64_t id) { assign(mToID, id); }
  std::int32_t chatType() const { return locked(mChatType); }
  void setChatType(std::int32_t type) { assign(mChatType, type); }
  bool isMine() const { return locked(mIsMine); }
  void setIsMine(bool mine) { assign(mIsMine, mine); }
  bool isRead() const { return locked(mIsRead); }
  virtual void setIsRead(bool read) { assign(mIsRead, read); }
  std::int32_t packMark() const { return locked(mPackMark); }
  void setPackMark(std::int32_t mark) { assign(mPackMark, mark); }

  // Whether the event is a gift line (its package mark then counts).
  virtual bool isGiftMessage() const { return false; }

 private:
  std::int64_t mFromID = 0;
  std::int64_t mToID = 0;
  std::int32_t mChatType = 0;
  bool mIsMine = false;
  bool mIsRead = false;
  std::int32_t mPackMark = 0;
};

}  // namespace qv
