/*
 * Puts two resident members, kMei and kDave, into a local room and makes them react to what the
 * room delivers to them. Each resident's callback reaches the shared State through a weak pointer.
 * Mei greets users in an entering list and answers whispers to her. Dave answers lines aimed at
 * him with a chat, a gift, flowers and a loudspeaker. Both keep a map of nicks from user lists and
 * name changes. Two optional threads, Chatter and Bustle, send lines on a timer and stop through
 * mStopLock and mStopChanged.
 */
#include "testbed/local/DemoMembers.h"

#include <array>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

#include "testbed/RoomRecords.h"
#include "testbed/local/LoudspeakerRecords.h"
#include "testbed/local/RecordBytes.h"
#include "testbed/web/FakeListServices.h"

namespace testbed::local {
namespace {

constexpr std::uint8_t kPublicChat = 0;
constexpr std::uint8_t kPrivateChat = 2;
constexpr std::uint8_t kSmallLoudspeaker = 4;
constexpr std::uint8_t kBigLoudspeaker = 5;
constexpr std::uint8_t kEntering = 1;
constexpr std::size_t kNickLimit = 256;

// The faces the members use, with their pictures' names (the client's face
// list holds the same codes).
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kFaces{
    {{"/smile", "0"}, {"/laugh", "1"}, {"/wink", "3"}, {"/heart", "13"}, {"/rose", "14"}, {"/bye", "15"}}};

std::string Gb(std::string_view astrUtf8) { return CFakeListServices::Gb18030(std::string(astrUtf8)); }

std::string Hex(std::size_t auiValue, bool abUpper) {
  char text[24];
  std::snprintf(text, sizeof text, abUpper ? "%zX" : "%zx", auiValue);
  return text;
}

// UTF-16 units of one UTF-8 sequence that starts with `aucLead`.
std::size_t Utf16Units(unsigned char aucLead) { return aucLead >= 0xF0 ? 2 : 1; }

// What 小美 says unasked, in turn; the loudspeaker takes every third.
constexpr std::array<std::string_view, 3> kChatter{"/laugh 今晚的歌真好听", "/wink 有人想聊天吗？",
                                                   "/heart 大厅今晚有演唱会，快来听！"};

// What the two say in a busy room, in turn, each with its number behind it.
constexpr std::array<std::string_view, 4> kBusyLines{"/smile 今晚好热闹", "/laugh 这首歌我也会唱 /heart",
                                                     "/wink 主播加油！", "/rose 送你一朵花 /rose"};
constexpr std::string_view kBusyWhisper = "/heart 悄悄告诉你：人真多";
constexpr std::string_view kBusyLoudspeaker = "/heart 大厅里正热闹，快来！";
constexpr std::uint64_t kBusyWhisperEvery = 3;
constexpr std::uint64_t kBusyGiftEvery = 100;
constexpr std::uint64_t kBusyLoudspeakerEvery = 200;

// A user of a user list: the id and the GB18030 nick.
struct Listed {
  std::int64_t mi64Id = 0;
  std::string mstrNick;
};

// 5591: kind u8 | count u32 | schema u32 | per user: length u32 | id i64 |
// nick (u32 count, bytes) | the rest of the entry.
std::optional<std::pair<std::uint8_t, std::vector<Listed>>> ParseUserList(std::span<const std::uint8_t> aBody) {
  Reader reader(aBody, kMsgUserList);
  const auto kind = reader.Int<std::uint8_t>();
  const auto count = reader.Int<std::uint32_t>();
  reader.Int<std::uint32_t>();
  std::vector<Listed> users;
  for (std::uint32_t i = 0; i < count && !reader.Done(); ++i) {
    const auto length = reader.Int<std::uint32_t>();
    Listed user;
    user.mi64Id = reader.Int<std::int64_t>();
    user.mstrNick = reader.LongText(kNickLimit);
    // An entry's length counts its id (8), its nick count (4) and the nick bytes; reader.Run is
    // given the rest. Example: a 6-byte nick with a length of 30 gives read = 18, leaving 12. A
    // length under 18 rejects the list.
    const std::size_t read = sizeof(std::int64_t) + sizeof(std::uint32_t) + user.mstrNick.size();
    if (length < read) return std::nullopt;
    reader.Run(length - read);
    users.push_back(std::move(user));
  }
  if (!reader.Done()) return std::nullopt;
  return std::make_pair(kind, std::move(users));
}

}  // namespace

// Walks the UTF-8 text once, counting UTF-16 units. Each face code becomes one 0x02 byte in the
// content and an entry "pos:name.gif" in the control, where pos is the upper-case hex unit
// position. Example: "hi /rose" has three units before the face, giving the control
// "ff:,B,0,0|3:14.gif". "ab" has no face and gives "2:,B,0,0".
FacedText WithFaces(std::string_view astrUtf8) {
  FacedText faced;
  std::string images;
  std::size_t units = 0;
  for (std::size_t i = 0; i < astrUtf8.size();) {
    if (astrUtf8[i] == '/') {
      // Faces are tried in kFaces order, and the first prefix that matches wins.
      const auto face = std::find_if(kFaces.begin(), kFaces.end(), [&](const auto& candidate) {
        return astrUtf8.substr(i).starts_with(candidate.first);
      });
      if (face != kFaces.end()) {
        images += images.empty() ? "|" : ";";
        images += Hex(units, true) + ":" + std::string(face->second) + ".gif";
        faced.mstrContent += '\x02';
        ++units;
        i += face->first.size();
        continue;
      }
    }
    const auto lead = static_cast<unsigned char>(astrUtf8[i]);
    // Continuation bytes add no units. A lead of 0xF0 or more starts a four-byte sequence, which
    // is two UTF-16 units.
    if ((lead & 0xC0) != 0x80) units += Utf16Units(lead);
    faced.mstrContent += astrUtf8[i++];
  }
  faced.mstrControl = images.empty() ? Hex(units, false) + ":,B,0,0" : "ff:,B,0,0" + images;
  return faced;
}

// The resident callbacks hold State only weakly; the two threads reach it through mState.
struct CDemoMembers::State {
  CLocalRoomService& mRoom;
  const std::int64_t mi64RoomId;
  const std::function<void(const std::string&)> mLog;
  // The service thread's only: the nicks of the room's users, by id.
  std::map<std::int64_t, std::string> mNicks;

  static bool IsResident(std::int64_t ai64Id) { return ai64Id == kMei || ai64Id == kDave; }

  void Log(const std::string& astrLine) const {
    if (mLog) mLog(astrLine);
  }

  // A chat line from `ai64From` with the faces of `astrUtf8` and, behind
  // them, `astrTail` (GB18030, such as a nick).
  void Chat(std::int64_t ai64From, std::uint8_t aucType, std::int64_t ai64To, std::string_view astrUtf8,
            const std::string& astrTail = "") {
    const FacedText faced = WithFaces(astrUtf8);
    ChatRecord chat;
    chat.muiRoomId = static_cast<std::uint32_t>(mi64RoomId);
    // Only a private chat names an addressee. A public one still carries its target in mi64ToId,
    // which is how DaveHears spots a public line aimed at him.
    chat.mi64Addressee = aucType == kPrivateChat ? ai64To : 0;
    chat.mstrMood = Gb("%1对%2说：");  // as a client writes it
    chat.mstrControl = faced.mstrControl;
    // The tail is already GB18030, so it is appended after the faced text is converted.
    chat.mstrContent = Gb(faced.mstrContent) + astrTail;
    chat.mi64FromId = ai64From;
    chat.mi64ToId = ai64To;
    chat.mbyChatType = aucType;
    chat.mi64Sender = ai64From;
    mRoom.Act(ai64From, BuildChatRecord(chat));
  }

  void Loudspeaker(std::int64_t ai64From, std::uint8_t aucType, std::string_view astrUtf8,
                   const std::string& astrTail = "") {
    const FacedText faced = WithFaces(astrUtf8);
    local::Loudspeaker loudspeaker;
    loudspeaker.mi64FromId = ai64From;
    loudspeaker.mucType = aucType;
    loudspeaker.mstrControl = faced.mstrControl;
    loudspeaker.mstrContent = Gb(faced.mstrContent) + astrTail;
    mRoom.Act(ai64From, BuildLoudspeaker(loudspeaker));
  }

  // 5586 as a client sends it, in the extensible encoding.
  void Gift(std::int64_t ai64From, std::int64_t ai64To) {
    mRoom.Act(ai64From, Writer(kMsgGiftRequest)
                            .Int(ai64From)
                            .Int(ai64To)
                            .Int(kRose)
                            .LongText(Gb("玫瑰"))
                            .Int(std::uint32_t{1})
                            .Int(std::uint8_t{0})
                            .LongText("")
                            .Int(std::uint32_t{0})
                            .Take());
  }

  // A user's new name, as the room tells it.
  void NoteNameChange(std::span<const std::uint8_t> aBody) {
    const auto change = ParseUserInfoChange(aBody);
    if (!change) return;
    for (const auto& [type, value] : change->mItems) {
      if (type == UserInfoChange::kName) mNicks[change->mi64UserId] = value;
    }
  }

  void MeiHears(const Bytes& aBody) {
    const std::span<const std::uint8_t> body(aBody);
    const auto id = MessageId(body);
    if (id == kMsgUserInfoChange) return NoteNameChange(body);
    if (id == kMsgUserList) {
      const auto list = ParseUserList(body);
      if (!list) return;
      for (const Listed& user : list->second) {
        mNicks[user.mi64Id] = user.mstrNick;
        // Every listed nick is stored whatever the list's kind. Only an entering list brings
        // greetings, and residents are never greeted.
        if (list->first != kEntering || IsResident(user.mi64Id)) continue;
        Log("demo: 小美 greets " + std::to_string(user.mi64Id));
        Chat(kMei, kPublicChat, user.mi64Id, "/rose 欢迎光临大厅，", user.mstrNick + Gb("！"));
        Loudspeaker(kMei, kSmallLoudspeaker, "/heart 大家欢迎新朋友 ", user.mstrNick);
      }
    } else if (id == kMsgChat) {
      const auto chat = ParseChatRecord(body);
      // Only whispers to Mei from non-residents get an answer, so the two members never answer
      // each other.
      if (!chat || chat->mi64Addressee != kMei || IsResident(chat->mi64FromId)) return;
      Log("demo: 小美 answers " + std::to_string(chat->mi64FromId) + " in private");
      Chat(kMei, kPrivateChat, chat->mi64FromId, "/smile 收到你的悄悄话啦，谢谢！");
    }
  }

  void DaveHears(const Bytes& aBody) {
    const std::span<const std::uint8_t> body(aBody);
    const auto id = MessageId(body);
    if (id == kMsgUserInfoChange) return NoteNameChange(body);
    if (id == kMsgUserList) {
      if (const auto list = ParseUserList(body)) {
        for (const Listed& user : list->second) mNicks[user.mi64Id] = user.mstrNick;
      }
      return;
    }
    if (id != kMsgChat) return;
    const auto chat = ParseChatRecord(body);
    if (!chat || IsResident(chat->mi64FromId)) return;
    const std::int64_t from = chat->mi64FromId;
    const bool toDave = chat->mi64Addressee == kDave;
    // Dave answers a whisper to him, or a public line whose to id is his.
    if (!toDave && !(chat->mi64Addressee == 0 && chat->mi64ToId == kDave)) return;
    Log("demo: dave answers " + std::to_string(from) + (toDave ? " in private" : " in public"));
    if (toDave) {
      Chat(kDave, kPrivateChat, from, "/wink 悄悄告诉你：我名字里的<b>不是粗体 /smile");
    } else {
      Chat(kDave, kPublicChat, from, "/laugh 你好！很高兴认识你 /heart");
    }
    Gift(kDave, from);
    mRoom.Act(kDave, BuildFlowers(Flowers{from, kDave, 3}));
    // Falls back to a fixed name when the sender's nick never came in a user list or a name
    // change.
    const auto nick = mNicks.find(from);
    Loudspeaker(kDave, kBigLoudspeaker, "/rose 谢谢 ",
                (nick == mNicks.end() ? Gb("朋友") : nick->second) + Gb(" 陪我聊天！"));
  }
};

CDemoMembers::CDemoMembers(CLocalRoomService& aRoom, std::int64_t ai64RoomId, std::chrono::milliseconds aChatter,
                           std::function<void(const std::string&)> aLog)
    : mState(std::make_shared<State>(State{aRoom, ai64RoomId, std::move(aLog), {}})) {
  // A body delivered after CDemoMembers is gone finds no State and is dropped.
  const std::weak_ptr<State> state = mState;
  aRoom.AddResident(
      {ai64RoomId, RoomUser{kMei, Gb("小美"), 3, 0, 0x800 | 0x1000 | 0x2000}, [state](const Bytes& aBody) {
         if (const auto alive = state.lock()) alive->MeiHears(aBody);
       }});
  aRoom.AddResident(
      {ai64RoomId, RoomUser{kDave, "<b>dave</b>", 5, 0, 0x800 | 0x1000 | 0x2000}, [state](const Bytes& aBody) {
         if (const auto alive = state.lock()) alive->DaveHears(aBody);
       }});
  if (aChatter.count() > 0) mChatter = std::thread([this, aChatter] { Chatter(aChatter); });
}

CDemoMembers::~CDemoMembers() {
  {
    std::lock_guard<std::mutex> lock(mStopLock);
    // The flag is set under mStopLock, so a thread between its check and its wait cannot miss the
    // notify.
    mbStop = true;
  }
  mStopChanged.notify_all();
  if (mChatter.joinable()) mChatter.join();
  if (mBusy.joinable()) mBusy.join();
}

void CDemoMembers::SetBusy(unsigned auiLinesPerSecond, std::int64_t ai64Whispered) {
  {
    std::lock_guard<std::mutex> lock(mStopLock);
    // Any running busy thread is stopped and joined first, so a new call replaces the old rate,
    // and a rate of 0 only stops it.
    mbBusyStop = true;
  }
  mStopChanged.notify_all();
  if (mBusy.joinable()) mBusy.join();
  if (auiLinesPerSecond == 0) return;
  {
    std::lock_guard<std::mutex> lock(mStopLock);
    mbBusyStop = false;
  }
  // Example: 40 lines per second gives 1e9 / 40 = 25,000,000 ns between lines.
  const std::chrono::nanoseconds every = std::chrono::nanoseconds(std::chrono::seconds(1)) / auiLinesPerSecond;
  mBusy = std::thread([this, every, ai64Whispered] { Bustle(every, ai64Whispered); });
}

void CDemoMembers::Bustle(std::chrono::nanoseconds aEvery, std::int64_t ai64Whispered) {
  // The lock is released only inside the wait, so a stop request waits until the current line has
  // been sent.
  std::unique_lock<std::mutex> lock(mStopLock);
  // Due times on a fixed grid: a late line does not slow the ones after it.
  auto due = std::chrono::steady_clock::now();
  for (std::uint64_t line = 1;; ++line) {
    due += aEvery;
    // If sending fell behind, the due time has already passed and the wait returns at once, so the
    // thread catches up with the grid.
    if (mStopChanged.wait_until(lock, due, [this] { return mbStop || mbBusyStop; })) return;
    const std::int64_t speaker = line % 2 == 0 ? kMei : kDave;
    const std::string number = " #" + std::to_string(line);
    // Wall-clock seconds since the epoch, taken before the line is sent, are logged with its
    // number.
    const double sent =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    if (line % kBusyWhisperEvery == 0) {
      mState->Chat(speaker, kPrivateChat, ai64Whispered, kBusyWhisper, number);
    } else {
      mState->Chat(speaker, kPublicChat, 0, kBusyLines[line % kBusyLines.size()], number);
    }
    char logged[64];
    std::snprintf(logged, sizeof logged, "busy: line %llu at %.6f", static_cast<unsigned long long>(line), sent);
    mState->Log(logged);
    if (line % kBusyGiftEvery == 0) mState->Gift(kDave, ai64Whispered);
    if (line % kBusyLoudspeakerEvery == 0) mState->Loudspeaker(kMei, kSmallLoudspeaker, kBusyLoudspeaker);
  }
}

void CDemoMembers::Chatter(std::chrono::milliseconds aEvery) {
  std::unique_lock<std::mutex> lock(mStopLock);
  for (std::size_t turn = 0;; ++turn) {
    // The wait returns true only when mbStop is set; a timeout means it is time for the next line.
    if (mStopChanged.wait_for(lock, aEvery, [this] { return mbStop; })) return;
    const std::string_view line = kChatter[turn % kChatter.size()];
    // Turns 2, 5, 8 and so on go out on the small loudspeaker; the others go as public chat.
    if (turn % kChatter.size() == kChatter.size() - 1) {
      mState->Loudspeaker(kMei, kSmallLoudspeaker, line);
    } else {
      mState->Chat(kMei, kPublicChat, 0, line);
    }
  }
}

}  // namespace testbed::local
