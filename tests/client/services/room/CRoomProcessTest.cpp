/*
 * Checks CRoomProcess, which hands out four sub-kernel interfaces by kernel ID and turns each
 * kernel callback into a call on the QVRoomKernelCallbacks it was built with. RecordingCallbacks
 * writes each manager call as one text line of its arguments, so a test compares the exact lines
 * one callback produced and then clears them. Kernel texts are fed as GB18030 bytes through `gb()`
 * and are expected back as UTF-8. Fixed-size char fields are often filled to the end with no zero
 * byte, to show the process reads each field only within its size. A callback the client does not
 * use must produce no line.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "RoomKernel/KernelIds.h"
#include "client/services/room/CRoomProcess.h"
#include "client/services/room/QVRoomKernelCallbacks.h"
#include "testbed/web/FakeListServices.h"

namespace qv {
namespace {

using testbed::CFakeListServices;

// Turns UTF-8 test text into the GB18030 bytes the kernel passes, using the fake list services'
// helper.
std::string gb(const std::string& utf8) { return CFakeListServices::Gb18030(utf8); }

// One argument in a recorded line.
std::string str(const std::string& text) { return text; }
// An absent text is written as "nil", so it stays distinct from an empty one, which leaves nothing
// after its space.
std::string str(const std::optional<std::string>& text) { return text.value_or("nil"); }
template <typename T>
  requires std::is_integral_v<T>
std::string str(T value) {
  // Integers are written in decimal, so a uint8_t code such as 3 shows as "3" and not as a raw
  // character; bools show as 1 or 0.
  if constexpr (std::is_same_v<T, bool>) {
    return value ? "1" : "0";
  } else if constexpr (std::is_signed_v<T>) {
    return std::to_string(static_cast<long long>(value));
  } else {
    return std::to_string(static_cast<unsigned long long>(value));
  }
}

// The room manager as the adapters see it: one line per call, its arguments
// in order.
class RecordingCallbacks final : public QVRoomKernelCallbacks {
 public:
  // The fold adds " " and each argument's text in order. The mutex guards the list so `record` and
  // `take` may run on different threads.
  template <typename... Args>
  void record(const char* name, const Args&... args) {
    std::string line = name;
    ((line += " " + str(args)), ...);
    std::lock_guard lock(mLock);
    mCalls.push_back(line);
  }
  // Hands back the lines recorded so far and empties the list, so each check sees only its own
  // call's lines.
  std::vector<std::string> take() {
    std::lock_guard lock(mLock);
    return std::exchange(mCalls, {});
  }

  void postSwitchTheard() override { record("postSwitchTheard"); }
  void OnConnetAborted() override { record("OnConnetAborted"); }
  void OnLoginSuccWithToken(std::uint32_t token, std::uint32_t state, std::uint32_t property, const std::string& topic,
                            const std::string& salutatory, const std::string& password) override {
    record("OnLoginSuccWithToken", token, state, property, topic, salutatory, password);
  }
  void OnLoginFailed(std::uint8_t code, const std::optional<std::string>& reason) override {
    record("OnLoginFailed", code, reason);
  }
  void OnVisitorUserInfo(std::int64_t id, const std::string& nick, std::uint16_t photo) override {
    record("OnVisitorUserInfo", id, nick, photo);
  }
  void OnUserLeave(std::int64_t id, std::uint8_t type, const std::string& reason) override {
    record("OnUserLeave", id, type, reason);
  }
  void OnFlowerFrom(std::int64_t from, std::int64_t to, std::uint32_t index) override {
    record("OnFlowerFrom", from, to, index);
  }
  void OnChatMessage(std::uint8_t type, std::int64_t from, std::int64_t to, const std::string& mood,
                     const std::string& control, const std::string& content) override {
    record("OnChatMessage", type, from, to, mood, control, content);
  }
  void OnBroadCast(std::int64_t from, const std::string& text) override { record("OnBroadCast", from, text); }
  void OnChatVerifyCode(const std::string& address) override { record("OnChatVerifyCode", address); }
  void OnUserBeOperatedNotify(std::int64_t manager, std::int64_t user, std::uint8_t type,
                              const std::string& text) override {
    record("OnUserBeOperatedNotify", manager, user, type, text);
  }
  void OnRoomPropertyChangedNotify(std::int64_t op, const std::string& topic, const std::string& salutatory,
                                   const std::optional<std::string>& password, bool locked, bool enabled) override {
    record("OnRoomPropertyChangedNotify", op, topic, salutatory, password, locked, enabled);
  }
  void OnRoomStateChangedNotify(std::int64_t op, std::uint16_t kind, bool value) override {
    record("OnRoomStateChangedNotify", op, kind, value);
  }
  void OnUserHermitStateChanged(std::int64_t id, bool hidden) override {
    record("OnUserHermitStateChanged", id, hidden);
  }
  void OnUserInfoChanged(std::int64_t id, std::uint8_t type, const std::string& value) override {
    record("OnUserInfoChanged", id, type, value);
  }
  void OnUserGeneralInfo(std::int64_t id, std::uint16_t type) override { record("OnUserGeneralInfo", id, type); }
  void OnPeerNotify(std::int64_t id, std::uint32_t level, bool isNew) override {
    record("OnPeerNotify", id, level, isNew);
  }
  void OnSellerNotify(std::int64_t id, bool isNew) override { record("OnSellerNotify", id, isNew); }
  void OnManageUserResult(std::int64_t id, std::uint32_t type, std::uint32_t result,
                          const std::string& text) override {
    record("OnManageUserResult", id, type, result, text);
  }
  // Records the fields in this fixed order; the expected lines below rely on it.
  void OnUserDataEx(const QVUserDataEx& d) override {
    record("OnUserDataEx", d.userID, d.peerLevel, d.vipLevel, d.seller, d.applaudCount, d.babyCount, d.masterCount,
           d.wealthGodCount, d.flag, d.professionType, d.professionTypeLevel, d.professionGrowValue, d.last);
  }
  void OnUserEnter(std::int64_t id, const std::string& nick, std::uint16_t photo, std::uint8_t power,
                   std::uint32_t state, std::uint8_t voice, std::uint8_t flag, bool last) override {
    record("OnUserEnter", id, nick, photo, power, state, voice, flag, last);
  }
  // The ids become one comma-joined argument, such as "7,8".
  void OnMicOrderList(const std::vector<std::int64_t>& ids) override {
    std::string list;
    for (const std::int64_t id : ids) list += (list.empty() ? "" : ",") + std::to_string(id);
    record("OnMicOrderList", list);
  }
  void OnMicItem(std::uint8_t index, std::uint8_t video, std::uint16_t state, std::uint16_t time,
                 std::int64_t manager, std::uint32_t speak, const RKN_STRU_AUDIO_CONFIG& a,
                 const RKN_STRU_VIDEO_CONFIG& v) override {
    // The audio config fields come before the video config fields.
    record("OnMicItem", index, video, state, time, manager, speak, a.mucCodecType, a.miSamplesPerSec, a.musKbps,
           a.mucChannels, a.mucBitsPerSample, v.mucCodecType, v.mucSizeType, v.muiBandwidth, v.mucFps);
  }
  void OnMicCount() override { record("OnMicCount"); }
  void OnDstUserID(std::int64_t dst, std::int64_t speaker, std::uint8_t index, const RKN_STRU_VIDEO_INFO& v,
                   const RKN_STRU_AUDIO_INFO& a) override {
    // The video info is written before the audio info, the reverse of the parameter order.
    record("OnDstUserID", dst, speaker, index, v.mucCodecType, v.mucFps, v.musWidth, v.musHeight, v.musBitDepth,
           v.muiChannelId, a.mucCodecType, a.miSamplesPerSec, a.musBitsPerSec, a.mucChannels, a.mucBitsPerSample,
           a.muiChannelId);
  }
  void OnSpeakerList() override { record("OnSpeakerList"); }
  void OnApplyMicRs(std::uint8_t result) override { record("OnApplyMicRs", result); }
  void OnBeginSpeak(std::uint8_t index) override { record("OnBeginSpeak", index); }
  void OnGiveMic(std::int64_t first, std::int64_t second) override { record("OnGiveMic", first, second); }
  void OnMicTimeChanged(std::int64_t op, std::uint8_t index, std::uint32_t minutes) override {
    record("OnMicTimeChanged", op, index, minutes);
  }
  void OnManageMicStateNotify(std::int64_t op, std::uint8_t index, std::uint8_t type, bool state) override {
    record("OnManageMicStateNotify", op, index, type, state);
  }
  // Each server becomes name:address:port, and the servers are joined by commas.
  void OnAVSChangedType(std::uint32_t type, const std::vector<QVAvsEntry>& servers) override {
    std::string list;
    for (const QVAvsEntry& s : servers) {
      list += (list.empty() ? "" : ",") + s.name + ":" + std::to_string(s.address) + ":" + std::to_string(s.port);
    }
    record("OnAVSChangedType", type, list);
  }
  void OnSendGiftResult(std::uint8_t result, std::int64_t to, std::int64_t gift, const std::string& name,
                        std::uint32_t count) override {
    record("OnSendGiftResult", result, to, gift, name, count);
  }
  void OnGiftNotifyWithFromId(const QVGiftNotice& n) override {
    // Levels print as vip/peer/power, or "nil" when absent.
    const auto levels = [](const std::optional<QVGiftLevels>& l) {
      return l ? std::to_string(l->vipLevel) + "/" + std::to_string(l->peerLevel) + "/" + std::to_string(l->powerLevel)
               : std::string("nil");
    };
    record("OnGiftNotifyWithFromId", n.fromID, n.fromName, levels(n.fromLevels), n.toID, n.toName,
           levels(n.toLevels), n.giftID, n.giftName, n.useCount, n.packBeginNum, n.recvCount, n.packMark);
  }
  void OnBalanceNotify(std::uint32_t balance) override { record("OnBalanceNotify", balance); }
  void OnLoudSpeakerResult(std::uint8_t result, const std::optional<std::string>& reason) override {
    record("OnLoudSpeakerResult", result, reason);
  }
  void OnLoudSpeakerNotify(const QVLoudSpeakerNotice& n) override { loudSpeaker("OnLoudSpeakerNotify", n); }
  void OnLoudSpeaker2011Notify(const QVLoudSpeakerNotice& n) override { loudSpeaker("OnLoudSpeaker2011Notify", n); }
  void OnAwardBIGsurprise(const QVBigAward& a) override {
    record("OnAwardBIGsurprise", a.awardCount, a.awardTimes, a.userID, a.userName, a.giftID, a.zPoint);
  }
  void OnAwardPropInfo(std::int64_t user, const std::string& name, std::int64_t gift, std::uint32_t maxTimes,
                       std::int32_t multiple, std::int32_t times) override {
    record("OnAwardPropInfo", user, name, gift, maxTimes, multiple, times);
  }
  void OnAwardPropList(const std::vector<QVAwardProp>& list, std::uint32_t mark, std::int64_t gift) override {
    std::string pairs;
    for (const QVAwardProp& p : list) {
      pairs += (pairs.empty() ? "" : ",") + std::to_string(p.multiple) + "x" + std::to_string(p.times);
    }
    record("OnAwardPropList", pairs, mark, gift);
  }
  void OnFireWorksNotify(std::int64_t user, const std::string& name, std::int64_t gift, std::uint32_t count,
                         std::int64_t points) override {
    record("OnFireWorksNotify", user, name, gift, count, points);
  }
  void OnMpsNotifyWithData(const std::optional<std::string>& text) override { record("OnMpsNotifyWithData", text); }

 private:
  // Both loudspeaker notices share this layout. The room ID becomes text, or "nil" when there is
  // none.
  void loudSpeaker(const char* name, const QVLoudSpeakerNotice& n) {
    record(name, n.fromID, n.fromName, n.vipLevel, n.peerLevel, n.powerLevel, n.weekStar, n.seller, n.type,
           n.roomID ? std::optional(std::to_string(*n.roomID)) : std::nullopt, n.roomName,
           n.mood, n.content, n.control);
  }

  std::mutex mLock;
  std::vector<std::string> mCalls;  // guarded by mLock
};

// Copies the bytes with no terminating zero, so a string as long as the field fills it exactly. A
// string that is too long fails the assertion and copies nothing.
template <std::size_t N>
void put(char (&field)[N], const std::string& bytes) {
  ASSERT_LE(bytes.size(), N);
  std::memcpy(field, bytes.data(), bytes.size());
}

class CRoomProcessTest : public ::testing::Test {
 protected:
  // Fetches the four interfaces once for every test; each later cast relies on the ID chosen here.
  CRoomProcessTest() {
    void* face = nullptr;
    EXPECT_TRUE(process.QueryProcess(roomkernel::kBaseKernelId, &face));
    base = static_cast<IBaseProcess*>(face);
    EXPECT_TRUE(process.QueryProcess(roomkernel::kMediaKernelId, &face));
    media = static_cast<IMediaProcess*>(face);
    EXPECT_TRUE(process.QueryProcess(roomkernel::kValueAddedKernelId, &face));
    valueAdded = static_cast<IValueAddedProcess*>(face);
    EXPECT_TRUE(process.QueryProcess(roomkernel::kMpsKernelId, &face));
    mps = static_cast<IMpsProcess*>(face);
  }

  RecordingCallbacks manager;
  // Declared after `manager`, so by member order the manager exists before the process is built
  // with it.
  CRoomProcess process{manager};
  IBaseProcess* base = nullptr;
  IMediaProcess* media = nullptr;
  IValueAddedProcess* valueAdded = nullptr;
  IMpsProcess* mps = nullptr;
};

TEST_F(CRoomProcessTest, TheRootHandsOutOneObjectPerSubKernelAndNothingElse) {
  // A non-null start value shows that a failed query resets the out-pointer to null.
  void* face = reinterpret_cast<void*>(0x1);
  EXPECT_FALSE(process.QueryProcess(500, &face));
  EXPECT_EQ(face, nullptr);
  // A null out-pointer is refused even for a valid ID.
  EXPECT_FALSE(process.QueryProcess(roomkernel::kBaseKernelId, nullptr));
  // All four interfaces must be non-null and different from one another.
  const std::vector<void*> faces = {base, media, valueAdded, mps};
  for (std::size_t i = 0; i < faces.size(); ++i) {
    EXPECT_NE(faces[i], nullptr);
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(faces[i], faces[j]);
  }
  // The kernel's network thread notifies; the manager schedules a run.
  process.Notify();
  EXPECT_EQ(manager.take(), std::vector<std::string>{"postSwitchTheard"});
}

// Every callback the client handles: what it carries, how it is converted,
// which manager method hears it; the callbacks it does not use call nothing.
TEST_F(CRoomProcessTest, EachCallbackReachesItsManagerMethodConverted) {
  // One kernel callback, the call that fires it, and the manager lines it must produce; an empty
  // list means the call must reach no manager method.
  struct Row {
    const char* callback;
    std::function<void()> call;
    std::vector<std::string> expected;
  };

  // Records with fixed-size texts, filled to the brim where that matters.
  RKN_STRU_USER_INFO users[3];
  // The expected line for each user lists id, nick, photo 7, power 6, state 0x01000011 written as
  // 16777233, voice 2, the flag argument 0 and the last mark. The last mark is 1 only for the
  // third of the three users.
  for (int i = 0; i < 3; ++i) {
    users[i].mui64UserId = 31 + i;
    put(users[i].mszNick, gb("用户") + std::to_string(i));
    users[i].musPhotoNum = 7;
    users[i].muiUserState = 0x01000011;
    users[i].mucVoiceState = 2;
    users[i].mucPower = 6;
  }
  // A nick of 22 bytes has no room for its zero: it is read within its field.
  std::memset(users[2].mszNick, 'n', sizeof(users[2].mszNick));

  // Each entry is type, level and grow value; only the first entry reaches the manager, as "11 3
  // 900".
  const RKN_STRU_PROFESSION_INFO professions[2] = {{11, 3, 900}, {12, 1, 5}};
  RKN_STRU_USER_EXTRA_INFO extra[2];
  // This gives "5 2 3 1 10 11 12 13 4 11 3 900 0". The two zero fields and the count of 2 are not
  // written. The 4 is the flag argument of the `OnUserDataEx` call, and the trailing 0 marks a
  // record that is not the last.
  extra[0] = {5, 2, 3, 1, 0, 0, 10, 11, 12, 13, 2, professions};
  // With no profession entries, the profession fields come out as 0 0 0, and this last record ends
  // with 1.
  extra[1] = {6, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, nullptr};

  const std::string newName = gb("新名字");
  // Each item gives its own manager call for user 5: the GB18030 name arrives as UTF-8, and "12"
  // passes through unchanged.
  const RKN_STRU_USER_INFO_ITEM gbItems[2] = {{1, newName.c_str()}, {0, "12"}};
  const RKN_STRU_USER_INFO_CHG change{5, 2, gbItems};
  // An item count of zero gives no call.
  const RKN_STRU_USER_INFO_CHG noChange{5, 0, nullptr};

  RKN_STRU_MIC_INFO mics[2];
  // The mic state 0x11 is written as 17. An all-zero second mic still gets its own line, and
  // `OnMicCount` follows the items even for an empty list.
  mics[0] = {0, 1, {1, 44100, 64, 2, 16}, {2, 3, 256, 15}, 0x11, 30, 77, 600};
  mics[1] = {1, 0, {}, {}, 0, 0, 0, 0};
  // The channel IDs 0xA1 and 0xB1 come out as 161 and 177. The has-audio and has-video flags are
  // not written, and `OnSpeakerList` follows the per-speaker lines.
  RKN_STRU_SPEAKER_INFO speaker;
  speaker.mui64DestUserId = 0;
  speaker.mui64SpeakerId = 31;
  speaker.mucMicIndex = 2;
  speaker.mucHasAudio = 1;
  speaker.mucHasVideo = 1;
  speaker.mAudio = {1, 22050, 32, 1, 16, 0xA1};
  speaker.mVideo = {2, 15, 320, 240, 24, 0xB1};
  RKN_STRU_AVS_INFO servers[2];
  // The second server's name fills its whole field with no zero; the expected line carries all 51
  // of those 'x' bytes and nothing more.
  put(servers[0].mszIp, gb("电信"));
  servers[0].muiValue = 16777343;
  servers[0].musPort = 9000;
  std::memset(servers[1].mszIp, 'x', sizeof(servers[1].mszIp));  // no zero in the field
  servers[1].muiValue = 1;
  servers[1].musPort = 9001;
  const std::uint64_t queue[2] = {7, 8};

  RKN_STRU_GIFT_NOTIFY gift;
  gift.mui64FromId = 1;
  put(gift.mszFromName, gb("送者"));
  // The three level bytes come out as vip/peer/power in array order, such as "3/4/5".
  gift.maucFromLevels[0] = 3;
  gift.maucFromLevels[1] = 4;
  gift.maucFromLevels[2] = 5;
  gift.mui64ToId = 2;
  put(gift.mszToName, gb("收者"));
  gift.maucToLevels[0] = 6;
  gift.maucToLevels[1] = 7;
  gift.maucToLevels[2] = 8;
  gift.muiGiftId = 100;
  gift.muiUseCount = 10;
  put(gift.mszGiftName, gb("玫瑰"));

  RKN_STRU_LOUDSPEAKER_NOTIFY speak;
  speak.mui64FromId = 9;
  // In the recorded name, both the %20 escape and the '+' become spaces, giving "a b c". This
  // notice has no room, so room ID and room name are "nil", and the empty mood leaves two spaces.
  put(speak.mszFromName, "a%20b+c");
  speak.mucVipLevel = 1;
  speak.mucPeerLevel = 2;
  speak.mucPowerLevel = 3;
  speak.mucWeekStar = 4;
  speak.mucSeller = 5;
  speak.mucType = 6;
  put(speak.mszContent, "%C4%E3%BA%C3");  // 你好 in GB18030, escaped
  put(speak.mszControl, "2:,B,0,0");

  RKN_STRU_LOUDSPEAKER2011_NOTIFY room;
  room.mui64FromId = 9;
  // The second name is not written; the first name is the one the manager gets.
  put(room.mszSecondName, gb("别人"));
  put(room.mszFirstName, gb("喇叭手"));
  room.mucVipLevel = 1;
  room.mucType = 2;
  // The room ID comes from the first four bytes of the room data.
  const std::uint8_t roomID[4] = {0x41, 0x1F, 0x00, 0x00};  // 8001, little-endian
  std::memcpy(room.maucRoomData, roomID, sizeof(roomID));
  // A room name of 20 bytes with no zero behind it, and more bytes after.
  std::memset(room.maucRoomData + 4, 'r', 30);
  // The manager gets mood, content and control in that order, which is first, third and second
  // text here.
  put(room.mszFirstText, "mood");
  put(room.mszSecondText, "ctl");
  put(room.mszThirdText, gb("内容"));

  // Each entry is count, times and a third value. The entry with times 499 gives no line; the
  // other two each give one line ending in their third value.
  const RKN_STRU_AWARD_INFO awards[3] = {{1, 499, 10}, {2, 500, 20}, {3, 1000, 30}};
  // Packs times into the high 32 bits and multiple into the low 32; for example, pair(10, 3) is 3
  // << 32 | 10, and -1 goes in as 0xFFFFFFFF.
  const auto pair = [](std::int32_t multiple, std::int32_t times) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(times)) << 32 |
           static_cast<std::uint32_t>(multiple);
  };
  // The first pair also fills OnAwardPropInfo as "1000 10 3". Only the 10x3 entry stays in the
  // list; the entries with times 0 and -1 are left out.
  const std::uint64_t props[3] = {pair(10, 3), pair(50, 0), pair(1000, -1)};

  // Rows follow the interfaces in order. A few rows show conversions worth noting: the broadcast
  // keeps only the text inside the outer tags, and the mic apply result 0x0103 reaches the manager
  // as 3.
  const std::vector<Row> rows = {
      // IBaseProcess
      {"OnConnectAborted", [&] { base->OnConnectAborted(); }, {"OnConnetAborted"}},
      {"OnLoginSucc",
       [&] { base->OnLoginSucc(7, 8, 9, gb("话题").c_str(), gb("欢迎").c_str(), "pw"); },
       {"OnLoginSuccWithToken 7 8 9 话题 欢迎 pw"}},
      {"OnLoginFailed", [&] { base->OnLoginFailed(3, gb("满").c_str()); }, {"OnLoginFailed 3 满"}},
      {"OnLoginFailed without reason", [&] { base->OnLoginFailed(1, ""); }, {"OnLoginFailed 1 nil"}},
      {"OnVisitorUserInfo",
       [&] { base->OnVisitorUserInfo(900042, gb("游客").c_str(), 7); },
       {"OnVisitorUserInfo 900042 游客 7"}},
      {"OnUserInfo", [&] { base->OnUserInfo(nullptr); }, {}},
      {"OnUserLeave", [&] { base->OnUserLeave(5, 1, gb("踢").c_str()); }, {"OnUserLeave 5 1 踢"}},
      {"OnUserInfoList", [&] { base->OnUserInfoList(nullptr, 0); }, {}},
      {"OnFlower", [&] { base->OnFlower(1, 2, 3); }, {"OnFlowerFrom 1 2 3"}},
      {"OnChatMessage",
       [&] { base->OnChatMessage(2, 1, 2, "m", "c", gb("内容").c_str()); },
       {"OnChatMessage 2 1 2 m c 内容"}},
      {"OnBroadcast",
       [&] { base->OnBroadcast(9, "<div><b>hi <i>all</i></b></div><!--", 40); },
       {"OnBroadCast 9 hi <i>all</i>"}},
      {"OnChatVerifyCode", [&] { base->OnChatVerifyCode("http://x/identify/1"); },
       {"OnChatVerifyCode http://x/identify/1"}},
      {"OnUserBeOperated", [&] { base->OnUserBeOperated(1, 2, 12, "d"); }, {"OnUserBeOperatedNotify 1 2 12 d"}},
      {"OnRoomPropertyChanged with password",
       [&] { base->OnRoomPropertyChanged(1, "t", "s", "pw", 1, 1); },
       {"OnRoomPropertyChangedNotify 1 t s pw 1 1"}},
      {"OnRoomPropertyChanged without",
       [&] { base->OnRoomPropertyChanged(1, "t", "s", nullptr, 0, 0); },
       {"OnRoomPropertyChangedNotify 1 t s nil 0 0"}},
      {"OnRoomTextLists", [&] { base->OnRoomTextLists(nullptr); }, {}},
      {"OnBlackList", [&] { base->OnBlackList(0, nullptr); }, {}},
      {"OnBlackIpList", [&] { base->OnBlackIpList(0, nullptr); }, {}},
      {"OnRoomStateChanged", [&] { base->OnRoomStateChanged(1, 1, true); }, {"OnRoomStateChangedNotify 1 1 1"}},
      {"OnUserHermitStateChanged", [&] { base->OnUserHermitStateChanged(5, true); },
       {"OnUserHermitStateChanged 5 1"}},
      {"OnUserInfoChanged",
       [&] { base->OnUserInfoChanged(&change); },
       {"OnUserInfoChanged 5 1 新名字", "OnUserInfoChanged 5 0 12"}},
      {"OnUserInfoChanged without items", [&] { base->OnUserInfoChanged(&noChange); }, {}},
      {"OnUserGeneralInfo", [&] { base->OnUserGeneralInfo(5, 4102); }, {"OnUserGeneralInfo 5 4102"}},
      {"OnUserPairNotify", [&] { base->OnUserPairNotify(5, 1); }, {}},
      {"OnUserIdentityNotify", [&] { base->OnUserIdentityNotify(5, 1, 2, true, false); }, {}},
      {"OnPeerNotify", [&] { base->OnPeerNotify(5, 3, true); }, {"OnPeerNotify 5 3 1"}},
      {"OnSellerNotify", [&] { base->OnSellerNotify(5, false); }, {"OnSellerNotify 5 0"}},
      {"OnManageUserResult", [&] { base->OnManageUserResult(5, 12, 0, "ok"); }, {"OnManageUserResult 5 12 0 ok"}},
      {"OnUserDataEx",
       [&] { base->OnUserDataEx(extra, 2, 4); },
       {"OnUserDataEx 5 2 3 1 10 11 12 13 4 11 3 900 0", "OnUserDataEx 6 0 1 0 0 0 0 0 4 0 0 0 1"}},
      {"OnUserEnter",
       [&] { base->OnUserEnter(users, 3, 0); },
       {"OnUserEnter 31 用户0 7 6 16777233 2 0 0", "OnUserEnter 32 用户1 7 6 16777233 2 0 0",
        "OnUserEnter 33 " + std::string(22, 'n') + " 7 6 16777233 2 0 1"}},
      // IMediaProcess
      {"OnMicOrderList", [&] { media->OnMicOrderList(queue, 2); }, {"OnMicOrderList 7,8"}},
      {"OnMicList",
       [&] { media->OnMicList(mics, 2); },
       {"OnMicItem 0 1 17 30 77 600 1 44100 64 2 16 2 3 256 15", "OnMicItem 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0",
        "OnMicCount"}},
      {"OnMicList empty", [&] { media->OnMicList(nullptr, 0); }, {"OnMicCount"}},
      {"OnSpeakerList",
       [&] { media->OnSpeakerList(&speaker, 1); },
       {"OnDstUserID 0 31 2 2 15 320 240 24 177 1 22050 32 1 16 161", "OnSpeakerList"}},
      {"OnApplyMicResult", [&] { media->OnApplyMicResult(0x0103); }, {"OnApplyMicRs 3"}},
      {"OnBeginSpeak", [&] { media->OnBeginSpeak(2); }, {"OnBeginSpeak 2"}},
      {"OnVoiceChatRequest", [&] { media->OnVoiceChatRequest(1); }, {}},
      {"OnVoiceChatResponse", [&] { media->OnVoiceChatResponse(1, 2, 3); }, {}},
      {"OnVoiceChatStop", [&] { media->OnVoiceChatStop(1); }, {}},
      {"OnMicUserNotify", [&] { media->OnMicUserNotify(1, 2, 3); }, {}},
      {"OnGiveMic", [&] { media->OnGiveMic(1, 2); }, {"OnGiveMic 1 2"}},
      {"OnMicTimeChanged", [&] { media->OnMicTimeChanged(1, 2, 30); }, {"OnMicTimeChanged 1 2 30"}},
      {"OnUserState", [&] { media->OnUserState(1, 2); }, {}},
      {"OnManageMicState", [&] { media->OnManageMicState(1, 0, 2, true); }, {"OnManageMicStateNotify 1 0 2 1"}},
      {"OnUserFlagNotify", [&] { media->OnUserFlagNotify(1, 2); }, {}},
      {"OnAvsChanged",
       [&] { media->OnAvsChanged(1, 2, servers); },
       {"OnAVSChangedType 1 电信:16777343:9000," + std::string(51, 'x') + ":1:9001"}},
      // IValueAddedProcess
      {"OnSendGiftResult",
       [&] { valueAdded->OnSendGiftResult(0, 5, 100, gb("玫瑰").c_str(), 3); },
       {"OnSendGiftResult 0 5 100 玫瑰 3"}},
      {"OnGiftUseNotify", [&] { valueAdded->OnGiftUseNotify(1, 2, 3, "x", 4, 5, 6, 7, 8); }, {}},
      {"OnGiftNotify",
       [&] { valueAdded->OnGiftNotify(1, 2, 100, "rose", 10, 55, 1, 4, 2, "a", "b", 0, "t"); },
       {"OnGiftNotifyWithFromId 1 nil nil 2 nil nil 100 rose 10 1 8 55"}},
      {"OnGiftNotify counts beyond 32 bits",
       [&] { valueAdded->OnGiftNotify(1, 2, 100, "rose", 1, 0, 1, 0xFFFFFFFF, 0, "", "", 0, ""); },
       {"OnGiftNotifyWithFromId 1 nil nil 2 nil nil 100 rose 1 1 -4294967294 0"}},
      {"OnGiftMessageNotify", [&] { valueAdded->OnGiftMessageNotify(nullptr); }, {}},
      {"OnGiftNotifyEx",
       [&] { valueAdded->OnGiftNotifyEx(&gift); },
       {"OnGiftNotifyWithFromId 1 送者 3/4/5 2 收者 6/7/8 100 玫瑰 10 1 0 0"}},
      {"OnBalanceNotify", [&] { valueAdded->OnBalanceNotify(500); }, {"OnBalanceNotify 500"}},
      {"OnLoudSpeakerResult", [&] { valueAdded->OnLoudSpeakerResult(1, ""); }, {"OnLoudSpeakerResult 1 nil"}},
      {"OnLoudSpeakerNotify",
       [&] { valueAdded->OnLoudSpeakerNotify(&speak); },
       {"OnLoudSpeakerNotify 9 a b c 1 2 3 4 5 6 nil nil  你好 2:,B,0,0"}},
      {"OnLoudSpeaker2011Notify",
       [&] { valueAdded->OnLoudSpeaker2011Notify(&room); },
       {"OnLoudSpeaker2011Notify 9 喇叭手 1 0 0 0 0 2 8001 " + std::string(20, 'r') + " mood 内容 ctl"}},
      {"OnAwardBigSurprise",
       [&] { valueAdded->OnAwardBigSurprise(1, 5, gb("大奖").c_str(), 100, 0, 3, awards); },
       {"OnAwardBIGsurprise 2 500 5 大奖 100 20", "OnAwardBIGsurprise 3 1000 5 大奖 100 30"}},
      {"OnAwardPropList",
       [&] { valueAdded->OnAwardPropList(55, 5, gb("幸运").c_str(), 100, 1000, 3, props); },
       {"OnAwardPropInfo 5 幸运 100 1000 10 3", "OnAwardPropList 10x3 55 100"}},
      {"OnFireWorksNotify",
       [&] { valueAdded->OnFireWorksNotify(1, gb("烟花").c_str(), 100, 3, 500); },
       {"OnFireWorksNotify 1 烟花 100 3 500"}},
      {"OnFireWorksNotifyEx",
       [&] { valueAdded->OnFireWorksNotifyEx(1, gb("烟花").c_str(), 100, 3, 500, "t"); },
       {"OnFireWorksNotify 1 烟花 100 3 500"}},
  };
  // Lines are taken after every row, so one row's output can never count toward the next.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.callback);
    row.call();
    EXPECT_EQ(manager.take(), row.expected);
  }
}

// A push message's text in each encoding the server names; any other gives
// no text, as do bytes that are not valid in the named one.
TEST_F(CRoomProcessTest, PushMessagesAreDecodedByTheirEncoding) {
  struct Case {
    std::uint8_t encoding;
    std::string bytes;
    std::optional<std::string> text;
  };
  // Encoding 0 takes UTF-8, and 1 and 2 take GB18030. Encoding 3 gives "nil", as do bytes that are
  // not valid UTF-8 under 0. An empty message gives an empty text, not "nil".
  const std::vector<Case> cases = {
      {0, "你好", "你好"},
      {1, gb("你好"), "你好"},
      {2, gb("你好"), "你好"},
      {3, "hello", std::nullopt},
      {0, "\xC4\xE3", std::nullopt},
      {0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.encoding));
    mps->OnMpsNotify(c.encoding, c.bytes.c_str());
    EXPECT_EQ(manager.take(), std::vector<std::string>{"OnMpsNotifyWithData " + c.text.value_or("nil")});
  }
}

}  // namespace
}  // namespace qv
