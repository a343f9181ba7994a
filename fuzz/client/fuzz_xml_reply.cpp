// XML replies of the web services through both readers: the event reader
// that items fill themselves with, and the document tree that the list
// services query, with the hall items built from what it selects. No crash,
// no hang, and nothing an entity declares ever reaches a text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "client/model/QVBaseItem.h"
#include "client/model/QVRecommentAppItem.h"
#include "client/model/QVRoomItem.h"
#include "client/model/QVRoomThemeItem.h"
#include "client/model/QVXmlDocument.h"

namespace {

// Each input is read twice: as it stands, and as the body of a document
// whose prolog declares entities (one with this marker as its text, one
// external). For the second read the marker must never reach a text, unless
// the input could spell it itself (the marker or a character reference).
constexpr std::string_view kMarker = "ENTITY-TEXT";
constexpr std::string_view kProlog =
    "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY t \"ENTITY-TEXT\"><!ENTITY x SYSTEM "
    "\"file:///etc/hostname\"><!ENTITY n \"&t;&t;\">]>";

bool gCheckMarker = false;

void checkText(std::string_view text) {
  if (gCheckMarker && text.find(kMarker) != std::string_view::npos) std::abort();
}

// Fills itself the way the reply parsers do, and stops at a "stop" element.
class Item final : public qv::QVBaseItem {
 public:
  using QVBaseItem::QVBaseItem;

 protected:
  void didStartElement(std::string_view name, const qv::QVXmlAttributes& attributes) override {
    for (const auto& [key, value] : attributes) checkText(value);
    if (name == "app") static_cast<void>(qv::QVRecommentAppItem::initWithDic(attributes));
  }
  void didEndElement(std::string_view name) override {
    if (name == "stop") stop();
  }
  void foundCharacters(std::string_view characters) override {
    checkText(characters);
    if (!elementName()) return;
    mTexts += characters;
  }

 private:
  std::string mTexts;
};

void readReply(const std::string& bytes) {
  Item item(bytes);
  static_cast<void>(item.parse());
  if (item.elementName()) std::abort();

  const std::optional<qv::QVXmlDocument> document = qv::QVXmlDocument::parse(bytes);
  if (!document) return;
  for (const qv::QVXmlElement& element : document->elements("//*")) {
    checkText(element.text);
    for (const auto& [key, value] : element.attributes) checkText(value);
  }
  for (const qv::QVXmlElement& node : document->elements("//table_list_index//service//node")) {
    static_cast<void>(qv::QVRoomThemeItem::initWithXML(node, nullptr)->description());
  }
  const auto dynamicNodes = document->elements("//dynamic_node");
  if (!dynamicNodes.empty()) {
    const auto theme = qv::QVRoomThemeItem::initWithXML(dynamicNodes.front(), nullptr);
    theme->setRoomListArrayPic(document->elements("//dynamic_node//room_node//pic"));
    theme->setRoomListArray(document->elements("//dynamic_node//room_node"));
    theme->setRoomAnyamicInfoArray(document->elements("//node_users//node//room_node"));
    theme->sortRoomList();
    theme->updateOnlinePeopleNum();
  }
  for (const qv::QVXmlElement& hall : document->elements("//find_room//hall")) {
    static_cast<void>(qv::QVRoomItem::initWithXML(hall, nullptr)->roomcurUserNumAndMaxNumUser());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  gCheckMarker = false;
  readReply(bytes);
  gCheckMarker = bytes.find(kMarker) == std::string::npos && bytes.find("&#") == std::string::npos;
  readReply(std::string(kProlog) + bytes);
  return 0;
}
