#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "client/model/QVBaseMessageItem.h"

namespace qv {

// A chat line: public (0) or private (2) chat, a chat of type 4, the arrival
// of a user of rank (5, a peer line) or a broadcast (7).
class QVMessageItem : public QVBaseMessageItem {
 public:
  using QVBaseMessageItem::QVBaseMessageItem;

  // A message the signed-in user sends to `toId` (0: everyone): read, sent,
  // not public.
  static std::shared_ptr<QVMessageItem> initWithContent(const std::string& content, std::int64_t toId,
                                                        std::int32_t chatType, QVSession* session);

  // Stores a received message. Chat types 0, 1, 2, 4, 5 and 7 keep their
  // type, content and control string (a public chat's and a private chat's
  // not shown to the room gain the text runs of the head the views put in
  // front); other types keep neither. The mood is not used.
  void setMessageWithChatType(std::int32_t chatType, std::int64_t fromId, std::int64_t toId,
                              std::string_view mood, std::string_view control, std::string_view content);

  std::string showHeadContent() const override { return chatHead(); }
  std::string showAllContent() const { return showHeadContent() + content(); }
  // Public and private chat: the content; a peer line; a broadcast; nothing
  // for other types.
  std::optional<std::string> showMessageContent() const override;

  // Peer lines: the sender's peer title, "贵族 " and the three icon places.
  std::string firstPeerContent() const;
  std::string peerShowContent() const;
  // Broadcasts: the sender part ("" from the system, id 0), the text and the
  // icon.
  std::string broadCastFromPart() const;
  std::string showBroadCast() const;
  std::string broadCastIconFull() const;

  // "信息未发送成功:" and the content, made on first use and then kept.
  std::string contentOfNoSend();
  float height() const { return locked(mHeight); }
  void setHeight(float height) { assign(mHeight, height); }

 private:
  float mHeight = 0;
  std::optional<std::string> mContentOfNoSend;
};

}  // namespace qv
