/*
 * Builds the chat's HTML fragment for a lucky-gift award from the award's counts, names and class,
 * passing every text and class name through yxhtml::escape.
 */
#include "ui/core/richtext/YXAwardFragment.h"

#include "ui/core/richtext/YXHtml.h"

namespace qv::ui {
namespace {

// Only the class name is escaped because the count comes from std::to_string and holds only digits
// and a sign; for example, ("b_10", 3) gives a bold element of class b_10 that holds "x3".
std::string badge(const std::string& cssClass, std::int32_t count) {
  return "<b class=\"" + yxhtml::escape(cssClass) + "\">x" + std::to_string(count) + "</b>";
}

}  // namespace

std::string awardPropFragment(const QVAwardPropInfo& award) {
  // The sentence is built from the raw catalogue texts and escaped once, as a whole, when it is
  // written; topClass is escaped separately inside badge.
  const std::string sentence = "您使用" + award.giftName + "获取10倍奖" + std::to_string(award.tenfoldCount) +
                               "次，50倍奖" + std::to_string(award.fiftyfoldCount) + "次，" + award.topLabel +
                               "倍奖" + std::to_string(award.topCount) + "次共" + std::to_string(award.total) +
                               "Z点";
  return "<b class=\"PropsPic\"></b><div class=\"luckyprops\">" + badge("b_10", award.tenfoldCount) +
         badge("b_50", award.fiftyfoldCount) + badge(award.topClass, award.topCount) + "<p class=\"p_1\">" +
         yxhtml::escape(sentence) + "</p></div>";
}

}  // namespace qv::ui
