#pragma once

#include <memory>
#include <string>

#include "ui/core/chat/QVExchangeItem.h"

namespace qv {
class QVFireWorksMessageItem;
class QVGiftMessagetItem;
class QVMessageItem;
class QVSession;
}  // namespace qv

namespace qv::ui {

// Writes the lines of the private chat log: private chat and public chat
// addressed to the user, room broadcasts, gifts, fireworks, notices and
// tips, each one DIV with the line's icon span in front of the label's HTML.
//
// Main thread only.
class QVPrivateChatExchangeItem : public QVExchangeItem {
 public:
  // `context` and `session` (the entered room's gift list) must outlive the
  // converter.
  QVPrivateChatExchangeItem(const YXTextContext& context, QVSession& session);

  // The line of `item`; an empty line for no item or a kind the log does not
  // show. `showTime` is not used. A fireworks item learns its gift's name
  // from the room's gift list; nothing else of an item changes.
  std::string updateWithMessageItem(const std::shared_ptr<QVBaseMessageItem>& item, bool showTime);
  // Empties the label.
  void clearContent();

 private:
  QVChatSpan updateWithPrivateMessageItem(const QVMessageItem& item);
  void updateMessageItemWithBroadCast(const QVMessageItem& item);
  void updateWithGiftMessageItem(const QVGiftMessagetItem& item);
  void updateWithFireMessageItem(QVFireWorksMessageItem& item);
  QVChatSpan updateWithPublicNotice(const QVPublicNoticeMessageItem& notice);

  QVSession& mSession;
};

}  // namespace qv::ui
