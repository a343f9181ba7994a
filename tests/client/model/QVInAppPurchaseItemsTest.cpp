/*
 * Checks the purchase model: the fixed list of six packages, the archive form of a stored purchase
 * and how it reads back, and the base64 helpers the archive relies on. A transaction item encodes
 * to a JSON object whose receipt field is base64 text. A transaction list is a JSON object keyed
 * by transaction ID, and reading it back drops the entries it cannot rebuild instead of failing as
 * a whole. The base64 cases pin the strict form that decoding accepts, so a stored receipt in any
 * other form leaves its entry out.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/model/QVBase64.h"
#include "client/model/QVInAppPurchaseProductItem.h"
#include "client/model/QVInAppPurchaseTransactionItem.h"

namespace qv {
namespace {

using nlohmann::json;

TEST(QVInAppPurchaseItemsTest, TheSixPackages) {
  struct Row {
    const char* identifier;
    const char* name;
    const char* money;
    const char* points;
    const char* description;
  };
  // clang-format off
  const Row expected[] = {
      {"com.QuaverMac.InAppPurchase.one",   "礼包1", "12元",  "8400Z点",   "应用内购买充值产品1，需消费人民币12元，相当于应用中8400Z点"},
      {"com.QuaverMac.InAppPurchase.two",   "礼包2", "30元",  "21000Z点",  "应用内购买充值产品2，需消费人民币30元，相当于应用中21000Z点"},
      {"com.QuaverMac.InAppPurchase.three", "礼包3", "50元",  "35000Z点",  "应用内购买充值产品3，需消费人民币50元，相当于应用中35000Z点"},
      {"com.QuaverMac.InAppPurchase.four",  "礼包4", "98元",  "68600Z点",  "应用内购买充值产品4，需消费人民币98元，相当于应用中68600Z点"},
      {"com.QuaverMac.InAppPurchase.five",  "礼包5", "198元", "138600Z点", "应用内购买充值产品5，需消费人民币198元，相当于应用中138600Z点"},
      {"com.QuaverMac.InAppPurchase.six",   "礼包6", "488元", "341600Z点", "应用内购买充值产品6，需消费人民币488元，相当于应用中341600Z点"},
  };
  // clang-format on
  const std::vector<QVInAppPurchaseProductItem> packages = QVInAppPurchaseProductItem::packages();
  // The count is asserted first so the loop below never indexes past either table, and the
  // packages must come back in exactly this order.
  ASSERT_EQ(packages.size(), std::size(expected));
  for (std::size_t i = 0; i < packages.size(); ++i) {
    SCOPED_TRACE(expected[i].identifier);
    EXPECT_EQ(packages[i].proIdentifier(), expected[i].identifier);
    EXPECT_EQ(packages[i].proName(), expected[i].name);
    EXPECT_EQ(packages[i].proMoney(), expected[i].money);
    EXPECT_EQ(packages[i].proZPoint(), expected[i].points);
    EXPECT_EQ(packages[i].proDescribtion(), expected[i].description);
    EXPECT_FALSE(packages[i].proUrl());
    // Every package carries the same client product ID, 34, and no URL.
    EXPECT_EQ(packages[i].clientProID(), 34);
  }
}

TEST(QVInAppPurchaseItemsTest, AStoredPurchaseIsArchivedUnderTheKeysOfItsFields) {
  // The receipt holds a zero byte and a 0xFF byte, so its length of 9 is passed explicitly; a
  // plain C string would stop at the zero byte.
  const QVInAppPurchaseTransactionItem item{std::string("\x00\xFFreceipt", 9), "1000000042", 860012345678, 7001,
                                            "com.QuaverMac.InAppPurchase.two"};
  const json archived = item.encodeWithCoder();
  EXPECT_EQ(archived, json::parse(R"({"paymentTransaction": "AP9yZWNlaXB0", "transactionID": "1000000042",
                                      "userID": 860012345678, "hallID": 7001,
                                      "productIdentifier": "com.QuaverMac.InAppPurchase.two"})"));
  // Decoding the archived object gives back an item equal to the original, binary receipt
  // included.
  EXPECT_EQ(QVInAppPurchaseTransactionItem::initWithCoder(archived), item);
  const QVTransactionList list = {{item.transactionID, item}};
  // A list round-trips through its archive with each item filed under its own transaction ID.
  EXPECT_EQ(transactionListFromArchive(archivedTransactionList(list)), list);
}

TEST(QVInAppPurchaseItemsTest, AStoredPurchaseThatDoesNotReadBackIsLeftOut) {
  const json archive = json::parse(R"({
      "1": {"transactionID": "1", "paymentTransaction": "cmVjZWlwdA==", "userID": 5, "hallID": 0,
            "productIdentifier": "p"},
      "2": {"transactionID": "2"},
      "3": {"transactionID": "3", "paymentTransaction": "not base64!", "userID": 5},
      "4": {"transactionID": "other", "paymentTransaction": "", "userID": 5},
      "5": {"paymentTransaction": "", "userID": 5},
      "6": ["1", "2"],
      "7": {"transactionID": "7", "userID": "12", "hallID": 1.5, "productIdentifier": 3}
  })");
  // Entry 3 has a receipt that is not strict base64, 4 is filed under a key unlike its
  // transactionID, 5 has no transactionID and 6 is not an object; all four are dropped, while
  // entry 2 lacks every other field and is still kept.
  const QVTransactionList list = transactionListFromArchive(archive);
  std::vector<std::string> kept;
  for (const auto& [id, item] : list) kept.push_back(id);
  EXPECT_EQ(kept, (std::vector<std::string>{"1", "2", "7"}));
  EXPECT_EQ(list.at("1").transactionReciept, "receipt");
  EXPECT_EQ(list.at("1").userID, 5);
  // Fields of the wrong JSON type read as empty or zero instead of dropping the entry: the string
  // userID and the fractional hallID both become 0, the numeric productIdentifier becomes empty.
  EXPECT_EQ(list.at("7"), (QVInAppPurchaseTransactionItem{"", "7", 0, 0, ""})) << "odd values read as none";
  EXPECT_TRUE(transactionListFromArchive(json::array()).empty());
  // An archive that is not an object, whether an array or null, gives an empty list.
  EXPECT_TRUE(transactionListFromArchive(json()).empty());
}

TEST(QVInAppPurchaseItemsTest, Base64TakesOnlyItsPlainForm) {
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
  // Lengths 0 to 4 cover empty input, both padded endings (one and two bytes past a multiple of
  // three) and the start of a second group.
  for (std::size_t length = 0; length <= 4; ++length) {
    EXPECT_EQ(base64Decode(base64Encode(bytes.substr(0, length))), bytes.substr(0, length));
  }
  EXPECT_EQ(base64Decode(base64Encode(bytes)), bytes);
  EXPECT_EQ(base64Encode("Man"), "TWFu");
  EXPECT_EQ(base64Encode("Ma"), "TWE=");
  // Rejected forms: missing padding, padding before data, two concatenated groups, an inner space,
  // a newline, padding alone, extra padding, and a character outside the standard alphabet.
  for (const char* bad : {"TWE", "TW=u", "TWE=TWFu", "T WFu", "TWF\n", "====", "TWE==", "T-8="}) {
    EXPECT_FALSE(base64Decode(bad)) << bad;
  }
}

}  // namespace
}  // namespace qv
