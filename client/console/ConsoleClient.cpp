/*
 * Drives the web, account and room managers from typed lines. run either consumes a line as an
 * awaited password or parses it into a command, which execute sends on to login, room entry, chat,
 * mic, gift and listing actions. Results arrive later through three nested delegate classes that
 * keep a reference to the console and print through mEnv.say. The flags mThemesAsked, mAskedTheme
 * and mPendingPassword tie a command to the event it waits for, and mNames keeps names seen in
 * user lists. The web and account delegates are installed on construction and the room delegate on
 * each entry; the destructor detaches any still installed.
 */
#include "client/console/ConsoleClient.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "client/console/ConsoleCommand.h"
#include "client/console/ConsoleText.h"
#include "client/console/ConsoleMedia.h"
#include "client/model/QVBaseMessageItem.h"
#include "client/model/QVCurrentRoomItem.h"
#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVGiftItem.h"
#include "client/model/QVRoomItem.h"
#include "client/model/QVRoomThemeItem.h"
#include "client/model/QVSession.h"
#include "client/model/QVMicInfoItem.h"
#include "client/model/QVUserItem.h"
#include "client/model/QVUitilyText.h"
#include "client/model/QVUtf16.h"
#include "client/services/QVOMGWebClientManager.h"
#include "client/services/room/QVRoomWebClientManager.h"

namespace qv::console {
namespace {

using Room = QVRoomWebClientManager;

// The commands, one a row: the form, then what it does.
constexpr std::pair<const char*, const char*> kHelp[] = {
    {"login NAME [PASSWORD]", "log in; without PASSWORD it is asked for, unseen"},
    {"guest", "log in as a guest"},
    {"themes", "list the hall's themes"},
    {"rooms THEME", "list a theme's rooms"},
    {"enter ROOM [PASSWORD]", "enter a room (a locked one with its password)"},
    {"say TEXT", "chat to everyone; /smile and the other face codes show as faces"},
    {"tell USER TEXT", "chat to one user"},
    {"users", "list the room's users"},
    {"mic", "queue for a mic"},
    {"speak [devices]", "speak on a mic with the test picture and tone (or the camera and microphone)"},
    {"stop", "stop speaking"},
    {"flower USER", "give flowers"},
    {"gifts", "list the room's gifts"},
    {"gift USER GIFT [COUNT]", "give a gift from the list"},
    {"balance", "show the balance"},
    {"leave", "leave the room"},
    {"quit", "log out and end"},
    {"help", "this table"},
};

// An absent value reads as an empty string.
std::string text(const std::optional<std::string>& value) { return value.value_or(""); }

// The account's nickname comes with the first room; until then the login
// name stands for it.
std::string shownName(const QVCurrentUserItem& user) {
  std::string name = user.name();
  // An empty nickname falls back to the login name.
  return name.empty() ? user.userName() : name;
}

// "public", "private", "flower", ... for a chat line.
std::string kindOf(const QVBaseMessageItem& message) {
  switch (message.chatType()) {
    case QVBaseMessageItem::kChatPublic:
      return "public";
    case QVBaseMessageItem::kChatPrivate:
      return "private";
    case QVBaseMessageItem::kChatFlower:
      return "flower";
    // All three gift-related chat types print as "gift".
    case QVBaseMessageItem::kChatGiftGiven:
    case QVBaseMessageItem::kChatGiftReceived:
    case QVBaseMessageItem::kChatType4:
      return "gift";
    case QVBaseMessageItem::kChatNotice:
      return "notice";
    default:
      // Any other chat type prints as "line" plus its number, such as "line9".
      return "line" + std::to_string(message.chatType());
  }
}

}  // namespace

// "kind sender[ -> receiver]: text", each person by name and id, the faces by
// name.
std::string ConsoleClient::lineOf(const QVBaseMessageItem& message) const {
  // who prefers the name in the current room's list over the name the message carries.
  std::string line = kindOf(message) + " " + who(message.fromID(), message.fromName());
  // The receiver is shown only when the line was not sent to everyone.
  if (message.toID() != QVBaseMessageItem::kEveryone) line += " -> " + who(message.toID(), message.toName());
  // The content with face codes shown by name. An empty result falls back to the display text
  // below.
  std::string content = withFaceNames(message.content(), message.control(), mEnv.faces);
  if (content.empty()) {
    // The display text's placeholders stand for icons the windows draw; a
    // flower's text ends in the flower's picture, which the line names.
    content = message.showMessageContent().value_or("");
    // The flower test must come before the erase, which removes the placeholder character it looks
    // for.
    const bool flower = message.chatType() == QVBaseMessageItem::kChatFlower && content.ends_with(kPicturePlaceholder);
    // Removes every occurrence of the placeholder's first character from the display text.
    std::erase(content, kPicturePlaceholder.front());
    if (flower) content += "[flower]";
  }
  content = printable(content);
  // A line with no printable content ends after the sender, with no colon.
  if (!content.empty()) line += ": " + content;
  return line;
}

// Looks in three places, in order: the current room's user list, the names printUsers remembered
// in mNames, then the name the caller passes. OnUserLeave passes an empty name, so a departed user
// is found through mNames.
std::string ConsoleClient::who(std::int64_t id, std::string_view knownName) const {
  const auto room = mEnv.session->currentRoomItem();
  if (const auto user = room ? room->userItemWithId(id) : nullptr) return nameWithId(user->name(), id);
  // Someone who has just left is no longer in the list.
  if (const auto seen = mNames.find(id); seen != mNames.end()) return nameWithId(seen->second, id);
  return nameWithId(knownName, id);
}

// The web-service manager's delegate: network status and the hall's lists.
class ConsoleClient::WebEvents final : public QVWebClientDelegate {
 public:
  explicit WebEvents(ConsoleClient& console) : mConsole(console) {}
  void OnNetWorkStatus(int status) override { mConsole.mEnv.say("network: " + std::to_string(status)); }
  void OnRefreshThemeList() override {
    // The list prints only when the themes command asked for it. The flag is cleared either way,
    // so a refresh nobody asked for prints nothing.
    if (mConsole.mThemesAsked) mConsole.printThemes();
    mConsole.mThemesAsked = false;
  }
  void OnRoomListRefresh(std::int64_t nodeID) override {
    // The lock flags come with the live figures, asked for next.
    if (mConsole.mAskedTheme == nodeID) mConsole.mEnv.web->getroomDynamicInfoList(std::to_string(nodeID));
  }
  void OnUpdateRoomDynamicInfoView(std::int64_t nodeID) override {
    if (mConsole.mAskedTheme != nodeID) return;
    // Clearing the asked theme first makes a later refresh of the same theme print nothing.
    mConsole.mAskedTheme.reset();
    mConsole.printRooms(nodeID);
  }

 private:
  ConsoleClient& mConsole;
};

// The account manager's delegate: login results.
class ConsoleClient::AccountEvents final : public QVOMGWebClientDelegate {
 public:
  explicit AccountEvents(ConsoleClient& console) : mConsole(console) {}
  void OnLoginWithType(std::int32_t result, std::int64_t userID, const std::string& failReason) override {
    if (result == QVOMGWebClientManager::kLoginSucceeded) {
      const auto user = mConsole.mEnv.session->currentUserItem();
      // With no current user the name is empty and only the id shows.
      mConsole.mEnv.say("login: ok " + nameWithId(user ? shownName(*user) : std::string(), userID));
    } else {
      const std::string reason = printable(failReason);
      // An empty reason falls back to the text for the result code. Otherwise the reason is shown
      // with the code.
      mConsole.mEnv.say("login: failed " + (reason.empty() ? loginAnswerText(result) : reason + " (" +
                                                                                          std::to_string(result) + ")"));
    }
    // The prompt is shown again because this result arrives after the login command has already
    // returned.
    mConsole.showPrompt();
  }
  void OnOMGUserBalance() override { mConsole.mEnv.say("balance: " + mConsole.balanceText()); }
  void OnUserSequeezeLogOut(std::int64_t) override { mConsole.mEnv.say("login: signed in elsewhere; logged out"); }

 private:
  ConsoleClient& mConsole;
};

// The room manager's delegate: entry, users, chat, mics, gifts.
class ConsoleClient::RoomEvents final : public QVRoomWebClientDelegate {
 public:
  explicit RoomEvents(ConsoleClient& console) : mConsole(console) {}
  void OnLoginRoomSucc() override {
    const auto room = mConsole.mEnv.session->currentRoomItem();
    mConsole.mEnv.say("room: entered " + (room ? nameWithId(room->name(), room->ID()) : std::string("?")));
    mConsole.showPrompt();
  }
  void OnLoginRoomFailed(std::int32_t code, const std::optional<std::string>& error) override {
    mConsole.mEnv.say("room: entry failed " + printable(text(error)) + " (" + std::to_string(code) + ")");
  }
  void OnNeedInputRoomPassword() override {
    if (!mConsole.mPendingPassword) {
      mConsole.mEnv.say("room: locked; enter it again with its password");
      return;
    }
    mConsole.mEnv.say("room: locked; sending the password");
    // The password is copied out and cleared before it is sent. A second password request then
    // prints the "enter it again" message instead of resending the same password.
    const std::string password = *mConsole.mPendingPassword;
    mConsole.mPendingPassword.reset();
    mConsole.mEnv.room->enterRoomWithPassword(password);
  }
  void OnExceptionInfo(const std::string& tip, std::int32_t type) override {
    mConsole.mEnv.say("tip: " + tip + " (" + std::to_string(type) + ")");
    const auto room = mConsole.mEnv.session->currentRoomItem();
    // After a tip the user count is printed too, 0 when there is no current room.
    mConsole.mEnv.say("users: " + std::to_string(room ? room->userList().size() : 0));
  }
  void OnUserListRefresh() override { mConsole.printUsers(); }
  // The empty name makes who rely on the room's list or on mNames.
  void OnUserLeave(std::int64_t userID) override { mConsole.mEnv.say("user left " + mConsole.who(userID, "")); }
  void OnPublicChatNotify(const std::shared_ptr<QVBaseMessageItem>& message) override {
    if (message) mConsole.mEnv.say(mConsole.lineOf(*message));
  }
  void OnPrivateChatNotify(const std::shared_ptr<QVBaseMessageItem>& message) override {
    if (message) mConsole.mEnv.say(mConsole.lineOf(*message));
  }
  void OnSendChatResult(std::int32_t result) override {
    mConsole.mEnv.say("chat: " + queuedChatText(result));
  }
  void OnApplyMicRs(std::uint8_t result) override { mConsole.mEnv.say("mic: " + micResultText(result)); }
  void OnMicOrderList() override {
    const auto room = mConsole.mEnv.session->currentRoomItem();
    std::string line = "mic queue:";
    if (room) {
      for (const auto& user : room->micOrderList()) line += " " + nameWithId(user->name(), user->ID());
    }
    mConsole.mEnv.say(line);
  }
  void OnBeginSpeak(std::uint8_t micIndex) override { mConsole.mEnv.say("mic: speak on " + std::to_string(micIndex)); }
  void OnStopSpeak() override { mConsole.mEnv.say("mic: speaking stopped"); }
  void OnSpeakerList() override {
    const auto room = mConsole.mEnv.session->currentRoomItem();
    std::string line = "speakers:";
    if (room) {
      for (const auto& mic : room->micList()) {
        const auto speaker = mic->speakerUserItem();
        // Speakers whose ID isNotUserItem accepts are left out of the line.
        if (speaker && !QVUitilyText::isNotUserItem(speaker->ID())) {
          line += " mic " + std::to_string(mic->micIndex()) + " " + nameWithId(speaker->name(), speaker->ID());
        }
      }
    }
    mConsole.mEnv.say(line);
    // Only a console with media is told the speakers changed.
    if (mConsole.mEnv.media != nullptr) mConsole.mEnv.media->speakersChanged();
  }
  void OnAVSChangedType() override {
    const auto room = mConsole.mEnv.session->currentRoomItem();
    mConsole.mEnv.say("media servers: " + std::to_string(room ? room->avsInfoList().size() : 0));
  }
  void OnSendGiftResult(std::uint8_t result) override { mConsole.mEnv.say("gift: " + giftResultText(result)); }
  void OnBalanceNotify() override { mConsole.mEnv.say("balance: " + mConsole.balanceText()); }
  void OnGetGiftListSuc() override { mConsole.mEnv.say("gifts: catalogue ready"); }

 private:
  ConsoleClient& mConsole;
};

ConsoleClient::ConsoleClient(Environment environment)
    : mEnv(std::move(environment)),
      mWebEvents(std::make_unique<WebEvents>(*this)),
      mAccountEvents(std::make_unique<AccountEvents>(*this)),
      mRoomEvents(std::make_unique<RoomEvents>(*this)) {
  // The web and account delegates are installed here. The room delegate is installed on each
  // entry, in enter.
  mEnv.web->setDelegate(mWebEvents.get());
  mEnv.account->setDelegate(mAccountEvents.get());
}

ConsoleClient::~ConsoleClient() {
  // A delegate is detached only while it is still ours, so one installed by someone else is left
  // alone.
  if (mEnv.room->delegate() == mRoomEvents.get()) mEnv.room->setDelegate(nullptr);
  if (mEnv.account->delegate() == mAccountEvents.get()) mEnv.account->setDelegate(nullptr);
  if (mEnv.web->delegate() == mWebEvents.get()) mEnv.web->setDelegate(nullptr);
}

void ConsoleClient::run(const std::string& line) {
  // While a password is awaited, the line goes to login for the name saved by the login command.
  // After "login alice", the line "my pass\r" becomes login("alice", "my pass").
  if (mPasswordFor) {
    // The whole line is the password, blanks and all; it is only handed on.
    std::string password = line;
    if (password.ends_with('\r')) password.pop_back();
    // The name is moved out before the reset, which would otherwise destroy it.
    const std::string name = std::move(*mPasswordFor);
    mPasswordFor.reset();
    login(name, password);
  } else if (const std::optional<ConsoleCommand> command = parseConsoleLine(line)) {
    execute(*command);
  }
  // No prompt is shown while a password is awaited. The question asked for it stands in its place.
  if (!mPasswordFor) showPrompt();
}

void ConsoleClient::login(const std::string& name, const std::string& password) {
  // Prints the immediate answer. The final result arrives through OnLoginWithType.
  mEnv.say("login: " + loginAnswerText(mEnv.account->loginWithUserName(name, password)));
}

std::string ConsoleClient::prompt() const {
  std::string text;
  const auto user = mEnv.session->currentUserItem();
  // The user shows only with a nonzero ID, and the room only while the room manager reports
  // success.
  if (user && user->ID() != 0) text = nameWithId(shownName(*user), user->ID());
  if (const auto room = mEnv.session->currentRoomItem(); room && mEnv.room->isSuc()) {
    text += "@" + nameWithId(room->name(), room->ID());
  }
  return text + "> ";
}

void ConsoleClient::showPrompt() {
  if (mEnv.prompt && !mPasswordFor) mEnv.prompt(prompt());
}

void ConsoleClient::execute(const ConsoleCommand& command) {
  const auto& words = command.words;
  const std::string& verb = command.verb;
  // id(index) is nullopt when the word is missing, otherwise whatever parseId makes of it.
  const auto id = [&](std::size_t index) { return index < words.size() ? parseId(words[index]) : std::nullopt; };
  // usage returns void, so "return usage(...)" prints the form and leaves execute in one step.
  const auto usage = [&](const char* form) { mEnv.say(std::string("usage: ") + form); };

  if (verb == "help") {
    std::size_t width = 0;
    // The widest form sets the column. With "gift USER GIFT [COUNT]" at 22 characters, "guest"
    // gets 22 - 5 + 2 = 19 spaces before its meaning.
    for (const auto& [form, meaning] : kHelp) width = std::max(width, std::string_view(form).size());
    for (const auto& [form, meaning] : kHelp) {
      mEnv.say("  " + std::string(form) + std::string(width - std::string_view(form).size() + 2, ' ') + meaning);
    }
  } else if (verb == "quit") {
    mEnv.quit();
  } else if (verb == "login") {
    if (words.empty() || words.size() > 2) return usage("login NAME [PASSWORD]");
    if (words.size() == 2) return login(words[0], words[1]);
    // With only a name, the next input line is taken as the password. askSecret asks for it unseen
    // when the environment has it; otherwise the question is just printed.
    mPasswordFor = words[0];
    const std::string question = "password for " + printable(words[0]) + ":";
    if (mEnv.askSecret) {
      mEnv.askSecret(question);
    } else {
      mEnv.say(question);
    }
  } else if (verb == "guest") {
    mEnv.say("login: " + loginAnswerText(mEnv.account->loginWithGuest()));
  } else if (verb == "themes") {
    // OnRefreshThemeList prints the list only while this flag is set.
    mThemesAsked = true;
    mEnv.web->getRoomThemeList();
  } else if (verb == "rooms") {
    if (!id(0)) return usage("rooms THEME");
    // The parsed id is kept to match the later events. The request sends the word as it was typed.
    mAskedTheme = *id(0);
    mEnv.web->getRoomListWithTID(words[0]);
  } else if (verb == "enter") {
    if (!id(0) || words.size() > 2) return usage("enter ROOM [PASSWORD]");
    enter(*id(0), words.size() == 2 ? std::optional<std::string>(words[1]) : std::nullopt);
  } else if (verb == "say") {
    // Chat to ID 0 means everyone. The text is everything after the verb.
    chat(0, command.restAfter(0));
  } else if (verb == "tell") {
    if (!id(0) || words.size() < 2) return usage("tell USER TEXT");
    chat(*id(0), command.restAfter(1));
  } else if (verb == "users") {
    if (needsRoom()) printUsers();
  } else if (verb == "mic") {
    if (needsRoom()) mEnv.say("mic: " + micApplyText(mEnv.room->appleMic()));
  } else if (verb == "speak") {
    // The only argument allowed is "devices".
    if (words.size() > 1 || (words.size() == 1 && words[0] != "devices")) return usage("speak [devices]");
    if (needsRoom()) speak(words.size() == 1);
  } else if (verb == "stop") {
    if (!needsRoom()) return;
    mEnv.say(mEnv.room->stopSpeak() ? "mic: stopped" : "mic: not speaking");
  } else if (verb == "flower") {
    if (!id(0)) return usage("flower USER");
    if (needsRoom()) mEnv.say("flower: " + flowerText(mEnv.room->SendFlowerWithToID(*id(0))));
  } else if (verb == "gifts") {
    if (needsRoom()) printGifts();
  } else if (verb == "gift") {
    // COUNT defaults to 1 and must lie between 1 and 9999, so "gift 5 12 0" shows the usage line.
    // The cast to int32 below therefore cannot overflow.
    const std::optional<long long> count = words.size() == 3 ? id(2) : std::optional<long long>(1);
    if (!id(0) || !id(1) || !count || *count < 1 || *count > 9999 || words.size() > 3) {
      return usage("gift USER GIFT [COUNT]");
    }
    if (!needsRoom()) return;
    const auto room = mEnv.session->currentRoomItem();
    // The gift must be in the current room's catalogue. needsRoom has already made sure there is a
    // room.
    const auto gift = room->giftItemWithId(*id(1));
    if (!gift) {
      mEnv.say("gift: no gift " + words[1] + " in the catalogue");
      return;
    }
    mEnv.say("gift: " +
             giftSendText(mEnv.room->SendGift(*id(0), gift->ID(), gift->name(), static_cast<std::int32_t>(*count))));
  } else if (verb == "balance") {
    mEnv.say("balance: " + balanceText());
  } else if (verb == "leave") {
    if (!needsRoom()) return;
    mEnv.room->LogOutRoom();
    mEnv.say("room: left");
  } else {
    mEnv.say("unknown command " + verb + "; help lists them");
  }
}

void ConsoleClient::speak(bool devices) {
  // Without media there is nothing to speak with, so no mic is applied for.
  if (mEnv.media == nullptr) {
    mEnv.say("speak: this console has no media");
    return;
  }
  if (mEnv.room->isOnMic()) {
    mEnv.say("speak: already on a mic");
    return;
  }
  // The source choice is set before applying for the mic.
  mEnv.media->useDevices(devices);
  mEnv.say(std::string("speak: with ") + (devices ? "the camera and the microphone" : "the test picture and tone") +
           "; " + micApplyText(mEnv.room->appleMic()));
}

void ConsoleClient::enter(std::int64_t roomID, std::optional<std::string> password) {
  const auto user = mEnv.session->currentUserItem();
  if (!user) {
    mEnv.say("room: log in first");
    return;
  }
  // A room of the hall lists carries its lock flag; any other is asked for
  // by its number alone.
  std::shared_ptr<QVRoomItem> room = user->roomItemWithRoomID(roomID);
  if (!room) {
    room = std::make_shared<QVRoomItem>();
    room->setID(roomID);
  }
  // Set before loginRoom so OnNeedInputRoomPassword can send it. An entry without a password
  // clears one left from an earlier entry.
  mPendingPassword = std::move(password);
  if (!mEnv.room->loginRoom(*room)) {
    mEnv.say("room: entry not started (no network)");
    return;
  }
  // Every entry clears the room's delegate; the console listens again.
  mEnv.room->setDelegate(mRoomEvents.get());
  mEnv.say("room: entering " + nameWithId(room->name(), roomID));
}

void ConsoleClient::chat(std::int64_t toID, const std::string& line) {
  if (!needsRoom()) return;
  // Chat type 0 is used for everyone and 2 for one user. Any answer other than queued is printed,
  // and no length check follows.
  const std::int32_t result = mEnv.room->SendChat(toID == 0 ? 0 : 2, toID, line, false);
  if (result != Room::kChatQueued) {
    mEnv.say("chat: " + chatAnswerText(result));
    return;
  }
  // The echo shows what the room got; that it is not the whole line is said.
  const std::string readable = utf16::withMalformedReplaced(line);  // as the room manager sends it
  // fittedChatText gives the part of the text the room takes. When it is shorter, the cut is
  // reported in characters, not bytes.
  if (const std::string sent = Room::fittedChatText(readable); sent.size() < readable.size()) {
    std::size_t characters = 0;
    // Each decode call moves at past one character, so the loop counts characters.
    for (std::size_t at = 0; at < sent.size(); ++characters) utf16::decode(sent, at);
    mEnv.say("chat: longer than the room takes (" + std::to_string(Room::kChatTextBytes) +
             " bytes), cut to its first " + std::to_string(characters) + " characters");
  }
}

bool ConsoleClient::needsRoom() {
  // Both the room manager's success flag and the session's current room are required.
  if (mEnv.room->isSuc() && mEnv.session->currentRoomItem()) return true;
  mEnv.say("room: enter a room first");
  return false;
}

void ConsoleClient::printThemes() {
  const auto user = mEnv.session->currentUserItem();
  if (!user) return;
  const auto themes = user->themeDic();
  for (const std::string& themeID : user->roomThemeIDList()) {
    const auto theme = themes.at(themeID);
    mEnv.say("theme " + themeID + " " + printable(theme->nodeName()));
  }
  // The count is the dictionary's size, not the number of IDs listed above.
  mEnv.say("themes: " + std::to_string(themes.size()));
}

void ConsoleClient::printRooms(std::int64_t themeID) {
  const auto user = mEnv.session->currentUserItem();
  // With no user the dictionary is empty, so the lookup reports "no theme".
  const auto themes = user ? user->themeDic() : decltype(user->themeDic()){};
  const auto theme = themes.find(std::to_string(themeID));
  if (theme == themes.end()) {
    mEnv.say("rooms: no theme " + std::to_string(themeID));
    return;
  }
  const auto rooms = theme->second->roomList();
  for (const auto& room : rooms) {
    // The lock flag comes from the live figures requested after the room list arrived.
    mEnv.say("room " + std::to_string(room->ID()) + " " + printable(room->name()) + (room->isLock() ? " locked" : " open"));
  }
  mEnv.say("rooms: " + std::to_string(rooms.size()));
}

void ConsoleClient::printUsers() {
  const auto room = mEnv.session->currentRoomItem();
  std::string line = "users: " + std::to_string(room ? room->userList().size() : 0);
  if (room) {
    for (const auto& user : room->userList()) {
      line += " " + nameWithId(user->name(), user->ID());
      // Non-empty names are remembered so who can name users after they leave.
      if (!user->name().empty()) mNames[user->ID()] = user->name();
    }
  }
  mEnv.say(line);
}

void ConsoleClient::printGifts() {
  const auto room = mEnv.session->currentRoomItem();
  // Reached only through needsRoom, so the room is not null here.
  if (!room->isSucGetGiftList()) {
    mEnv.say("gifts: the catalogue has not arrived");
    return;
  }
  for (const auto& gift : room->combineGiftCategoryList()) {
    mEnv.say("gift " + std::to_string(gift->ID()) + " " + printable(gift->name()) + " " +
             std::to_string(static_cast<long long>(gift->price())));
  }
}

std::string ConsoleClient::balanceText() const {
  const auto user = mEnv.session->currentUserItem();
  // Shows "-" when no user is logged in.
  return user ? std::to_string(user->userBalance()) : "-";
}

}  // namespace qv::console
