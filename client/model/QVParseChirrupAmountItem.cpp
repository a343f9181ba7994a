#include "client/model/QVParseChirrupAmountItem.h"

namespace qv {

std::shared_ptr<QVParseChirrupAmountItem> QVParseChirrupAmountItem::answerWithData(std::string data) {
  auto answer = std::make_shared<QVParseChirrupAmountItem>(std::move(data));
  if (!answer->parse()) return nullptr;
  return answer;
}

void QVParseChirrupAmountItem::didReadElementText(std::string_view name, std::string_view text) {
  if (name == "user_id") {
    assign(mUserName, std::string(text));
  } else if (name == "password") {
    assign(mPassword, std::string(text));
  }
}

}  // namespace qv
