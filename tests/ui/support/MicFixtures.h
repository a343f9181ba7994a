#pragma once

#include <cstdint>
#include <memory>

#include "client/model/QVMicInfoItem.h"
#include "client/model/QVUserItem.h"

namespace qv::ui::testing {

// Mic 1 of a room, open unless told otherwise, with the user `speakerID` on
// it; 0 leaves the placeholder that stands on a mic nobody holds.
inline std::shared_ptr<QVMicInfoItem> micWithSpeaker(std::int64_t speakerID, bool open = true) {
  auto mic = QVMicInfoItem::initWithMicIndex(1, true, open ? QVMicInfoItem::kMicOpenBit : 0, 0, 0, 0);
  if (speakerID != 0) {
    auto speaker = std::make_shared<QVUserItem>();
    speaker->setID(speakerID);
    mic->setSpeakerUserItem(speaker);
  }
  return mic;
}

}  // namespace qv::ui::testing
