#pragma once

#include <memory>
#include <string>

#include "ui/core/chat/QVExchangeItem.h"

namespace qv {
class QVSession;
}

namespace qv::ui {

// Writes the lines of the public chat log: public chat, gifts, users of rank
// arriving, flowers, broadcasts, fireworks and notices, each one DIV with the
// line's icon span in front of the label's HTML.
//
// Main thread only.
class QVPublicMessageExchangeItem : public QVExchangeItem {
 public:
  // The peer badge on the service's image server.
  static constexpr std::string_view kPeerBadgePath =
      "/zell/img2012/20120330/U2623P708T1D106F3DT20100513181357.gif";

  // `context` and `session` (the entered room's gift list, the image hosts)
  // must outlive the converter.
  QVPublicMessageExchangeItem(const YXTextContext& context, QVSession& session);

  // The line of `item`; an empty line for no item or a kind the log does not
  // show. The item is kept as messageItem (not when there is none) and never
  // changed.
  std::string updateWithMessageItem(const std::shared_ptr<QVBaseMessageItem>& item);
  // Empties the label and sets its colour back to black.
  void clearDraw();

  const std::shared_ptr<QVBaseMessageItem>& messageItem() const { return mMessageItem; }

 private:
  void updateWithPublic();
  void updateWithGift();
  void updateWithPeer();
  void updateWithFlower();
  void updateWithBroadCast();
  void updateWithFireWorks();
  void updateWithPublicNotice();

  QVSession& mSession;
  std::shared_ptr<QVBaseMessageItem> mMessageItem;
};

}  // namespace qv::ui
