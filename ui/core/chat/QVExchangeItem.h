#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ui/core/Font.h"
#include "ui/core/richtext/YXAttribution.h"
#include "ui/core/richtext/YXTextStyleLabel.h"

namespace qv {
class QVBaseMessageItem;
class QVFireWorksMessageItem;
class QVGiftItem;
class QVPublicNoticeMessageItem;
class QVSession;
}  // namespace qv

namespace qv::ui {

struct YXTextContext;

// The picture in front of a chat line, drawn by the chat style sheet from the
// span's class.
enum class QVChatSpan { kNone, kPropsPic, kRoomMsgPic, kQuestionPic, kWarnningPic, kHintInfoPic, kCallBoardPic };

// "<SPAN class="PropsPic"></SPAN>" and so on; empty for kNone.
std::string chatSpanHtml(QVChatSpan span);

// Whose icons and name a line shows: a message's sender or receiver.
struct QVChatUser {
  std::int64_t id = 0;
  bool seller = false;
  std::int32_t peerLevel = 0;
  std::int32_t vipLevel = 0;
  std::int32_t power = 0;

  static QVChatUser senderOf(const QVBaseMessageItem& item);
  static QVChatUser receiverOf(const QVBaseMessageItem& item);
};

// What the three chat-line converters share: one label, refilled for every
// line, and the pieces lines are made of (a user's three icons, a linked
// name, black and coloured runs, gift pictures). Every text reaches the HTML
// through the label's writer, which escapes it; the only markup written here
// is a line's DIV, its icon span and a loudspeaker line's room link, whose
// room name is escaped where it is written.
//
// Main thread only. A line is a fresh string: the label is refilled by the
// next call.
class QVExchangeItem {
 public:
  // Icon places before a user's name.
  static constexpr std::int32_t kIconSlots = 3;

  virtual ~QVExchangeItem();
  QVExchangeItem(const QVExchangeItem&) = delete;
  QVExchangeItem& operator=(const QVExchangeItem&) = delete;

  // The link a user's name carries: the id followed by the marker the room
  // window recognises when the link is clicked ("42(QuaverMACUserID)").
  virtual std::string hyperLinkUserID(std::int64_t userID) const;

  const YXTextStyleLabel& label() const { return mLabel; }
  const Font& bodyFont() const { return mBodyFont; }
  const std::string& bodyTextColor() const { return mBodyTextColor; }

 protected:
  // `context` must outlive the converter.
  QVExchangeItem(const YXTextContext& context, double bodyPointSize, std::string bodyTextColor);

  // Empties the label for the next line.
  void clearLabel();

  // The user's seller, level and power icons at `location` and the two
  // places after it, 20 x 20; an icon the user has not leaves its place
  // unclaimed.
  void addUserIcons(std::uint64_t location, const QVChatUser& user, std::string_view align = "top");
  // The user's name over `range`, linked to the user.
  void addNameBox(YXRange range, std::int64_t userID, std::string_view color = kNameColor);
  void addColorRun(YXRange range, std::string_view color);
  void addBlackRun(YXRange range) { addColorRun(range, "0"); }
  // A bundled or downloaded picture at `location`, in its own size unless
  // one is given.
  void addPicture(std::optional<std::string> path, std::optional<std::string> source,
                  std::optional<std::string> defaultPicture, std::uint64_t location, YXSize size = {},
                  std::string_view align = "top");
  // The gift's picture (its thumbnail file, its address, the default gift
  // picture while it cannot be had) at `location`.
  void addGiftPicture(const QVGiftItem* gift, std::uint64_t location);
  // The firework picture on the last place of the first `textLength` units
  // (none in an empty text): the downloaded file, the gift's address.
  void addFireworksPicture(const QVFireWorksMessageItem& item, const QVGiftItem* gift, std::uint64_t textLength);
  // The entered room's gift of that id; nothing outside a room or for a
  // gift the room does not sell.
  static std::shared_ptr<QVGiftItem> roomGift(const QVSession& session, std::int64_t giftID);

  // The head of a chat line in the label's text: the sender's icons, name
  // and the three black characters after it; with `withReceiver`, also the
  // receiver's icons, name and the three black characters after it.
  void decorateChatHead(const QVBaseMessageItem& item, bool withReceiver);
  // The head of a gift line: the sender's icons and name, and with
  // `withReceiver` the receiver's behind " 送给 ".
  void decorateGiftHead(const QVBaseMessageItem& item, bool withReceiver);
  // A notice's text with its linked names; the text inside its first and
  // last character coloured `bodyColor` when one is given.
  void decorateNotice(const QVPublicNoticeMessageItem& notice, std::optional<std::string_view> bodyColor);

  static constexpr std::string_view kNameColor = "318dd9";

  YXTextStyleLabel mLabel;
  const Font mBodyFont;
  const std::string mBodyTextColor;
};

}  // namespace qv::ui
