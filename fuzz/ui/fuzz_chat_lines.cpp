// Chat lines as peers shape them, written as the chat logs' HTML: public and
// private chat, gifts, fireworks, notices, loudspeaker lines with their
// source room, and the lucky-gift award fragment; each line then goes into
// a chat document that cuts its oldest fragments. Texts, control strings,
// names, the gift's name and the room's name all come from the input.
// Whatever they hold, nothing fails, the HTML holds only the writers' own
// elements with quoted values and escaped text, and the document stays
// whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/model/QVCurrentRoomItem.h"
#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVFireWorksMessageItem.h"
#include "client/model/QVGiftMessagetItem.h"
#include "client/model/QVLoudSpeakMessageItem.h"
#include "client/model/QVMessageItem.h"
#include "client/model/QVPublicNoticeMessageItem.h"
#include "client/model/QVUserItem.h"
#include "fuzz/support/FuzzSession.h"
#include "tests/ui/support/FixedFontSystem.h"
#include "ui/core/chat/QMLoudSPeakExchangeItem.h"
#include "ui/core/chat/QVPrivateChatExchangeItem.h"
#include "ui/core/chat/QVPublicMessageExchangeItem.h"
#include "ui/core/richtext/YXAwardFragment.h"
#include "ui/core/richtext/YXTextContext.h"
#include "ui/core/room/QMChatDocument.h"

namespace {

using namespace qv;
using namespace qv::ui;

void require(bool condition) {
  if (!condition) std::abort();
}

constexpr std::int64_t kSelf = 100;
constexpr std::int64_t kPeer = 200;  // whose name the input gives
constexpr std::int64_t kOther = 300;
constexpr std::int64_t kGift = 42;   // whose name the input gives

bool isOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  for (const std::string_view allowed : names) {
    if (name == allowed) return true;
  }
  return false;
}

// Only the writers' own elements and attributes, every value quoted and
// free of markup, and text in which "<", ">" and quotes come only escaped.
void requireInert(std::string_view html) {
  for (std::size_t at = 0; at < html.size();) {
    const char c = html[at];
    if (c == '<') {
      std::size_t start = at + 1;
      if (start < html.size() && html[start] == '/') ++start;
      const std::size_t nameEnd = html.find_first_of(" >", start);
      require(nameEnd != std::string_view::npos);
      require(isOneOf(html.substr(start, nameEnd - start), {"DIV", "SPAN", "P", "FONT", "A", "a", "img", "b", "div", "p"}));
      at = nameEnd;
      while (html[at] == ' ') {
        const std::size_t equals = html.find("=\"", at);
        require(equals != std::string_view::npos);
        require(isOneOf(html.substr(at + 1, equals - at - 1),
                        {"style", "class", "href", "src", "alt", "align", "height", "width"}));
        const std::size_t quote = html.find('"', equals + 2);
        require(quote != std::string_view::npos);
        require(html.substr(equals + 2, quote - equals - 2).find_first_of("<>") == std::string_view::npos);
        at = quote + 1;
        require(at < html.size());
      }
      require(html[at] == '>');
      ++at;
      continue;
    }
    require(c != '>' && c != '"');
    if (c == '&') {
      const std::string_view rest = html.substr(at);
      require(rest.starts_with("&amp;") || rest.starts_with("&lt;") || rest.starts_with("&gt;") ||
              rest.starts_with("&quot;") || rest.starts_with("&#39;"));
    }
    ++at;
  }
}

// The room the lines come from: this client, the peer and one more member,
// with a catalogue of one gift; the face table knows two faces.
struct Room {
  Room() : context{fonts, fuzz.dir.path(), "http://face.test"}, publicLog(context, fuzz.session),
           privateLog(context, fuzz.session), loudLog(context) {
    std::filesystem::create_directories(fuzz.dir.paths().bundleDir());
    std::ofstream(fuzz.dir.paths().bundleResource("QVChatFaceList", "json"))
        << R"([{"image": "0", "code": "/smile"}, {"image": "9", "code": "/sm"}])";
    self = std::make_shared<QVCurrentUserItem>(fuzz.session);
    self->setID(kSelf);
    self->setName("自己");
    room = std::make_shared<QVCurrentRoomItem>(&fuzz.session);
    self->setCurrentRoomItem(room);
    fuzz.session.setCurrentUserItem(self);
    peer = std::make_shared<QVUserItem>(&fuzz.session);
    peer->setID(kPeer);
    peer->setSeller(true);
    peer->setPeerLevel(3);
    peer->setPower(6);
    room->addUserItem(peer);
    auto other = std::make_shared<QVUserItem>(&fuzz.session);
    other->setID(kOther);
    other->setName("Bob");
    room->addUserItem(other);
  }

  void setGiftName(const std::string& name, std::int32_t property) {
    room->setSourceGiftListWithXMLData(nlohmann::json::array({nlohmann::json{
        {"category_name", "热门"},
        {"category_id", 1},
        {"gift_item", nlohmann::json::array({nlohmann::json{{"gift_id", kGift},
                                                            {"gift_name", name},
                                                            {"gift_price", 2},
                                                            {"div", 1},
                                                            {"gift_property", property},
                                                            {"gift_unit", name},
                                                            {"gift_image", "http://stock.test/gift/"}}})}}}));
  }

  fuzzing::FuzzSession& fuzz = fuzzing::FuzzSession::instance();
  qv::ui::testing::FixedFontSystem fonts;
  YXTextContext context;
  QVPublicMessageExchangeItem publicLog;
  QVPrivateChatExchangeItem privateLog;
  QMLoudSPeakExchangeItem loudLog;
  std::shared_ptr<QVCurrentUserItem> self;
  std::shared_ptr<QVCurrentRoomItem> room;
  std::shared_ptr<QVUserItem> peer;
  QMChatDocument document;
};

bool validUtf8(const std::string& text) {
  try {
    static_cast<void>(nlohmann::json(text).dump());
    return true;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

// The input's fields, split at zero bytes; missing ones are empty.
std::vector<std::string> fields(std::string_view input, std::size_t count) {
  std::vector<std::string> out;
  while (out.size() + 1 < count) {
    const std::size_t zero = input.find('\0');
    if (zero == std::string_view::npos) break;
    out.emplace_back(input.substr(0, zero));
    input.remove_prefix(zero + 1);
  }
  out.emplace_back(input);
  out.resize(count);
  return out;
}

}  // namespace

// Input: a byte of line kind, a byte of numbers, then the content, control
// string, the peer's name, the gift's name and the room's name (or the
// notice's reason), separated by zero bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static Room room;
  const std::int32_t kind = data[0] % 16;
  const std::uint8_t numbers = data[1];
  const std::vector<std::string> field = fields(std::string_view(reinterpret_cast<const char*>(data + 2), size - 2), 5);
  const std::string& content = field[0];
  const std::string& control = field[1];
  const std::string& name = field[2];
  const std::string& giftName = field[3];
  const std::string& roomName = field[4];
  room.peer->setName(name);
  // A catalogue's names come out of its JSON, so they are UTF-8.
  room.setGiftName(validUtf8(giftName) ? giftName : "gift", numbers % 8);

  std::vector<std::string> lines;
  auto chat = std::make_shared<QVMessageItem>(&room.fuzz.session);
  chat->setIsPublic((numbers & 1) != 0);
  chat->setMessageWithChatType(kind, kPeer, (numbers & 2) != 0 ? kSelf : kOther, "", control, content);
  lines.push_back(room.publicLog.updateWithMessageItem(chat));
  lines.push_back(room.privateLog.updateWithMessageItem(chat, (numbers & 4) != 0));

  auto gift = std::make_shared<QVGiftMessagetItem>(&room.fuzz.session);
  gift->setChatType(kind);
  gift->setFromId(kPeer, name, kOther, roomName, room.room->giftItemWithId(kGift), numbers, numbers >> 4);
  lines.push_back(room.publicLog.updateWithMessageItem(gift));
  lines.push_back(room.privateLog.updateWithMessageItem(gift, false));

  lines.push_back(room.publicLog.updateWithMessageItem(
      QVFireWorksMessageItem::initWithUserID(kPeer, name, static_cast<std::int32_t>(kGift), numbers, 50, &room.fuzz.session)));
  lines.push_back(room.publicLog.updateWithMessageItem(
      QVPublicNoticeMessageItem::initWithManagerID(kPeer, kOther, kind, roomName, &room.fuzz.session)));

  auto loud = std::make_shared<QVLoudSpeakMessageItem>(&room.fuzz.session);
  loud->setFromId(kPeer, name, numbers % 4, numbers % 5, numbers % 7, (numbers & 8) != 0, (numbers & 16) != 0, kind,
                  control, content);
  loud->setRoomID((numbers & 32) != 0 ? 101 : 0);
  loud->setRoomName(roomName);
  lines.push_back(room.loudLog.updateWithMessageItem(loud));

  QVAwardPropInfo award;
  award.giftName = giftName;
  award.tenfoldCount = numbers;
  award.fiftyfoldCount = kind;
  award.topClass = roomName;
  award.topLabel = name;
  award.topCount = -numbers;
  award.total = static_cast<std::int64_t>(numbers) << 40;
  lines.push_back(awardPropFragment(award));

  for (const std::string& line : lines) {
    requireInert(line);
    room.document.add("<html><body>", line);
    require(room.document.isWhole());
    require(room.document.lengths().size() <= QMChatDocument::kMaxFragments);
  }
  return 0;
}
