#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/core/input/QMFaceList.h"

namespace qv {
class QVGiftItem;
class QVSession;
}  // namespace qv

namespace qv::ui {

class IRoomInputServices;

// The gift panel's widgets as its logic drives them. The Qt panel
// implements it; tests record. Main thread only.
class IGiftPanelView {
 public:
  virtual ~IGiftPanelView() = default;
  // One segment per name, `widths` wide; nothing changes without names.
  virtual void setCategorySegments(const std::vector<std::string>& names, const std::vector<int>& widths) = 0;
  virtual void setCategoryFrame(int x, int y, int width, int height) = 0;
  virtual void selectCategory(int index) = 0;
  virtual void setGifts(const std::vector<std::shared_ptr<QVGiftItem>>& gifts) = 0;
  virtual void clearSelection() = 0;
  virtual std::string countText() const = 0;
  virtual void setCountText(const std::string& text) = 0;
  // In the locale's decimal style (grouping, no unit).
  virtual void setBalance(std::int64_t balance) = 0;
};

// The room window as the gift panel meets it.
struct GiftPanelRoom {
  // The chat target's id, 0 for none.
  std::function<std::int64_t()> targetID;
  // A tip on the room window.
  std::function<void(const std::string&)> tip;
};

// Where a click or a key happens while the gift panel shows.
enum class GiftPanelEventPlace { kRoomWindow, kPanel, kElsewhere };

// What the gift panel does with a click or a key while it shows: one in the
// room window closes it and passes on; in the panel Escape and Return close
// it and go no further, and the rest passes on. In another window (a tip
// over the room window) Escape and Return close it too, but still reach
// that window, which has the keyboard.
FacePanelEventAction giftPanelEventAction(GiftPanelEventPlace place, FacePanelKey key);

// The gift panel's logic: the room's categories as segments, the gifts of
// the chosen one, the count box (digits only, at most 4) and the balance;
// a click on a gift sends that many of it to the room window's chat target.
// Main thread only.
class GiftPanelController {
 public:
  static constexpr int kCategoryX = 10;
  static constexpr int kCategoryY = 221;
  static constexpr int kCategoryWidth = 502;
  static constexpr int kCategoryHeight = 24;
  static constexpr std::size_t kMaxCountDigits = 4;
  static constexpr char kBadCountText[] = "请输入1到9999之间的礼物数量！";

  // `view` must outlive the controller; `session` and `services` too.
  GiftPanelController(IGiftPanelView& view, QVSession& session, IRoomInputServices& services, GiftPanelRoom room);

  // The segment widths of `count` categories: 502 / count each, the last
  // 502 - w (count - 1) - 10.
  static std::vector<int> segmentWidths(std::size_t count);
  // Digits only, at most the first 4.
  static std::string cleanCount(std::string_view text);
  // The tip for an immediate answer of SendGift; none for 1 and unknown ones.
  static std::optional<std::string> sendTip(std::int32_t answer, bool hasTarget);

  // The balance shown, category 0 chosen, no selection.
  void awake();
  void udpateGiftCategoryView();
  void updateGiftListWithIndex(int index);
  void OnGetGiftListSuc();
  void updateBalanceValue();
  void controlTextDidChange();
  void itemSelected(int index);
  const std::vector<std::shared_ptr<QVGiftItem>>& giftList() const { return mGiftList; }

 private:
  IGiftPanelView& mView;
  QVSession& mSession;
  IRoomInputServices& mServices;
  const GiftPanelRoom mRoom;
  std::vector<std::shared_ptr<QVGiftItem>> mGiftList;
};

}  // namespace qv::ui
