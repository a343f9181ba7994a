/*
 * Checks how the gift models and the readers for gift lists, balance notices and server answers
 * handle loosely typed input. QVGiftItem is read from a JSON dictionary, where each field falls
 * back on its own default, or from its smaller archive. parseGiftListReply accepts only a
 * top-level JSON array, and giftCategoriesWithList turns that array into categories holding their
 * gifts. The XML readers take raw text and give null when it is not well formed.
 */
#include "client/model/QVGiftItem.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "client/model/QVBaseMPSItem.h"
#include "client/model/QVParseChirrupAmountItem.h"
#include "client/model/QVRecommentAppItem.h"
#include "client/model/QVRecommentAppListParseItem.h"
#include "client/model/QVSourceGiftCategoryItem.h"

namespace qv {
namespace {

using nlohmann::json;

TEST(QVGiftItemTest, AGiftOfTheListTakesEveryKey) {
  const auto gift = QVGiftItem::initWithDic(json::parse(R"({
      "gift_id": "42", "gift_price": "12.5", "div": 0.5, "gift_property": "6",
      "at_pic_md5": "9e107d9d372bb6826bd81d3542a419d6", "gift_image": "http://img.test/gift/",
      "gift_unit": "朵", "gift_desc": "<b>红</b>玫瑰", "gift_name": "玫瑰&"})"));
  // The id arrives as the string "42" and is read as a number, and both picture names are built
  // from it: the remote one after the gift_image prefix, the local one on its own.
  EXPECT_EQ(gift->ID(), 42);
  EXPECT_FLOAT_EQ(gift->price(), 12.5F);
  EXPECT_FLOAT_EQ(gift->userDiv(), 0.5F);
  EXPECT_EQ(gift->giftType(), 6);
  EXPECT_EQ(gift->at_pic_md5(), "9e107d9d372bb6826bd81d3542a419d6");
  EXPECT_EQ(gift->imageString(), "http://img.test/gift/42_a_p.gif");
  EXPECT_EQ(gift->giftImageDocPath(), "42_a_t.png");
  EXPECT_EQ(gift->unit(), "朵");
  EXPECT_EQ(gift->descriptionInfo(), "<b>红</b>玫瑰") << "kept raw; escaped where HTML is written";
  EXPECT_EQ(gift->name(), "玫瑰&");
  EXPECT_EQ(gift->description(), "id=42,name=玫瑰&,price=12.500000,imageString=http://img.test/gift/42_a_p.gif");
}

TEST(QVGiftItemTest, MissingOrOddValuesFallBackFieldByField) {
  // A default-constructed gift starts at price 100 and type 1, while one read from an empty
  // dictionary has price 0.
  const QVGiftItem fresh;
  EXPECT_FLOAT_EQ(fresh.price(), 100.0F);
  EXPECT_EQ(fresh.giftType(), 1);

  const auto empty = QVGiftItem::initWithDic(json::object());
  EXPECT_EQ(empty->ID(), 0);
  EXPECT_FLOAT_EQ(empty->price(), 0.0F);
  EXPECT_EQ(empty->at_pic_md5(), "0");
  EXPECT_EQ(empty->imageString(), "") << "no prefix, no address";
  EXPECT_EQ(empty->name(), "");
  EXPECT_EQ(empty->unit(), "");

  struct Case {
    json property;
    std::int32_t giftType;
  };
  // Types 1 to 6 are kept, also when given as text; 0, 7, negatives, non-numeric text and null all
  // fall back to 1.
  const Case properties[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6},
                             {7, 1}, {-2, 1}, {"5", 5}, {"x", 1}, {nullptr, 1}};
  for (const Case& c : properties) {
    SCOPED_TRACE(c.property.dump());
    EXPECT_EQ(QVGiftItem::initWithDic({{"gift_property", c.property}})->giftType(), c.giftType);
  }

  // The checksum must be a JSON string; any other value, even a number, reads as "0".
  const json notTexts[] = {12345, nullptr, json::array(), json::object(), true};
  for (const json& md5 : notTexts) {
    SCOPED_TRACE(md5.dump());
    EXPECT_EQ(QVGiftItem::initWithDic({{"at_pic_md5", md5}})->at_pic_md5(), "0");
  }

  struct Price {
    json value;
    float price;
  };
  // Price text is read as a leading number: a leading space and a plus sign are allowed, and
  // trailing text is ignored. No number, NaN, or a value beyond float range, whether text or a
  // JSON number, gives 0 and not infinity.
  const Price prices[] = {{" 3.25yuan", 3.25F}, {"+2", 2.0F}, {"abc", 0.0F}, {"1e99", 0.0F},
                          {"nan", 0.0F},        {7, 7.0F},    {1e300, 0.0F}, {"-0.5", -0.5F}};
  for (const Price& c : prices) {
    SCOPED_TRACE(c.value.dump());
    EXPECT_FLOAT_EQ(QVGiftItem::initWithDic({{"gift_price", c.value}})->price(), c.price);
  }
}

TEST(QVGiftItemTest, TheArchiveKeepsNameIdAndChecksumOnly) {
  const auto gift = QVGiftItem::initWithDic(
      {{"gift_id", 77}, {"gift_name", "蛋糕"}, {"at_pic_md5", "abc"}, {"gift_price", 5}, {"gift_property", 3}});
  const json archive = gift->encodeWithCoder();
  // Only name, id and checksum are archived, so price and type come back as a new gift's defaults.
  EXPECT_EQ(archive, json({{"NAME", "蛋糕"}, {"at_pic_md5", "abc"}, {"ID", 77}}));

  const auto back = QVGiftItem::initWithCoder(json::parse(archive.dump()));
  EXPECT_EQ(back->name(), "蛋糕");
  EXPECT_EQ(back->ID(), 77);
  EXPECT_EQ(back->at_pic_md5(), "abc");
  EXPECT_FLOAT_EQ(back->price(), 100.0F) << "a new gift's price";
  EXPECT_EQ(back->giftType(), 1);

  // The third argument of setId becomes the price.
  gift->setId(5, "花", 3);
  EXPECT_EQ(gift->ID(), 5);
  EXPECT_EQ(gift->name(), "花");
  EXPECT_FLOAT_EQ(gift->price(), 3.0F);
}

TEST(QVGiftListReplyTest, CategoriesCarryTheirGiftsInOrder) {
  // Entries that are not objects are skipped, both among categories and among a category's gifts,
  // and category_id is read from text or a number.
  const std::optional<json> list = parseGiftListReply(R"([
      {"category_id": "9", "category_name": "热门", "category_type": 2,
       "gift_item": [{"gift_id": 1, "gift_name": "a"}, "junk", {"gift_id": 2, "gift_name": "b"}]},
      7,
      {"category_id": 10, "category_name": "豪华"},
      {"category_id": 11, "gift_item": {"gift_id": 3}}])");
  ASSERT_TRUE(list);
  const auto categories = giftCategoriesWithList(*list);
  ASSERT_EQ(categories.size(), 3U);
  EXPECT_EQ(categories[0]->ID(), 9);
  EXPECT_EQ(categories[0]->name(), "热门");
  EXPECT_EQ(categories[0]->giftCategoryType(), 2);
  const auto gifts = categories[0]->giftList();
  ASSERT_EQ(gifts.size(), 2U);
  EXPECT_EQ(gifts[0]->name(), "a");
  EXPECT_EQ(gifts[1]->ID(), 2);
  EXPECT_EQ(categories[1]->name(), "豪华");
  EXPECT_TRUE(categories[1]->giftList().empty());
  EXPECT_TRUE(categories[2]->giftList().empty()) << "gifts come in a list or not at all";
}

TEST(QVGiftListReplyTest, AnswersWithoutAListGiveNothing) {
  // Empty text, bad or truncated JSON, an object, a string holding brackets, and null all give no
  // list; whitespace around an array is accepted.
  for (const char* text : {"", "not json", "{\"gift_item\": []}", "[1, 2", "\"[]\"", "null"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parseGiftListReply(text));
  }
  const std::optional<json> empty = parseGiftListReply(" [] ");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(giftCategoriesWithList(*empty).empty());
}

TEST(QVBaseMPSItemTest, OnlyABalanceGainWithItsTypeFirstCarriesAccountAndAmount) {
  struct Case {
    const char* xml;
    bool read;
    std::int32_t type;
    std::int64_t user, values;
  };
  // src_id is kept only when msg_type 4 was read before it, while gain_value still counts when
  // src_id came first. Other types keep neither, and types 7, -1 or none read as 0. Padded numbers
  // are trimmed, and a gain beyond 64 bits saturates at INT64_MAX. Character references such as
  // &#50; are expanded, and unclosed or non-XML text gives null.
  const Case cases[] = {
      {"<mps><msg_type>4</msg_type><src_id>10086</src_id><gain_value>250</gain_value></mps>", true, 4, 10086, 250},
      {"<mps><src_id>10086</src_id><msg_type>4</msg_type><gain_value>250</gain_value></mps>", true, 4, 0, 250},
      {"<mps><msg_type>3</msg_type><src_id>10086</src_id><gain_value>250</gain_value></mps>", true, 3, 0, 0},
      {"<mps><msg_type>7</msg_type><src_id>1</src_id></mps>", true, 0, 0, 0},
      {"<mps><msg_type>-1</msg_type></mps>", true, 0, 0, 0},
      {"<mps><src_id>1</src_id></mps>", true, 0, 0, 0},
      {"<mps><msg_type> 4 </msg_type><src_id>9223372036854775807</src_id>"
       "<gain_value>99999999999999999999</gain_value></mps>",
       true, 4, INT64_MAX, INT64_MAX},
      {"<mps><msg_type>4</msg_type><src_id>1&#50;</src_id></mps>", true, 4, 12, 0},
      {"<mps><msg_type>4</msg_type><src_id>12</src_id>", false, 0, 0, 0},
      {"not xml", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    const auto notice = QVBaseMPSItem::noticeWithData(c.xml);
    ASSERT_EQ(notice != nullptr, c.read);
    if (!notice) continue;
    EXPECT_EQ(notice->mpsType(), c.type);
    EXPECT_EQ(notice->userID(), c.user);
    EXPECT_EQ(notice->values(), c.values);
  }
}

TEST(QVBaseMPSItemTest, DeclaredEntitiesAreNeitherLoadedNorExpanded) {
  const auto notice = QVBaseMPSItem::noticeWithData(
      "<?xml version=\"1.0\"?><!DOCTYPE mps [<!ENTITY four \"4\"><!ENTITY id SYSTEM \"file:///etc/hostname\">]>"
      "<mps><msg_type>&four;</msg_type><src_id>&id;</src_id></mps>");
  // A null notice and one with zero fields both pass: the declared entity must not become 4, and
  // the external one must not fill the account.
  const std::int32_t type = notice ? notice->mpsType() : 0;
  const std::int64_t user = notice ? notice->userID() : 0;
  EXPECT_EQ(type, 0);
  EXPECT_EQ(user, 0);
}

TEST(QVParseChirrupAmountItemTest, TheAnswerNamesTheAccountAndItsPassword) {
  const auto answer =
      QVParseChirrupAmountItem::answerWithData("<r><user_id>zell_7</user_id><password>p&amp;w</password></r>");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->userName(), "zell_7");
  // &amp; is decoded, a missing element leaves its field unset, and mismatched tags give no
  // answer.
  EXPECT_EQ(answer->password(), "p&w");
  const auto silent = QVParseChirrupAmountItem::answerWithData("<r/>");
  ASSERT_TRUE(silent);
  EXPECT_FALSE(silent->userName());
  EXPECT_FALSE(silent->password());
  EXPECT_FALSE(QVParseChirrupAmountItem::answerWithData("<r><user_id>x</r>"));
}

TEST(QVRecommentAppListParseItemTest, ApplicationsComeInDocumentOrderWithTheirTexts) {
  const auto list = QVRecommentAppListParseItem::listWithData(
      "<apps><app id=\"5\" asc=\"2\"><app_name>看看</app_name><pic_url>http://p/1.png</pic_url>"
      "<down_url>http://d/1</down_url><intro>好</intro></app>"
      "<app_name>outside</app_name>"
      "<app id=\"6\" asc=\"1\"><app_name>听听</app_name></app></apps>");
  ASSERT_TRUE(list);
  // Only an app_name inside an app element is taken, and the apps keep document order even though
  // their asc values run 2 then 1.
  const auto apps = list->appList();
  ASSERT_EQ(apps.size(), 2U);
  EXPECT_EQ(apps[0]->ID(), 5);
  EXPECT_EQ(apps[0]->name(), "看看");
  EXPECT_EQ(apps[0]->picUrl(), "http://p/1.png");
  EXPECT_EQ(apps[0]->downUrl(), "http://d/1");
  EXPECT_EQ(apps[0]->introducion(), "好");
  EXPECT_EQ(apps[1]->ID(), 6);
  EXPECT_EQ(apps[1]->ascIndex(), 1);
  EXPECT_EQ(apps[1]->name(), "听听");
}

}  // namespace
}  // namespace qv
