// A chat line as a peer can shape it: a text and a control string, read and
// written as HTML. Whatever they hold, the reader must not fail and the
// HTML must stay inert: only the writer's own elements and attributes, every
// value quoted, every "&" the start of one of its character references, and
// only web or user-link addresses.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tests/ui/support/FixedFontSystem.h"
#include "ui/core/richtext/YXTextContext.h"
#include "ui/core/richtext/YXTextStyleLabel.h"

namespace {

using qv::ui::YXTextStyleLabel;

void require(bool condition) {
  if (!condition) std::abort();
}

bool isAddress(std::string_view value, bool userLinkAllowed) {
  if (value.starts_with("http://") || value.starts_with("https://")) return true;
  if (!userLinkAllowed || !value.ends_with("(QuaverMACUserID)")) return false;
  value.remove_suffix(std::string_view("(QuaverMACUserID)").size());
  if (value.starts_with('-')) value.remove_prefix(1);
  if (value.empty()) return false;
  for (const char c : value) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// One tag of the writer: <a ...>, </a> or <img ...>, attributes ` name="value"`.
void checkTag(std::string_view tag) {
  if (tag == "</a>") return;
  const bool anchor = tag.starts_with("<a ");
  require(anchor || tag.starts_with("<img "));
  std::string_view rest = tag.substr(anchor ? 2 : 4, tag.size() - (anchor ? 2 : 4) - 1);
  while (!rest.empty()) {
    require(rest.front() == ' ');
    const std::size_t equals = rest.find("=\"");
    require(equals != std::string_view::npos);
    const std::string_view name = rest.substr(1, equals - 1);
    rest.remove_prefix(equals + 2);
    const std::size_t close = rest.find('"');
    require(close != std::string_view::npos);
    const std::string_view value = rest.substr(0, close);
    rest.remove_prefix(close + 1);
    require(value.find_first_of("<>'") == std::string_view::npos);
    if (anchor) {
      require(name == "style" || name == "href");
    } else {
      require(name == "align" || name == "src" || name == "alt" || name == "height" || name == "width");
    }
    if (name == "style") require(value.find_first_of("()\\{}") == std::string_view::npos);
    if (name == "href") require(isAddress(value, true));
    if (name == "src") require(isAddress(value, false));
  }
}

void checkInert(std::string_view html) {
  int openAnchors = 0;
  for (std::size_t at = 0; at < html.size();) {
    const char c = html[at];
    if (c == '<') {
      const std::size_t end = html.find('>', at);
      require(end != std::string_view::npos);
      const std::string_view tag = html.substr(at, end - at + 1);
      checkTag(tag);
      if (tag.starts_with("<a ")) ++openAnchors;
      if (tag == "</a>") require(--openAnchors == 0);
      at = end + 1;
      continue;
    }
    require(c != '>' && c != '"' && c != '\'');
    if (c == '&') {
      const std::string_view rest = html.substr(at);
      require(rest.starts_with("&amp;") || rest.starts_with("&lt;") || rest.starts_with("&gt;") ||
              rest.starts_with("&quot;") || rest.starts_with("&#39;"));
    }
    ++at;
  }
  require(openAnchors == 0);
}

}  // namespace

// Input: one byte of switches, then the text, a zero byte and the control
// string.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t switches = data[0];
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t zero = rest.find('\0');
  const std::string_view text = rest.substr(0, zero);
  const std::string_view control = zero == std::string_view::npos ? std::string_view() : rest.substr(zero + 1);

  static const qv::ui::testing::FixedFontSystem fonts;
  static const qv::ui::YXTextContext context{fonts, {}, "http://faces.test"};
  YXTextStyleLabel label(context, std::string(text));
  label.setControl(std::string(control));
  label.setTextParseType(YXTextStyleLabel::kParseControl);
  label.setIsParseText((switches & 1) != 0);
  label.setControlType((switches & 2) != 0 ? YXTextStyleLabel::kControlHex : 0);
  if ((switches & 4) != 0) {
    // What a chat converter adds before rendering: icons, a linked name, a
    // black run; the name's link and the picture's source come from the
    // text, as a peer's name or a gift's address would.
    const qv::ui::Font font{"Sys11", 11};
    const std::uint64_t nameLength = switches >> 4;
    for (std::uint64_t slot = 0; slot < 3; ++slot) {
      label.setAttributionImage("Icon_user_power3.png", "png", std::string(text), std::nullopt, slot, {20, 20});
    }
    label.setAttributionBoxText({3, nameLength}, font, "318dd9", "0", "0", 1, std::string(text));
    label.setAttributionText(font, std::string(text), {3 + nameLength, 3});
  }
  checkInert(label.exchangeHtmlText());
  return 0;
}
