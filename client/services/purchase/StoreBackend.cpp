/*
 * Gives the storeless backend its log lines and formats a product's price as currency with POSIX
 * strfmon. The locale is built from the product's price locale when one is named and installed;
 * otherwise the process's own LC_MONETARY applies. MonetaryLocale owns one locale_t for the length
 * of a single format call.
 */
#include "client/services/purchase/StoreBackend.h"

#include <locale.h>
#include <monetary.h>

#include <array>
#include <mutex>
#include <set>

#include "client/platform/Log.h"

namespace qv {

// `done` is dropped unused, so the caller's handler never runs and no products ever arrive.
void UnavailableStore::startProductsRequest(const std::vector<std::string>& /*identifiers*/,
                                            ProductsHandler /*done*/) {
  Log("purchase: this computer has no store; no products");
}

void UnavailableStore::addPayment(const StorePayment& payment) {
  Log("purchase: this computer has no store; the payment for %s is not made",
      payment.productIdentifier.c_str());
}

namespace {

// A locale's monetary rules, owned.
class MonetaryLocale {
 public:
  explicit MonetaryLocale(const std::string& name) {
    if (name.empty()) return;
    // A null base locale builds the locale from scratch, with only the monetary and numeric
    // categories taken from `name`.
    mLocale = ::newlocale(LC_MONETARY_MASK | LC_NUMERIC_MASK, name.c_str(), static_cast<locale_t>(nullptr));
    if (mLocale == static_cast<locale_t>(nullptr)) reportMissing(name);
  }
  ~MonetaryLocale() {
    if (mLocale != static_cast<locale_t>(nullptr)) ::freelocale(mLocale);
  }
  MonetaryLocale(const MonetaryLocale&) = delete;
  MonetaryLocale& operator=(const MonetaryLocale&) = delete;

  // The national currency format of `amount`; "" when it does not fit.
  std::string format(double amount) const {
    std::array<char, 128> text{};
    const ssize_t written =
        mLocale != static_cast<locale_t>(nullptr)
            ? ::strfmon_l(text.data(), text.size(), mLocale, "%n", amount)
            : ::strfmon(text.data(), text.size(), "%n", amount);
    // strfmon answers -1 when the text needs more than the 128 bytes; the count it returns
    // excludes the terminating zero.
    return written < 0 ? std::string() : std::string(text.data(), static_cast<std::size_t>(written));
  }

 private:
  static void reportMissing(const std::string& name) {
    static std::mutex lock;
    static std::set<std::string> reported;
    std::lock_guard guard(lock);
    // The set, guarded by the mutex, makes each missing locale name logged once per process, even
    // when prices are formatted from several threads.
    if (reported.insert(name).second) {
      Log("purchase: price locale %s is not installed; prices follow this process's locale", name.c_str());
    }
  }

  locale_t mLocale = static_cast<locale_t>(nullptr);
};

}  // namespace

std::string localizedPrice(const StoreProduct& product) {
  // The locale is created and freed again for every price formatted.
  return MonetaryLocale(product.priceLocale).format(product.price);
}

}  // namespace qv
