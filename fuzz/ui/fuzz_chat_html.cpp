// The service's ready-made markup of a loudspeaker line, and a link clicked
// in a chat log. Whatever they hold, the filter must not fail and must write
// only its own elements and attributes (every "<" in its output starts one
// of them), also when its output is filtered again; the link policy must
// classify any address without failing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ui/core/chat/QVChatHtmlFilter.h"
#include "ui/core/room/QMChatLinkPolicy.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

bool isAllowedTag(std::string_view tag) {
  for (const std::string_view name : {"div", "p", "b", "i", "br", "span", "font", "a", "img"}) {
    if (tag == name) return true;
  }
  return false;
}

void requireOnlyOwnMarkup(std::string_view html) {
  for (std::size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1)) {
    std::size_t start = at + 1;
    if (start < html.size() && html[start] == '/') ++start;
    const std::size_t end = html.find_first_of(" >", start);
    require(end != std::string_view::npos);
    require(isAllowedTag(html.substr(start, end - start)));
    const std::size_t close = html.find('>', end);
    require(close != std::string_view::npos);
    // Attributes: class, style, href, src, each quoted.
    std::string_view attributes = html.substr(end, close - end);
    while (!attributes.empty() && attributes.front() == ' ') {
      attributes.remove_prefix(1);
      const std::size_t equals = attributes.find("=\"");
      require(equals != std::string_view::npos);
      const std::string_view name = attributes.substr(0, equals);
      require(name == "class" || name == "style" || name == "href" || name == "src");
      const std::size_t quote = attributes.find('"', equals + 2);
      require(quote != std::string_view::npos);
      attributes.remove_prefix(quote + 1);
    }
    require(attributes.empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string filtered = qv::ui::filterChatHtml(input, "/nonexistent-art");
  requireOnlyOwnMarkup(filtered);
  requireOnlyOwnMarkup(qv::ui::filterChatHtml(filtered, "/nonexistent-art"));
  const qv::ui::QMChatLink link = qv::ui::chatLinkOf(input);
  if (link.kind == qv::ui::QMChatLink::Kind::kRoom) require(link.id > 0);
  return 0;
}
