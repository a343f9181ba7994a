#include <gtest/gtest.h>

#include <locale.h>

#include <string>

#include "client/services/purchase/StoreBackend.h"

namespace qv {
namespace {

StoreProduct priced(double price, std::string locale) {
  return {"com.QuaverMac.InAppPurchase.six", "礼包6", "", price, std::move(locale)};
}

bool installed(const char* name) {
  const locale_t locale = ::newlocale(LC_MONETARY_MASK, name, static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) return false;
  ::freelocale(locale);
  return true;
}

// C.UTF-8 has no currency symbol and no grouping; a price then shows its
// two fraction digits only.
TEST(LocalizedPriceTest, APriceFollowsItsLocaleOrElseTheProcesss) {
  ASSERT_TRUE(installed("C.UTF-8")) << "C.UTF-8 comes with the C library";
  EXPECT_EQ(localizedPrice(priced(1234567.5, "C.UTF-8")), "1234567.50");
  EXPECT_EQ(localizedPrice(priced(12, "C.UTF-8")), "12.00");
  // The test process runs in the "C" locale.
  EXPECT_EQ(localizedPrice(priced(488, "")), "488.00");
  EXPECT_EQ(localizedPrice(priced(488, "xx_XX.UTF-8")), "488.00") << "a locale that is not installed";
}

TEST(LocalizedPriceTest, AUnitedStatesPriceIsGroupedByThousands) {
  if (!installed("en_US.UTF-8")) {
    GTEST_SKIP() << "the locale en_US.UTF-8 is not installed here (see `locale -a`); its grouping is not checked";
  }
  EXPECT_EQ(localizedPrice(priced(1234567.5, "en_US.UTF-8")), "$1,234,567.50");
  EXPECT_EQ(localizedPrice(priced(0.99, "en_US.UTF-8")), "$0.99");
}

}  // namespace
}  // namespace qv
