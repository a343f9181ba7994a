#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "testbed/web/FakeWebServer.h"

namespace testbed {

// The passport host's web login pages, as routes of a FakeWebServer: at each
// login path a generated page whose form ("user", "pass", button "submit")
// hands the typed name and password to window.external.SetLoginInfo, and
// the page's script reports each call by setting the document's title to
// "called <name>". It links to another site twice: in the page ("elsewhere")
// and in a new window ("popup"). When the test asks, the page also makes a
// call of its own as its very first script, while it is still loading.
class CFakeLoginPages {
 public:
  static constexpr char kChirrupLoginPath[] = "/haldenApp/index.php";
  static constexpr char kQQLoginPath[] = "/qqApp/qq/oauth/qq_login.php";

  // Routes both paths on `aServer`, which must outlive this object; the
  // links lead to `astrElsewhere`.
  CFakeLoginPages(FakeWebServer& aServer, std::string astrElsewhere);
  ~CFakeLoginPages();
  CFakeLoginPages(const CFakeLoginPages&) = delete;
  CFakeLoginPages& operator=(const CFakeLoginPages&) = delete;

  // Pages served from now on call SetLoginInfo with these as they load;
  // nothing: they do not.
  void CallEarly(std::optional<std::pair<std::string, std::string>> aAccount);

  // The page, with a call as it loads when `aEarly` holds an account.
  static std::string Page(const std::string& astrElsewhere,
                          const std::optional<std::pair<std::string, std::string>>& aEarly);

 private:
  FakeWebServer& mServer;
  const std::string mstrElsewhere;
  std::mutex mLock;
  std::optional<std::pair<std::string, std::string>> mEarly;  // guarded by mLock
};

}  // namespace testbed
