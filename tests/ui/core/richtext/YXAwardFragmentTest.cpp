/*
 * Tests awardPropFragment, which writes an award record as an HTML fragment: a leading picture
 * element, one badge per multiplier with its count, then a sentence with the gift name, each
 * multiplier's count and the total. The second test shows markup in the gift name ending up
 * escaped inside that sentence.
 */
#include "ui/core/richtext/YXAwardFragment.h"

#include <gtest/gtest.h>

namespace qv::ui {
namespace {

TEST(YXAwardFragmentTest, TheAwardsAreWrittenWithTheirBadgesAndTotal) {
  QVAwardPropInfo award;
  award.giftName = "幸运星";
  award.tenfoldCount = 3;
  award.fiftyfoldCount = 1;
  award.topClass = "b_1000";
  award.topLabel = "1000";
  award.topCount = 1;
  award.total = 2160;
  EXPECT_EQ(awardPropFragment(award),
            "<b class=\"PropsPic\"></b><div class=\"luckyprops\">"
            "<b class=\"b_10\">x3</b><b class=\"b_50\">x1</b><b class=\"b_1000\">x1</b>"
            "<p class=\"p_1\">您使用幸运星获取10倍奖3次，50倍奖1次，1000倍奖1次共2160Z点</p></div>");
}

TEST(YXAwardFragmentTest, AGiftNameWithMarkupStaysText) {
  QVAwardPropInfo award;
  award.giftName = "<img src=x onerror=\"alert(1)\">&amp;";
  // topClass carries markup only so the test can check that no "<script" reaches the fragment;
  // where the class text is written is not asserted.
  award.topClass = "b_500\"><script>";
  const std::string fragment = awardPropFragment(award);
  EXPECT_NE(fragment.find("您使用&lt;img src=x onerror=&quot;alert(1)&quot;&gt;&amp;amp;获取"), std::string::npos)
      << fragment;
  EXPECT_EQ(fragment.find("<img"), std::string::npos);
  EXPECT_EQ(fragment.find("<script"), std::string::npos);
}

}  // namespace
}  // namespace qv::ui
