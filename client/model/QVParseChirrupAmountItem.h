#pragma once

#include <memory>
#include <optional>
#include <string>

#include "client/model/QVElementTextItem.h"

namespace qv {

// The account answer of the microblog sign-in: the Quaver account ("user_id")
// and its password ("password") to log in with. The password is a secret:
// it is handed to the login only, never logged or stored here beyond the
// item's life.
class QVParseChirrupAmountItem : public QVElementTextItem {
 public:
  // Keeps the answer's UTF-8 XML; parse() reads it.
  explicit QVParseChirrupAmountItem(std::string data) : QVElementTextItem(std::move(data)) {}

  // The answer read whole; nothing when its XML is not well-formed.
  static std::shared_ptr<QVParseChirrupAmountItem> answerWithData(std::string data);

  // Nothing until the answer names them.
  std::optional<std::string> userName() const { return locked(mUserName); }
  std::optional<std::string> password() const { return locked(mPassword); }

 protected:
  void didReadElementText(std::string_view name, std::string_view text) override;

 private:
  std::optional<std::string> mUserName;
  std::optional<std::string> mPassword;
};

}  // namespace qv
