#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "client/services/QVOMGWebClientDelegate.h"
#include "client/services/QVWebClientManager.h"
#include "client/services/room/QVRoomWebClientDelegate.h"

namespace qv {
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
// Commands: login NAME PASSWORD | guest | themes | rooms THEME | enter ROOM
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

 private:
  class WebEvents;
  class AccountEvents;
  class RoomEvents;

  void execute(const ConsoleCommand& command);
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
  // The theme whose rooms were asked for; printed when its figures arrive.
  std::optional<std::int64_t> mAskedTheme;
  bool mThemesAsked = false;
};

}  // namespace qv::console
