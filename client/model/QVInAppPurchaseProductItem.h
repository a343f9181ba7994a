#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv {

// One package of the service's currency that the store sells: its store
// product identifier and how the recharge window describes it. Immutable.
class QVInAppPurchaseProductItem {
 public:
  // Every package is sold for this product.
  static constexpr std::int32_t kClientProID = 34;
  // The store identifiers are this prefix and a suffix ("one" to "six").
  static constexpr char kIdentifierPrefix[] = "com.QuaverMac.InAppPurchase.";
  // Every package gives this many points per yuan.
  static constexpr std::int64_t kPointsPerYuan = 700;

  QVInAppPurchaseProductItem(std::string identifier, std::string name, std::string money,
                             std::string zPoint, std::string description);

  // The six packages on offer, cheapest first.
  static std::vector<QVInAppPurchaseProductItem> packages();

  const std::string& proIdentifier() const { return mProIdentifier; }
  const std::string& proName() const { return mProName; }
  const std::string& proMoney() const { return mProMoney; }
  const std::string& proZPoint() const { return mProZPoint; }
  const std::string& proDescribtion() const { return mProDescribtion; }
  // No package has a page of its own.
  const std::optional<std::string>& proUrl() const { return mProUrl; }
  std::int32_t clientProID() const { return kClientProID; }

 private:
  std::string mProIdentifier;
  std::string mProName;
  std::string mProMoney;
  std::string mProZPoint;
  std::string mProDescribtion;
  std::optional<std::string> mProUrl;
};

}  // namespace qv
