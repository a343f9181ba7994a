#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/core/QMBaseWindowController.h"

namespace qv {
class QVAVSInfoItem;
class QVCurrentRoomItem;
}  // namespace qv

namespace qv::ui {

// One radio row of the line list.
struct SwitchAvsRow {
  std::string title;
  bool selected = false;
  friend bool operator==(const SwitchAvsRow&, const SwitchAvsRow&) = default;
};

// The line window's widgets as its controller drives them: one exclusive
// radio row per media server (the row's tag is its index), the list's
// enabled state and a spinner. The Qt window implements it; tests record.
// Main thread only.
class ISwitchAvsView {
 public:
  virtual ~ISwitchAvsView() = default;
  // Replaces every row.
  virtual void setRows(const std::vector<SwitchAvsRow>& rows) = 0;
  // The row's title; the row becomes the selected one when `row.selected`,
  // and the selection stays where it is otherwise.
  virtual void setRow(std::size_t index, const SwitchAvsRow& row) = 0;
  // The tag of the row selected; none when the list is empty.
  virtual std::optional<std::size_t> selectedRow() const = 0;
  virtual void setListEnabled(bool enabled) = 0;
  virtual void setSpinnerRunning(bool running) = 0;
};

// What the line window works with besides the base window's services.
struct SwitchAvsEnvironment {
  // The entered room (its servers and the chosen one); null when none.
  std::function<std::shared_ptr<QVCurrentRoomItem>()> currentRoom;
  // The media manager's switchAvsQuery: joins the chosen server once a join
  // was answered.
  std::function<void()> switchAvsQuery;
};

// The media-server line chooser of the room window: the room's servers
// ("lines") with their measured delay, and the switch of the media
// connection to another one. The room window forwards to it a new server
// list (updateAvsInfoListContent), each new delay
// (updateAvsInfoListContentWithAvsItem) and the media manager's join
// answers. Main thread only.
class QMSwitchAvsWindowController final : public QMBaseWindowController {
 public:
  static constexpr char kOutOfRangeTip[] = "异常，请重新切换！";
  static constexpr char kSameLineTip[] = "已经是当前线路！";
  static constexpr char kSwitchedTip[] = "切换成功";

  // `window` and `view` must outlive the controller. Builds the list.
  QMSwitchAvsWindowController(ISheetWindow& window, BaseWindowServices services, ISwitchAvsView& view,
                              SwitchAvsEnvironment environment);

  // "  name", then "       延迟N毫秒" once a delay above 0 was measured.
  static std::string rowTitle(const QVAVSInfoItem& server);

  // The list again from the room's servers; the chosen server's row is
  // selected (the first when none is chosen).
  void updateAvsInfoListContent();
  // A new delay for `server`: its row only.
  void updateAvsInfoListContentWithAvsItem(const std::shared_ptr<QVAVSInfoItem>& server);
  // The switch button.
  void switchAvsAction();
  // The media manager joined a server: a switch under way has ended.
  void OnConnMediaServerDone();
  // No server could be joined: a switch under way has ended without a line.
  void OnConnMediaServerFailed();

  bool switchAvsIng() const { return mSwitchAvsIng; }

 private:
  std::shared_ptr<QVCurrentRoomItem> room() const;
  void endSwitch();

  ISwitchAvsView& mView;
  const SwitchAvsEnvironment mEnvironment;
  bool mSwitchAvsIng = false;
};

}  // namespace qv::ui
