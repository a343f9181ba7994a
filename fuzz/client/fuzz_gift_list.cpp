// The gift-list answer (JSON) through the parser and into gift items, their
// archive and a gift line. No crash, no hang, no exception; every gift's
// property is one the client knows, and the archive gives back what it took.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "client/model/QVGiftItem.h"
#include "client/model/QVGiftMessagetItem.h"
#include "client/model/QVSourceGiftCategoryItem.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<nlohmann::json> list = qv::parseGiftListReply(text);
  if (!list) return 0;
  if (!list->is_array()) std::abort();
  for (const auto& category : qv::giftCategoriesWithList(*list)) {
    for (const auto& gift : category->giftList()) {
      if (gift->giftType() < 1 || gift->giftType() > 6) std::abort();
      static_cast<void>(gift->description());
      static_cast<void>(gift->giftImageDocPath());
      const auto back = qv::QVGiftItem::initWithCoder(nlohmann::json::parse(gift->encodeWithCoder().dump()));
      if (back->ID() != gift->ID() || back->name() != gift->name() || back->at_pic_md5() != gift->at_pic_md5()) {
        std::abort();
      }
      qv::QVGiftMessagetItem line;
      line.setFromId(1, "a", 2, "b", gift, 3, 4);
      static_cast<void>(line.getZPoint());
      static_cast<void>(line.showMessageContent());
    }
  }
  return 0;
}
