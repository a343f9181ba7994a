/*
 * Builds and updates the radio list of the room's media servers and switches the room to another
 * one. Rows come from the room's avsInfoList, each titled by rowTitle and selected when it matches
 * the room's selected server by pointer or by address and voice port. switchAvsAction stores the
 * new choice on the room, calls switchAvsQuery, and locks the list behind a spinner while
 * mSwitchAvsIng holds. The media manager's done and failed callbacks end that state through
 * endSwitch. The room is fetched anew on each call, so with no room the list is empty and the
 * actions only tip.
 */
#include "ui/core/lines/QMSwitchAvsWindowController.h"

#include <algorithm>
#include <utility>

#include "client/model/QVAVSInfoItem.h"
#include "client/model/QVCurrentRoomItem.h"
#include "client/platform/Log.h"

namespace qv::ui {

namespace {

// The room keeps its chosen server as one of its list's items, or as an item
// of its own for the same address.
bool sameServer(const std::shared_ptr<QVAVSInfoItem>& a, const std::shared_ptr<QVAVSInfoItem>& b) {
  // A null never matches, so a room with no selected server matches no row.
  if (!a || !b) return false;
  return a == b || (a->avsIp() == b->avsIp() && a->voicePort() == b->voicePort());
}

}  // namespace

QMSwitchAvsWindowController::QMSwitchAvsWindowController(ISheetWindow& window, BaseWindowServices services,
                                                         ISwitchAvsView& view, SwitchAvsEnvironment environment)
    : QMBaseWindowController(window, std::move(services)), mView(view), mEnvironment(std::move(environment)) {
  // The list exists as soon as the controller does.
  updateAvsInfoListContent();
}

std::string QMSwitchAvsWindowController::rowTitle(const QVAVSInfoItem& server) {
  std::string title = "  " + server.avsName();
  // A delay of 0 or less shows the name only; 120 gives "  name       延迟120毫秒".
  if (const std::int32_t delay = server.roundTripTime(); delay > 0) {
    title += "       延迟" + std::to_string(delay) + "毫秒";
  }
  return title;
}

std::shared_ptr<QVCurrentRoomItem> QMSwitchAvsWindowController::room() const {
  // An unset currentRoom callback behaves as no room.
  return mEnvironment.currentRoom ? mEnvironment.currentRoom() : nullptr;
}

void QMSwitchAvsWindowController::updateAvsInfoListContent() {
  std::vector<SwitchAvsRow> rows;
  if (const auto current = room()) {
    const std::shared_ptr<QVAVSInfoItem> selected = current->selectedAvsInfoItem();
    for (const std::shared_ptr<QVAVSInfoItem>& server : current->avsInfoList()) {
      rows.push_back({rowTitle(*server), sameServer(server, selected)});
    }
  }
  // A radio list without an empty selection starts on its first row.
  if (!rows.empty() && std::ranges::none_of(rows, &SwitchAvsRow::selected)) rows.front().selected = true;
  mView.setRows(rows);
}

void QMSwitchAvsWindowController::updateAvsInfoListContentWithAvsItem(const std::shared_ptr<QVAVSInfoItem>& server) {
  const auto current = room();
  if (!current || !server) return;
  const QVCurrentRoomItem::AvsList servers = current->avsInfoList();
  // The row index is the server's position in the room's list, which is the row's tag; a server
  // not in the list changes nothing.
  for (std::size_t index = 0; index < servers.size(); ++index) {
    if (!sameServer(servers[index], server)) continue;
    // The selected flag is recomputed, and setRow leaves the selection alone when it is false.
    mView.setRow(index, {rowTitle(*servers[index]), sameServer(servers[index], current->selectedAvsInfoItem())});
    return;
  }
}

void QMSwitchAvsWindowController::switchAvsAction() {
  const auto current = room();
  const QVCurrentRoomItem::AvsList servers = current ? current->avsInfoList() : QVCurrentRoomItem::AvsList{};
  const std::optional<std::size_t> row = mView.selectedRow();
  // An empty list gives no row, and a row at or beyond the list's end leads here as well.
  if (!current || !row || *row >= servers.size()) {
    addTipView(kOutOfRangeTip);
    Log("switchAvsAction currentRoomItem.avsInfoList 越界了");
    return;
  }
  const std::shared_ptr<QVAVSInfoItem>& chosen = servers[*row];
  // Choosing the current server only shows a tip; nothing is queried.
  if (sameServer(chosen, current->selectedAvsInfoItem())) {
    addTipView(kSameLineTip);
    return;
  }
  // The choice is stored on the room before the query, which joins the chosen server.
  current->setSelectedAvsInfoItem(chosen);
  if (mEnvironment.switchAvsQuery) mEnvironment.switchAvsQuery();
  mView.setSpinnerRunning(true);
  mSwitchAvsIng = true;
  // The list stays disabled until a done or failed callback arrives.
  mView.setListEnabled(false);
}

void QMSwitchAvsWindowController::OnConnMediaServerDone() {
  // A join this window did not start is ignored, and no tip shows.
  if (!mSwitchAvsIng) return;
  endSwitch();
  addTipView(kSwitchedTip);
}

void QMSwitchAvsWindowController::OnConnMediaServerFailed() {
  // A failure ends the switch without a tip and leaves the room's chosen server as set.
  if (mSwitchAvsIng) endSwitch();
}

void QMSwitchAvsWindowController::endSwitch() {
  mSwitchAvsIng = false;
  mView.setListEnabled(true);
  mView.setSpinnerRunning(false);
}

}  // namespace qv::ui
