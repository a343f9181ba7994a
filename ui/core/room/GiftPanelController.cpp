/*
 * Runs the gift panel through IGiftPanelView. The session's current room supplies the gift
 * categories, which become segments; choosing one copies its gift list into mGiftList, which
 * itemSelected indexes when a gift is clicked. The count box is kept to digits by cleanCount. A
 * click parses the count, sends the gift through the input services and turns the immediate answer
 * into a tip with sendTip. giftPanelEventAction decides separately whether a click or key closes
 * the panel and whether it goes further.
 */
#include "ui/core/room/GiftPanelController.h"

#include <charconv>
#include <utility>

#include "client/model/QVCurrentRoomItem.h"
#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVGiftItem.h"
#include "client/model/QVSession.h"
#include "client/model/QVSourceGiftCategoryItem.h"
#include "client/model/QVStringCategory.h"
#include "client/services/room/QVRoomWebClientManager.h"
#include "ui/core/room/RoomInputController.h"

namespace qv::ui {

FacePanelEventAction giftPanelEventAction(GiftPanelEventPlace place, FacePanelKey key) {
  // In the room window every click and key closes the panel and passes on, whatever the key.
  if (place == GiftPanelEventPlace::kRoomWindow) return {.close = true, .swallow = false};
  const bool closingKey = key == FacePanelKey::kEscape || key == FacePanelKey::kReturn;
  // Escape in the panel closes and is swallowed; Escape elsewhere closes but passes on; any other
  // key in the panel or elsewhere does neither.
  return {.close = closingKey, .swallow = closingKey && place == GiftPanelEventPlace::kPanel};
}

GiftPanelController::GiftPanelController(IGiftPanelView& view, QVSession& session, IRoomInputServices& services,
                                         GiftPanelRoom room)
    : mView(view), mSession(session), mServices(services), mRoom(std::move(room)) {}

std::vector<int> GiftPanelController::segmentWidths(std::size_t count) {
  if (count == 0) return {};
  const int n = static_cast<int>(count);
  // Example: 3 categories give 502 / 3 = 167 for the first two and 502 - 334 - 10 = 158 for the
  // last; one category gives 492.
  const int width = kCategoryWidth / n;
  std::vector<int> widths(count, width);
  widths.back() = kCategoryWidth - width * (n - 1) - 10;
  return widths;
}

std::string GiftPanelController::cleanCount(std::string_view text) {
  std::string digits = QVStringCategory::deleteUnNumAnd(text);
  // Cut to the first 4 digits, so "12a345" becomes "1234", and any count fits an int.
  if (digits.size() > kMaxCountDigits) digits.resize(kMaxCountDigits);
  return digits;
}

std::optional<std::string> GiftPanelController::sendTip(std::int32_t answer, bool hasTarget) {
  // Answers 2 to 5 and kNoNetwork have tips; answer 4's tip depends on whether a chat target was
  // set.
  switch (answer) {
    case 2:
      return "隐身状态不能发送礼物！";
    case 3:
      return "对方为隐身状态，不能发送礼物！";
    case 4:
      return hasTarget ? "该用户已离开房间！" : "不是有效的用户！";
    case 5:
      return "该礼物只能送给特定职业人";
    case QVRoomWebClientManager::kNoNetwork:
      return RoomInputController::kNoNetworkText;
    default:
      return std::nullopt;
  }
}

void GiftPanelController::awake() {
  updateBalanceValue();
  // The categories are laid out before category 0 is selected and its gifts are shown.
  udpateGiftCategoryView();
  mView.selectCategory(0);
  updateGiftListWithIndex(0);
  mView.clearSelection();
}

void GiftPanelController::udpateGiftCategoryView() {
  const auto room = mSession.currentRoomItem();
  // Without a room the categories are empty: the segments are left as they are, and the frame is
  // still set.
  const auto categories = room ? room->sourceGiftList() : decltype(room->sourceGiftList()){};
  if (!categories.empty()) {
    std::vector<std::string> names;
    for (const auto& category : categories) names.push_back(category->name());
    mView.setCategorySegments(names, segmentWidths(categories.size()));
  }
  mView.setCategoryFrame(kCategoryX, kCategoryY, kCategoryWidth, kCategoryHeight);
}

void GiftPanelController::updateGiftListWithIndex(int index) {
  const auto room = mSession.currentRoomItem();
  if (!room || index < 0) return;
  const auto categories = room->sourceGiftList();
  // An index past the categories keeps the previous gift list and selection.
  if (static_cast<std::size_t>(index) >= categories.size()) return;
  mGiftList = categories[static_cast<std::size_t>(index)]->giftList();
  mView.setGifts(mGiftList);
  mView.clearSelection();
}

void GiftPanelController::OnGetGiftListSuc() {
  udpateGiftCategoryView();
  mView.selectCategory(0);
  updateGiftListWithIndex(0);
}

void GiftPanelController::updateBalanceValue() {
  const auto me = mSession.currentUserItem();
  mView.setBalance(me ? me->userBalance() : 0);
}

void GiftPanelController::controlTextDidChange() {
  const std::string text = mView.countText();
  const std::string clean = cleanCount(text);
  // The box is written back only when cleaning changed its text.
  if (clean != text) mView.setCountText(clean);
}

void GiftPanelController::itemSelected(int index) {
  if (index >= 0 && static_cast<std::size_t>(index) < mGiftList.size()) {
    const std::string digits = cleanCount(mView.countText());
    int count = 0;
    // from_chars leaves count at 0 for an empty box, which then gets the bad-count tip.
    std::from_chars(digits.data(), digits.data() + digits.size(), count);
    // Nothing is bought by an empty box or a count of 0.
    if (count < 1) {
      mRoom.tip(kBadCountText);
    } else {
      const auto& gift = mGiftList[static_cast<std::size_t>(index)];
      const std::int64_t target = mRoom.targetID();
      const std::int32_t answer = mServices.SendGift(target, gift->ID(), gift->name(), count);
      // A sent gift resets the box to "1"; an answer without a tip shows nothing.
      if (answer == QVRoomWebClientManager::kSent) {
        mView.setCountText("1");
      } else if (const auto text = sendTip(answer, target != 0)) {
        mRoom.tip(*text);
      }
    }
  }
  // The selection is cleared after every click, whether or not anything was sent.
  mView.clearSelection();
}

}  // namespace qv::ui
