// The gift panel's logic over recorded widgets, in a fixture room with a
// gift catalogue.
#include "ui/core/room/GiftPanelController.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/model/QVGiftItem.h"
#include "client/model/QVSourceGiftCategoryItem.h"
#include <nlohmann/json.hpp>

#include "tests/client/model/MessageFixture.h"
#include "tests/ui/core/room/RoomInputTestSupport.h"

namespace qv::ui {
namespace {

using G = GiftPanelController;

// Records every call the controller makes on the panel, so a test reads the last state it set
// instead of drawing widgets.
struct RecordingGiftView final : IGiftPanelView {
  void setCategorySegments(const std::vector<std::string>& names, const std::vector<int>& widths) override {
    segments = names;
    segmentWidths = widths;
  }
  void setCategoryFrame(int x, int y, int width, int height) override { frame = {x, y, width, height}; }
  void selectCategory(int index) override { category = index; }
  void setGifts(const std::vector<std::shared_ptr<QVGiftItem>>& list) override {
    gifts.clear();
    for (const auto& gift : list) gifts.push_back(gift->name());
  }
  void clearSelection() override { ++selectionClears; }
  std::string countText() const override { return count; }
  void setCountText(const std::string& text) override { count = text; }
  void setBalance(std::int64_t value) override { balance = value; }

  // The preset segment and width of 502 let a test see whether the controller replaced them; with
  // an empty catalogue they are expected to survive.
  std::vector<std::string> segments{"旧"};
  std::vector<int> segmentWidths{502};
  std::vector<int> frame;
  // Starts at -1 so a test can tell that selectCategory was called; after a reload the controller
  // is expected to select 0.
  int category = -1;
  std::vector<std::string> gifts;
  int selectionClears = 0;
  // Starts at "1", the value the controller writes back into the field after every send.
  std::string count = "1";
  // Starts at -1 so a test can tell whether setBalance was ever called.
  std::int64_t balance = -1;
};

// Builds one catalogue category as JSON, numbering its gifts from firstID up; category("热门",
// {"玫瑰", "香吻"}, 10) gives ids 10 and 11, which is why sending item 1 names id 11.
nlohmann::json category(const std::string& name, const std::vector<std::string>& gifts, std::int64_t firstID) {
  nlohmann::json items = nlohmann::json::array();
  for (const std::string& giftName : gifts) items.push_back({{"gift_id", firstID++}, {"gift_name", giftName}});
  return {{"category_name", name}, {"gift_item", items}};
}

class GiftPanelControllerTest : public qv::testing::MessageFixture {
 protected:
  // The balance is set on the own user before the controller exists, so awake can show 1234567.
  GiftPanelControllerTest() { self->setValuesWithBalanceValue(1234567); }

  // Loads the first `categories` of three fixed categories into the room; callers pass 0 to 3,
  // since `all` holds only three.
  void catalogue(std::size_t categories) {
    const nlohmann::json all = {category("热门", {"玫瑰", "香吻"}, 10), category("豪华", {"跑车"}, 20),
                                category("幸运", {"四叶草"}, 30)};
    nlohmann::json list = nlohmann::json::array();
    for (std::size_t k = 0; k < categories; ++k) list.push_back(all[k]);
    room->setSourceGiftListWithXMLData(list);
  }

  RecordingGiftView view;
  testing::RecordingInputServices services;
  // Read through a lambda on every click, so a test can change the target between clicks; 0 means
  // no target.
  std::int64_t target = 0;
  std::vector<std::string> tips;
  // Declared after the view, services, target and tips, so those are built first and are destroyed
  // only after the controller.
  G controller{view, *session, services,
               GiftPanelRoom{[this] { return target; }, [this](const std::string& text) { tips.push_back(text); }}};
};

TEST(GiftPanelRules, SegmentWidthsCountCleaningAndEvents) {
  // The widths share 492 pixels: with three segments the first two get 167 each and the last the
  // rest, 492 − 334 = 158; with none the list is empty.
  EXPECT_EQ(G::segmentWidths(3), (std::vector<int>{167, 167, 158}));
  EXPECT_EQ(G::segmentWidths(1), std::vector<int>{492});
  EXPECT_TRUE(G::segmentWidths(0).empty());

  // Only ASCII digits are kept and at most four of them: "12a345" keeps 1,2,3,4,5 and is cut to
  // "1234"; a non-ASCII digit such as "٣" is dropped.
  EXPECT_EQ(G::cleanCount("12a345"), "1234");
  EXPECT_EQ(G::cleanCount("x"), "");
  EXPECT_EQ(G::cleanCount("٣7"), "7");

  using P = GiftPanelEventPlace;
  struct Case {
    P place;
    FacePanelKey key;
    bool close;
    bool swallow;
  };
  // Each case fixes whether an event at a place with a key closes the panel and whether it is
  // swallowed; only Escape and Return on the panel itself are swallowed.
  for (const Case& c : {Case{P::kRoomWindow, FacePanelKey::kNone, true, false},
                        Case{P::kRoomWindow, FacePanelKey::kEscape, true, false},
                        Case{P::kPanel, FacePanelKey::kEscape, true, true}, Case{P::kPanel, FacePanelKey::kReturn, true, true},
                        Case{P::kPanel, FacePanelKey::kOther, false, false}, Case{P::kPanel, FacePanelKey::kNone, false, false},
                        // A tip over the room window takes its Return.
                        Case{P::kElsewhere, FacePanelKey::kReturn, true, false},
                        Case{P::kElsewhere, FacePanelKey::kEscape, true, false},
                        Case{P::kElsewhere, FacePanelKey::kOther, false, false},
                        Case{P::kElsewhere, FacePanelKey::kNone, false, false}}) {
    const FacePanelEventAction action = giftPanelEventAction(c.place, c.key);
    EXPECT_EQ(action.close, c.close) << static_cast<int>(c.place) << " " << static_cast<int>(c.key);
    EXPECT_EQ(action.swallow, c.swallow) << static_cast<int>(c.place) << " " << static_cast<int>(c.key);
  }
}

// Three categories become three segments with the widths traced above, and the first category's
// gifts and the own balance are shown.
TEST_F(GiftPanelControllerTest, CategoriesBecomeSegmentsAndTheFirstIsShown) {
  catalogue(3);
  controller.awake();
  EXPECT_EQ(view.segments, (std::vector<std::string>{"热门", "豪华", "幸运"}));
  EXPECT_EQ(view.segmentWidths, (std::vector<int>{167, 167, 158}));
  EXPECT_EQ(view.frame, (std::vector<int>{10, 221, 502, 24}));
  EXPECT_EQ(view.gifts, (std::vector<std::string>{"玫瑰", "香吻"}));
  EXPECT_EQ(view.balance, 1234567);

  // A valid index shows that category's gifts; 3 and -1 are past the list and leave the last shown
  // gifts as they were.
  controller.updateGiftListWithIndex(2);
  EXPECT_EQ(view.gifts, std::vector<std::string>{"四叶草"});
  controller.updateGiftListWithIndex(3);
  controller.updateGiftListWithIndex(-1);
  EXPECT_EQ(view.gifts, std::vector<std::string>{"四叶草"});

  // After the catalogue is reloaded with one category, the list callback recomputes the widths and
  // selects category 0.
  catalogue(1);
  controller.OnGetGiftListSuc();
  EXPECT_EQ(view.segmentWidths, std::vector<int>{492});
  EXPECT_EQ(view.category, 0);
}

// Without categories the preset segments stay, yet the frame is still set to its place.
TEST_F(GiftPanelControllerTest, NoCategoriesKeepTheOldSegmentsButMoveThem) {
  controller.awake();
  EXPECT_EQ(view.segments, std::vector<std::string>{"旧"});
  EXPECT_EQ(view.frame, (std::vector<int>{10, 221, 502, 24}));
  EXPECT_TRUE(view.gifts.empty());
}

TEST_F(GiftPanelControllerTest, AClickSendsTheCountToTheTargetAndAnswersAtOnce) {
  catalogue(3);
  controller.awake();
  // A count of "12" on gift index 1 with a target sends one SendGift call naming id 11 and the
  // count, after which the field is reset to "1".
  view.count = "12";
  target = kMing;
  controller.itemSelected(1);
  EXPECT_EQ(services.takeCalls(), std::vector<std::string>{"SendGift 200 11 香吻 12"});
  EXPECT_EQ(view.count, "1");

  // Answer code to the tip shown with a target and without one; only code 4 differs between the
  // two, and 1006 shows no tip.
  const std::map<std::int32_t, std::pair<std::string, std::string>> table = {
      {2, {"隐身状态不能发送礼物！", "隐身状态不能发送礼物！"}},
      {3, {"对方为隐身状态，不能发送礼物！", "对方为隐身状态，不能发送礼物！"}},
      {4, {"该用户已离开房间！", "不是有效的用户！"}},
      {5, {"该礼物只能送给特定职业人", "该礼物只能送给特定职业人"}},
      {1001, {"网络不可用,请检查网络设置", "网络不可用,请检查网络设置"}},
      {1006, {"", ""}},
  };
  for (const auto& [answer, texts] : table) {
    services.giftAnswer = answer;
    // Each answer is tried once with a target and once with none.
    for (const std::int64_t to : {kMing, std::int64_t{0}}) {
      target = to;
      const int clears = view.selectionClears;
      controller.itemSelected(0);
      const std::string& text = to != 0 ? texts.first : texts.second;
      EXPECT_EQ(tips, text.empty() ? std::vector<std::string>{} : std::vector<std::string>{text}) << answer;
      // Every answer, the silent one included, clears the selection once.
      EXPECT_EQ(view.selectionClears, clears + 1);
      tips.clear();
    }
  }
}

TEST_F(GiftPanelControllerTest, AnEmptyOrZeroCountIsRefusedHereAndAnIndexBeyondSendsNothing) {
  catalogue(1);
  controller.awake();
  services.takeCalls();
  // "", "0" and "0000" are each refused with kBadCountText and no call; index 5 lies past the one
  // category's two gifts and sends nothing without a tip, so three tips in all.
  for (const std::string count : {"", "0", "0000"}) {
    view.count = count;
    controller.itemSelected(0);
  }
  view.count = "1";
  controller.itemSelected(5);
  EXPECT_TRUE(services.takeCalls().empty());
  EXPECT_EQ(tips, (std::vector<std::string>(3, G::kBadCountText)));

  // Editing the field cleans it in place, by the same rule as cleanCount.
  view.count = "12a345";
  controller.controlTextDidChange();
  EXPECT_EQ(view.count, "1234");
}

}  // namespace
}  // namespace qv::ui
