#pragma once

#include <memory>
#include <string>

#include "ui/core/chat/QVExchangeItem.h"

namespace qv {
class QVLoudSpeakMessageItem;
}

namespace qv::ui {

// Writes the lines of the loudspeaker log (every loudspeaker type but the
// system's and the server's own HTML, which the log writes itself): red
// text, and for the small and big loudspeakers the trumpet, the sender's
// icons and name. A line from another room ends with a link to that room.
//
// Main thread only.
class QMLoudSPeakExchangeItem : public QVExchangeItem {
 public:
  // `context` must outlive the converter.
  explicit QMLoudSPeakExchangeItem(const YXTextContext& context);

  // The line of `item`; the empty string for a room loudspeaker (type 6) or
  // no item.
  std::string updateWithMessageItem(const std::shared_ptr<QVLoudSpeakMessageItem>& item);

  // Names in the loudspeaker log link nowhere: the sender is in another room.
  std::string hyperLinkUserID(std::int64_t userID) const override;
};

}  // namespace qv::ui
