#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv::ui {

// What a link clicked in a chat document asks for. The documents never
// navigate: a user's name selects the chat target, a room link enters the
// room through the hall, a web address opens in the browser, and anything
// else (local files, scripts, data) is refused.
struct QMChatLink {
  enum class Kind {
    kUser,     // id: a user's name link, "<id>(QuaverMACUserID)" against the document's folder
    kRoom,     // id: "enterroom:<id>,<name>" with an id above 0
    kBrowser,  // address: an http or https address
    kIgnored,  // a room link without a room
    kRefused,  // anything else
  };
  Kind kind = Kind::kRefused;
  std::int64_t id = 0;
  std::string address;
};

// `url` is the clicked link's absolute address.
QMChatLink chatLinkOf(std::string_view url);

}  // namespace qv::ui
