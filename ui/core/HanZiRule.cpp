/*
 * An empty field is accepted outright; any other text goes to the string category check.
 */
#include "ui/core/HanZiRule.h"

#include "client/model/QVStringCategory.h"

namespace qv::ui {

bool isHanZiPartialStringValid(std::string_view text) {
  return text.empty() || QVStringCategory::onlyLetterAndNumAndHanZi(text);
}

}  // namespace qv::ui
