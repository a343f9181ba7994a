#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "client/model/QVBaseItem.h"

namespace qv {

// An item filled from the texts of an XML reply's elements. The reader may
// hand an element's character data over in pieces; this gathers them and
// hands the element's whole text over once, when the element ends, in
// document order. Only text directly inside the element counts: an element
// nested in it starts a text of its own.
class QVElementTextItem : public QVBaseItem {
 public:
  using QVBaseItem::QVBaseItem;

 protected:
  // A new `Item` over `data`, read whole; nothing when the XML is not
  // well-formed.
  template <typename Item>
  static std::shared_ptr<Item> readWhole(std::string data) {
    auto item = std::make_shared<Item>(std::move(data));
    if (!item->parse()) return nullptr;
    return item;
  }

  // The whole text of the element `name`, at its end.
  virtual void didReadElementText(std::string_view /*name*/, std::string_view /*text*/) {}

  void didStartElement(std::string_view name, const QVXmlAttributes& attributes) override;
  void didEndElement(std::string_view name) override;
  void foundCharacters(std::string_view characters) override;

 private:
  std::string mText;  // of the element open now, so far
};

}  // namespace qv
