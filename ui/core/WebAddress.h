#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv::ui {

// The parts of an address as curl reads it. The path keeps its escapes and
// its "." and ".." segments: it is what the address says, not where a server
// would resolve it.
struct WebAddressParts {
  std::string scheme;  // lower case
  std::string host;
  std::string port;  // the scheme's own port when the address names none; "" when it has none
  std::string path;
};

// Nothing when the text is not one absolute address (no scheme, spaces,
// control bytes).
std::optional<WebAddressParts> webAddressParts(std::string_view address);

// Whether the address may be handed to the user's browser: http or https
// with a host.
bool isBrowsableAddress(std::string_view address);

// "scheme://host:port" of an http or https address, the host in lower case
// and the port always written, so that two addresses of one origin give one
// text; nothing for any other address.
std::optional<std::string> webOrigin(std::string_view address);

}  // namespace qv::ui
