/*
 * Checks how QVFlowNumItem adds up traffic amounts per kind for the day and the month, and how it
 * archives them. The fixture gives a session, an event loop whose wall clock the tests move, and
 * uitily, whose local store archived() reads back as a new item. An amount counts only on a mobile
 * network and only once the loop runs, and the item is written out after each change.
 * refreshAllNum starts a new day or month once the clock has passed into one.
 */
#include "client/model/QVFlowNumItem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "client/model/QVDateCategory.h"
#include "tests/client/support/SessionFixture.h"

namespace qv {
namespace {

using Kind = QVFlowNumItem::Kind;

class QVFlowNumItemTest : public testing::SessionFixture {
 protected:
  // Decodes what the item last wrote to local storage, or gives null when nothing is stored, so
  // the archive can be compared with the live item.
  std::shared_ptr<QVFlowNumItem> archived() {
    const std::optional<nlohmann::json> stored = uitily->localFlowNumItem();
    return stored ? QVFlowNumItem::initWithCoder(*stored, *session) : nullptr;
  }
  // Moves only the loop's wall clock; the item sees the new day on its next add or refresh.
  void nextDay() { loop.setWallNow(loop.wallNow() + std::chrono::hours(24)); }

  std::shared_ptr<QVFlowNumItem> item = std::make_shared<QVFlowNumItem>(*session);
};

TEST_F(QVFlowNumItemTest, AmountsCountOnlyOnAMobileNetworkOnTheMainThread) {
  item->addFlowNumText(1536);
  loop.runPending();
  EXPECT_EQ(item->todayFlowNum(), 0);
  EXPECT_FALSE(std::filesystem::exists(uitily->pathFlowNumItem())) << "nothing counted, nothing written";

  uitily->setIsWWANStatu(true);
  // The add is made from another thread, so the amount reaches the totals only after the main loop
  // runs the posted work.
  std::thread([&] { item->addFlowNumText(1536); }).join();
  EXPECT_EQ(item->todayFlowNum(), 0) << "counted on the main loop";
  loop.runPending();
  EXPECT_EQ(item->todayFlowNum(), 1536);
  // 1536 reads as "1": the text keeps whole units and drops the fraction instead of rounding up.
  EXPECT_EQ(item->todayFlowNumString(), "1");
  EXPECT_EQ(item->monthFlowNumString(Kind::kText), "1");
  EXPECT_EQ(archived()->todayFlowNum(Kind::kText), 1536) << "archived after the change";

  // An amount still on its way when the item goes is dropped.
  item->addFlowNumVideo(100);
  item.reset();
  EXPECT_NO_FATAL_FAILURE(loop.runPending());
}

TEST_F(QVFlowNumItemTest, TheFirstAmountOfANewDayStartsTheDayButLeavesTheOtherKinds) {
  item->addFlowNumPart(Kind::kText, 1000);
  item->addFlowNumPart(Kind::kAudio, 300);
  item->addFlowNumPart(Kind::kText, 24);
  // 1000 + 300 + 24 = 1324 across the kinds, while the text kind alone holds 1000 + 24 = 1024.
  EXPECT_EQ(item->todayFlowNum(), 1324);
  EXPECT_EQ(item->todayFlowNum(Kind::kText), 1024);

  nextDay();
  EXPECT_FALSE(item->isCurrentToday());
  item->addFlowNumPart(Kind::kPic, 50);
  EXPECT_EQ(item->todayDate(), QVDateCategory::dateDayString(loop.wallNow()));
  EXPECT_EQ(item->todayFlowNum(), 50);
  EXPECT_EQ(item->todayFlowNum(Kind::kPic), 50);
  EXPECT_EQ(item->todayFlowNum(Kind::kText), 1024) << "kept until a refresh";
  EXPECT_EQ(item->todayFlowNum(Kind::kAudio), 300);
  // 1324 from the first day plus today's 50 gives 1374.
  EXPECT_EQ(item->monthFlowNum(), 1374) << "the same month goes on";
}

TEST_F(QVFlowNumItemTest, ARefreshStartsANewDayAndANewMonthWhenDue) {
  item->addFlowNumPart(Kind::kVideo, 4096);
  const std::string month = item->monthDate();

  item->refreshAllNum();
  EXPECT_EQ(item->todayFlowNum(), 4096) << "nothing due";

  nextDay();
  item->refreshAllNum();
  // Once a day has passed, the day totals go back to zero, for each kind too, while the month
  // keeps its 4096.
  EXPECT_EQ(item->todayFlowNum(), 0);
  EXPECT_EQ(item->todayFlowNum(Kind::kVideo), 0);
  EXPECT_EQ(item->monthFlowNum(Kind::kVideo), 4096);
  EXPECT_EQ(item->monthDate(), month);
  EXPECT_EQ(archived()->todayDate(), item->todayDate());

  // Adding 31 days always crosses a month boundary, so the month totals reset and the new
  // monthDate is archived.
  loop.setWallNow(loop.wallNow() + std::chrono::hours(24 * 31));
  item->refreshAllNum();
  EXPECT_EQ(item->monthFlowNum(), 0);
  EXPECT_EQ(item->monthFlowNum(Kind::kVideo), 0);
  EXPECT_NE(item->monthDate(), month);
  EXPECT_EQ(archived()->monthDate(), item->monthDate());
}

TEST_F(QVFlowNumItemTest, TheArchiveKeepsEveryFieldAndReadsMissingOnesAsNew) {
  item->addFlowNumPart(Kind::kText, 1);
  item->addFlowNumPart(Kind::kPic, 2);
  item->addFlowNumPart(Kind::kAudio, 3);
  item->addFlowNumPart(Kind::kVideo, 4);
  const nlohmann::json archive = item->encodeWithCoder();
  EXPECT_EQ(archive["todayFlowNumPic"], 2);
  EXPECT_EQ(archive["monthFlowNumAudio"], 3);
  EXPECT_EQ(QVFlowNumItem::initWithCoder(archive, *session)->description(), item->description());

  const std::shared_ptr<QVFlowNumItem> partial = QVFlowNumItem::initWithCoder(
      nlohmann::json{{"monthFlowNum", 77}, {"todayFlowNumText", "many"}, {"todayDate", 5}}, *session);
  EXPECT_EQ(partial->monthFlowNum(), 77);
  EXPECT_EQ(partial->todayFlowNum(Kind::kText), 0) << "a value of the wrong kind is skipped";
  // A missing or unusable date reads as today, and an archive that is not an object reads as the
  // current month.
  EXPECT_TRUE(partial->isCurrentToday());
  EXPECT_TRUE(QVFlowNumItem::initWithCoder(nlohmann::json::array(), *session)->isCurrentMonth());
}

}  // namespace
}  // namespace qv
