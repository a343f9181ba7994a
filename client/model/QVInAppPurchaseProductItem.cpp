/*
 * Builds the fixed recharge catalogue from a six-row table. Each row's suffix, number and price in
 * yuan give the store identifier, the display name, the price text, the points and the
 * description. The points are the price times kPointsPerYuan. The result follows the table's
 * order.
 */
#include "client/model/QVInAppPurchaseProductItem.h"

#include <array>
#include <utility>

namespace qv {
namespace {

// One catalogue row: store-identifier suffix, the number shown in the name, and the price in yuan.
struct Package {
  const char* suffix;
  int number;
  std::int64_t yuan;
};

// A seventh package of 998 yuan exists in the service's data but is not
// offered.
constexpr std::array<Package, 6> kPackages = {{
    {"one", 1, 12},
    {"two", 2, 30},
    {"three", 3, 50},
    {"four", 4, 98},
    {"five", 5, 198},
    {"six", 6, 488},
}};

}  // namespace

QVInAppPurchaseProductItem::QVInAppPurchaseProductItem(std::string identifier, std::string name,
                                                       std::string money, std::string zPoint,
                                                       std::string description)
    : mProIdentifier(std::move(identifier)),
      mProName(std::move(name)),
      mProMoney(std::move(money)),
      mProZPoint(std::move(zPoint)),
      mProDescribtion(std::move(description)) {}

std::vector<QVInAppPurchaseProductItem> QVInAppPurchaseProductItem::packages() {
  std::vector<QVInAppPurchaseProductItem> packages;
  for (const Package& package : kPackages) {
    const std::string number = std::to_string(package.number);
    const std::string yuan = std::to_string(package.yuan);
    // The points come from the price alone: 12 yuan gives 12 × 700 = 8400, shown as "8400Z点".
    const std::string points = std::to_string(package.yuan * kPointsPerYuan);
    // The identifier is kIdentifierPrefix followed by the row's suffix, "one" to "six".
    packages.emplace_back(std::string(kIdentifierPrefix) + package.suffix, "礼包" + number,
                          yuan + "元", points + "Z点",
                          "应用内购买充值产品" + number + "，需消费人民币" + yuan +
                              "元，相当于应用中" + points + "Z点");
  }
  return packages;
}

}  // namespace qv
