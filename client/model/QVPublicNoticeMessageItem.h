#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "client/model/QVBaseMessageItem.h"

namespace qv {

// A range of a display text in UTF-16 units.
struct QVTextRange {
  std::int64_t location = 0;
  std::int64_t length = 0;

  bool operator==(const QVTextRange&) const = default;
};

// A notice of the room (chat type 10): what a manager did to a user, who left
// and why, a changed room, or a plain text (a welcome, a warning, a local
// tip). The manager is the sender, the user concerned the receiver.
class QVPublicNoticeMessageItem : public QVBaseMessageItem {
 public:
  // Notice types with a text of their own (the others: see
  // showMessageContent).
  static constexpr std::int32_t kPlainText = 1000;       // a plain notice: the reason
  static constexpr std::int32_t kRoomChanged = 1001;
  static constexpr std::int32_t kManagerDid = 1002;      // a manager's action, in the reason
  static constexpr std::int32_t kManagerSaid = 1003;
  static constexpr std::int32_t kFilterWarning = 1004;   // shown in place of a forbidden message
  static constexpr std::int32_t kLocalTip = 1005;
  static constexpr std::int32_t kPushedOut = 100;

  // A plain notice (type 1000) from and to nobody.
  explicit QVPublicNoticeMessageItem(QVSession* session = nullptr);

  static std::shared_ptr<QVPublicNoticeMessageItem> initWithManagerID(std::int64_t managerID, std::int64_t userID,
                                                                      std::int32_t noticeType,
                                                                      const std::string& reasonDescription,
                                                                      QVSession* session);

  // The notice icon's placeholder, then the notice's sentence with each
  // name behind its three icon places; nothing for a type without a text.
  std::optional<std::string> showMessageContent() const override;

  // Where the views link and decorate the names: whether the sender
  // (receiver) is shown, the position of the first of its three icon
  // places, and the range of its name.
  bool hasFromUserShow() const;
  std::int64_t localFromUserIcon() const;
  bool hasToUserShow() const;
  std::int64_t localToUserIcon() const;
  QVTextRange localRangeFromName() const;
  QVTextRange localRangeToName() const;

  std::int32_t noticeType() const { return locked(mNoticeType); }
  void setNoticeType(std::int32_t type) { assign(mNoticeType, type); }
  std::string reasonDescription() const { return locked(mReasonDescription); }
  void setReasonDescription(const std::string& reason) { assign(mReasonDescription, reason); }

 private:
  struct NameMarks;
  struct Layout;
  Layout layout() const;
  NameMarks nameMarks() const;

  std::int32_t mNoticeType = kPlainText;
  std::string mReasonDescription;
};

}  // namespace qv
