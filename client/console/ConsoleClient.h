#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "client/services/QVOMGWebClientDelegate.h"
#include "client/services/QVWebClientManager.h"
#include "client/services/room/QVRoomWebClientDelegate.h"

namespace qv {
class QVBaseMessageItem;
class QVFaceTable;
class QVOMGWebClientManager;
class QVRoomWebClientManager;
class QVSession;
}  // namespace qv

namespace qv::console {

struct ConsoleCommand;
class ConsoleMedia;

// The console's client: it runs the typed commands on the managers and
// prints, one line each, what the managers' delegates hear. It stands where
// the windows stand: the delegate of the web-service, account and room
// managers. Main thread.
//
// Commands: login NAME [PASSWORD] | guest | themes | rooms THEME | enter ROOM
// [PASSWORD] | say TEXT | tell USER TEXT | users | mic | flower USER |
// speak [devices] | stop | gifts | gift USER GIFT [COUNT] | balance | leave |
// quit | help.
class ConsoleClient {
 public:
  struct Environment {
    QVSession* session = nullptr;
    QVWebClientManager* web = nullptr;
    QVOMGWebClientManager* account = nullptr;
    QVRoomWebClientManager* room = nullptr;
    // Null: the console cannot speak.
    ConsoleMedia* media = nullptr;
    // Writes one line of output.
    std::function<void(const std::string&)> say;
    // Shows the prompt (the user and the room) before the next typed line;
    // null: no prompt.
    std::function<void(const std::string&)> prompt;
    // Shows `prompt` and makes the next typed line unseen where it can: it
    // is a password.
    std::function<void(const std::string&)> askSecret;
    // The faces' codes by picture; null: faces show as "[?]".
    const QVFaceTable* faces = nullptr;
    // Ends the program through the quit duties.
    std::function<void()> quit;
  };

  explicit ConsoleClient(Environment environment);
  // Lets go of the managers' delegate slots.
  ~ConsoleClient();
  ConsoleClient(const ConsoleClient&) = delete;
  ConsoleClient& operator=(const ConsoleClient&) = delete;

  // One typed line.
  void run(const std::string& line);
  // "name(id)@room(id)> ", the parts known so far.
  std::string prompt() const;

 private:
  class WebEvents;
  class AccountEvents;
  class RoomEvents;

  void execute(const ConsoleCommand& command);
  void login(const std::string& name, const std::string& password);
  void showPrompt();
  std::string lineOf(const QVBaseMessageItem& message) const;
  // "name(id)" by the entered room's list, else by `knownName`.
  std::string who(std::int64_t id, std::string_view knownName) const;
  void enter(std::int64_t roomID, std::optional<std::string> password);
  void chat(std::int64_t toID, const std::string& text);
  void speak(bool devices);
  void printThemes();
  void printRooms(std::int64_t themeID);
  void printUsers();
  void printGifts();
  bool needsRoom();
  std::string balanceText() const;

  Environment mEnv;
  std::unique_ptr<WebEvents> mWebEvents;
  std::unique_ptr<AccountEvents> mAccountEvents;
  std::unique_ptr<RoomEvents> mRoomEvents;
  // The password for the room being entered, until the room asks for it.
  std::optional<std::string> mPendingPassword;
  // The name whose password the next typed line is.
  std::optional<std::string> mPasswordFor;
  // The theme whose rooms were asked for; printed when its figures arrive.
  std::optional<std::int64_t> mAskedTheme;
  bool mThemesAsked = false;
  // The names of the users seen in rooms, for lines about those who left.
  std::map<std::int64_t, std::string> mNames;
};

}  // namespace qv::console
