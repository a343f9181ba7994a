/*
 * Reads the microblog account answer: readWhole parses the whole XML, and the text callback keeps
 * the two named elements.
 */
#include "client/model/QVParseChirrupAmountItem.h"

namespace qv {

std::shared_ptr<QVParseChirrupAmountItem> QVParseChirrupAmountItem::answerWithData(std::string data) {
  return readWhole<QVParseChirrupAmountItem>(std::move(data));
}

void QVParseChirrupAmountItem::didReadElementText(std::string_view name, std::string_view text) {
  // Other elements are ignored, and a repeated element overwrites the earlier text.
  if (name == "user_id") {
    assign(mUserName, std::string(text));
  } else if (name == "password") {
    assign(mPassword, std::string(text));
  }
}

}  // namespace qv
