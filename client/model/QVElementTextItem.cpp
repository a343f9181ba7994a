#include "client/model/QVElementTextItem.h"

namespace qv {

void QVElementTextItem::didStartElement(std::string_view /*name*/, const QVXmlAttributes& /*attributes*/) {
  mText.clear();
}

void QVElementTextItem::didEndElement(std::string_view name) {
  didReadElementText(name, mText);
  mText.clear();
}

void QVElementTextItem::foundCharacters(std::string_view characters) {
  // Between a nested element's end and the next tag no element is open.
  if (elementName()) mText += characters;
}

}  // namespace qv
