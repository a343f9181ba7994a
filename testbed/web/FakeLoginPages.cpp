/*
 * Serves one generated login page at both login paths of a FakeWebServer. Each request copies the
 * early-call account under mLock and builds the page with Page, so CallEarly changes only pages
 * served after it returns. The destructor points both paths at a fixed 404 reply, so the server no
 * longer calls handlers that use this object.
 */
#include "testbed/web/FakeLoginPages.h"

#include <nlohmann/json.hpp>

namespace testbed {
namespace {

// A script string literal of `astrText`, which cannot end the script element.
std::string ScriptText(const std::string& astrText) {
  // The JSON string encoding gives a double-quoted literal with quotes, backslashes and control
  // characters escaped, which JavaScript reads back as the same string.
  std::string literal = nlohmann::json(astrText).dump();
  // Each "</" becomes "<\/", which the script still reads as "</" but which cannot close the
  // element. For example, a name x</script> is written as "x<\/script>".
  for (std::size_t at = literal.find("</"); at != std::string::npos; at = literal.find("</", at)) {
    literal.replace(at, 2, "<\\/");
  }
  return literal;
}

}  // namespace

CFakeLoginPages::CFakeLoginPages(FakeWebServer& aServer, std::string astrElsewhere)
    : mServer(aServer), mstrElsewhere(std::move(astrElsewhere)) {
  for (const char* path : {kChirrupLoginPath, kQQLoginPath}) {
    // The account is copied under the lock and the page is built after the lock is released, so
    // CallEarly never waits for page building.
    mServer.Handle(path, [this](const WebRequest&) {
      std::optional<std::pair<std::string, std::string>> early;
      {
        std::lock_guard lock(mLock);
        early = mEarly;
      }
      WebReply reply = WebReply::Ok(Page(mstrElsewhere, early));
      reply.mHeaders.emplace_back("Content-Type", "text/html; charset=utf-8");
      return reply;
    });
  }
}

CFakeLoginPages::~CFakeLoginPages() {
  for (const char* path : {kChirrupLoginPath, kQQLoginPath}) mServer.Route(path, WebReply::Status(404));
}

void CFakeLoginPages::CallEarly(std::optional<std::pair<std::string, std::string>> aAccount) {
  std::lock_guard lock(mLock);
  mEarly = std::move(aAccount);
}

std::string CFakeLoginPages::Page(const std::string& astrElsewhere,
                                  const std::optional<std::pair<std::string, std::string>>& aEarly) {
  std::string page =
      "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>login</title>\n"
      "<script>\n"
      "function signIn(name, password) {\n"
      "  window.external.SetLoginInfo(name, password);\n"
      "  document.title = 'called ' + name;\n"
      "}\n";
  // The call sits in the head script, before the form markup, so it runs while the page is still
  // being parsed.
  if (aEarly) page += "signIn(" + ScriptText(aEarly->first) + ", " + ScriptText(aEarly->second) + ");\n";
  page +=
      "</script></head>\n<body>\n"
      "<form id=\"login\" onsubmit=\"signIn(document.getElementById('user').value, "
      "document.getElementById('pass').value); return false;\">\n"
      "<input id=\"user\" name=\"user\"> <input id=\"pass\" name=\"pass\" type=\"password\">\n"
      "<button id=\"submit\" type=\"submit\">登录</button>\n</form>\n"
      "<p><a id=\"elsewhere\" href=\"" + MarkupEscape(astrElsewhere) + "\">elsewhere</a></p>\n"
      "<p><a id=\"popup\" href=\"" + MarkupEscape(astrElsewhere) + "\" target=\"_blank\">popup</a></p>\n"
      "</body></html>\n";
  return page;
}

}  // namespace testbed
