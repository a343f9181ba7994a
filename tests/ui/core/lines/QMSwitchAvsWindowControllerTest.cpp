/*
 * Exercises QMSwitchAvsWindowController against a recording list view and an environment of two
 * callbacks: one gives the current room, one counts switch queries. Rows come from the room's
 * server list, with a delay shown when a server has one and the room's chosen server selected. The
 * switch button either tips that the line is already current, or chooses a new server, asks for
 * the switch and disables the list until OnConnMediaServerDone or OnConnMediaServerFailed ends it.
 * A missing room, an empty list or a stale selection each give the same error tip.
 */
#include "ui/core/lines/QMSwitchAvsWindowController.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/model/QVAVSInfoItem.h"
#include "client/model/QVCurrentRoomItem.h"
#include "tests/ui/support/QuietWindowServices.h"
#include "tests/ui/support/RecordingSheets.h"
#include "tests/ui/support/ViewUitilyFixture.h"

namespace qv::ui {
namespace {

struct RecordingLinesView final : ISwitchAvsView {
  // A full reload replaces the rows and selects the last row marked selected, or none.
  void setRows(const std::vector<SwitchAvsRow>& newRows) override {
    rows = newRows;
    selected.reset();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].selected) selected = i;
    }
  }
  // A single-row update changes only the title. It moves the selection only when the row is marked
  // selected.
  void setRow(std::size_t index, const SwitchAvsRow& row) override {
    rows.at(index).title = row.title;
    if (row.selected) selected = index;
  }
  std::optional<std::size_t> selectedRow() const override { return selected; }
  void setListEnabled(bool on) override { enabled = on; }
  void setSpinnerRunning(bool on) override { spinning = on; }

  std::vector<std::string> titles() const {
    std::vector<std::string> out;
    for (const SwitchAvsRow& row : rows) out.push_back(row.title);
    return out;
  }

  std::vector<SwitchAvsRow> rows;
  std::optional<std::size_t> selected;
  bool enabled = true;
  bool spinning = false;
};

class SwitchAvsLogicTest : public testing::ViewUitilyFixture {
 protected:
  SwitchAvsLogicTest() {
    // Only the first server has a delay, so only its title shows one.
    telecom->setRoundTripTime(37);
    room->setAvsInfoList({telecom, unicom, mobile});
    room->setSelectedAvsInfoItem(unicom);
  }
  std::unique_ptr<QMSwitchAvsWindowController> makeWindow() {
    SwitchAvsEnvironment environment;
    // Both callbacks capture the fixture, so resetting room later makes the window see no room,
    // and queries counts each switch request.
    environment.currentRoom = [this] { return room; };
    environment.switchAvsQuery = [this] { ++queries; };
    return std::make_unique<QMSwitchAvsWindowController>(
        sheets, testing::quietWindowServices(loop, *uitily, *viewUitily), view, std::move(environment));
  }

  std::shared_ptr<QVAVSInfoItem> telecom = QVAVSInfoItem::initWithName("电信", 0x0A000001, 5000);
  std::shared_ptr<QVAVSInfoItem> unicom = QVAVSInfoItem::initWithName("联通", 0x0A000002, 5002);
  std::shared_ptr<QVAVSInfoItem> mobile = QVAVSInfoItem::initWithName("移动", 0x0A000003, 5003);
  std::shared_ptr<QVCurrentRoomItem> room = std::make_shared<QVCurrentRoomItem>();
  testing::RecordingSheets sheets;
  RecordingLinesView view;
  int queries = 0;
};

TEST_F(SwitchAvsLogicTest, RowsShowNamesDelaysAndTheChosenLine) {
  auto window = makeWindow();
  // A title is two spaces and the server name, followed, when a delay is known, by spaces and the
  // delay in milliseconds. The chosen server, the second, is row 1.
  EXPECT_EQ(view.titles(), (std::vector<std::string>{"  电信       延迟37毫秒", "  联通", "  移动"}));
  EXPECT_EQ(view.selected, 1U);

  // A new delay changes its row only.
  mobile->setRoundTripTime(120);
  // Only the updated server's title changes, and the selection stays on row 1.
  window->updateAvsInfoListContentWithAvsItem(mobile);
  EXPECT_EQ(view.titles(), (std::vector<std::string>{"  电信       延迟37毫秒", "  联通", "  移动       延迟120毫秒"}));
  EXPECT_EQ(view.selected, 1U);
  // A server the list does not hold changes nothing.
  window->updateAvsInfoListContentWithAvsItem(QVAVSInfoItem::initWithName("别处", 0x0B000001, 1));
  EXPECT_EQ(view.rows.size(), 3U);

  // The room chose by an item of its own for the same address.
  room->setSelectedAvsInfoItem(QVAVSInfoItem::initWithName("电信", 0x0A000001, 5000));
  window->updateAvsInfoListContent();
  EXPECT_EQ(view.selected, 0U);
  // None chosen: the first row.
  room->setSelectedAvsInfoItem(nullptr);
  room->setAvsInfoList({mobile, unicom});
  window->updateAvsInfoListContent();
  EXPECT_EQ(view.titles(), (std::vector<std::string>{"  移动       延迟120毫秒", "  联通"}));
  EXPECT_EQ(view.selected, 0U);
}

TEST_F(SwitchAvsLogicTest, TheSwitchButton) {
  auto window = makeWindow();
  // The line in use.
  window->switchAvsAction();
  EXPECT_EQ(sheets.tipTexts(), std::vector<std::string>{"已经是当前线路！"});
  EXPECT_EQ(queries, 0);
  EXPECT_TRUE(view.enabled);

  // Another line: chosen, asked for, the list waits.
  view.selected = 2;
  // Row 2 becomes the room's server at once, before any answer. The query is sent and the list is
  // locked with the spinner running.
  window->switchAvsAction();
  EXPECT_EQ(room->selectedAvsInfoItem(), mobile);
  EXPECT_EQ(queries, 1);
  EXPECT_FALSE(view.enabled);
  EXPECT_TRUE(view.spinning);
  EXPECT_TRUE(window->switchAvsIng());

  // The join answer ends the switch with a tip, once.
  window->OnConnMediaServerDone();
  EXPECT_TRUE(view.enabled);
  EXPECT_FALSE(view.spinning);
  // A second done answer adds no second success tip.
  window->OnConnMediaServerDone();
  EXPECT_EQ(sheets.tipTexts(), (std::vector<std::string>{"已经是当前线路！", "切换成功"}));

  // A switch that finds no server ends without the tip.
  view.selected = 0;
  window->switchAvsAction();
  EXPECT_FALSE(view.enabled);
  // A failure unlocks the list and ends the switch without a success tip.
  window->OnConnMediaServerFailed();
  EXPECT_TRUE(view.enabled);
  EXPECT_FALSE(view.spinning);
  EXPECT_FALSE(window->switchAvsIng());
  EXPECT_EQ(sheets.tipTexts().size(), 2U);
}

TEST_F(SwitchAvsLogicTest, NoServerOrNoRoomIsAnError) {
  // With no servers there are no rows, and the switch gives the error tip.
  room->setAvsInfoList({});
  auto window = makeWindow();
  EXPECT_TRUE(view.rows.empty());
  window->switchAvsAction();
  // A selection the list no longer holds.
  room->setAvsInfoList({telecom});
  // Row 3 is past the one-server list.
  view.selected = 3;
  window->switchAvsAction();
  // With the room gone, a refresh clears the rows. Three error tips follow and no query is ever
  // sent.
  room.reset();
  window->updateAvsInfoListContent();
  EXPECT_TRUE(view.rows.empty());
  window->switchAvsAction();
  EXPECT_EQ(sheets.tipTexts(), std::vector<std::string>(3, "异常，请重新切换！"));
  EXPECT_EQ(queries, 0);
}

}  // namespace
}  // namespace qv::ui
