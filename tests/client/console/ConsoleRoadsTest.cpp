// The console client end to end: the local service and two quaver-console
// processes on loopback, driven through their input (pipes, and for one road
// a pseudo-terminal); every wait is on a line they print, under a generous
// time-out.
#include <gtest/gtest.h>

#include <signal.h>
#include <termios.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "client/platform/AtomicFile.h"
#include "tests/client/console/ConsoleProcess.h"
#include "tests/client/console/PtyConsole.h"
#include "tests/client/support/TempDir.h"

namespace qv::console::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kWait = 20s;
constexpr char kAlice[] = "alice(5001)";
constexpr char kBob[] = "bob(5002)";

class ConsoleRoadsTest : public ::testing::Test {
 protected:
  // Most roads need the room to themselves: no demo members or speaker.
  void SetUp() override { startService(false); }

  void startService(bool demo) {
    endpoints = (dir.path() / "endpoints.txt").string();
    std::vector<std::string> argv{QV_LOCAL_SERVICE_BIN, "--endpoints", endpoints};
    // Quiet: no demo members and no scripted speaker, the rooms hold only
    // the consoles.
    if (!demo) argv.emplace_back("--quiet");
    service = std::make_unique<ChildProcess>(std::move(argv),
                                             std::map<std::string, std::string>{},
                                             (dir.path() / "service.err").string());
    ASSERT_TRUE(service->started());
    ASSERT_TRUE(service->waitFor("ready", kWait)) << service->transcript();
  }

  // Every console ends the way a user ends it, through the quit duties, and
  // must leave with status 0: a sanitizer's report at exit (a leak, a race)
  // changes the status, and its text is in the console's standard error.
  void TearDown() override {
    for (const auto& [child, errFile] : consoles) {
      if (!child->wait(0ms)) {
        ASSERT_GT(child->pid(), 0);  // never kill(-1)
        ::kill(child->pid(), SIGTERM);
      }
      const std::optional<int> status = child->wait(kWait);
      EXPECT_EQ(status, 0) << errFile << ":\n" << readWholeFile(errFile).value_or("") << child->transcript();
    }
    consoles.clear();
  }

  // A console of its own home, pointed at the service; the test owns it
  // until the end of the test.
  ChildProcess* console(const std::string& name, std::map<std::string, std::string> environment = {}) {
    const std::filesystem::path home = dir.path() / name;
    std::filesystem::create_directories(home);
    const std::string errFile = (home / "stderr.txt").string();
    environment.insert({{"HOME", home.string()},
                        {"XDG_CONFIG_HOME", (home / "config").string()},
                        {"XDG_DATA_HOME", (home / "data").string()},
                        {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}});
    auto child = std::make_unique<ChildProcess>(
        std::vector<std::string>{QV_CONSOLE_BIN, "--endpoints", endpoints, "--meter-audio"}, std::move(environment),
        errFile);
    EXPECT_TRUE(child->waitFor("ready", kWait)) << child->transcript();
    consoles.emplace_back(std::move(child), errFile);
    return consoles.back().first.get();
  }

  // Sends `line` and waits for `reply` among what follows.
  static ::testing::AssertionResult ask(ChildProcess& child, const std::string& line, const std::string& reply) {
    child.mark();
    child.send(line);
    return expect(child, reply);
  }
  static ::testing::AssertionResult expect(ChildProcess& child, const std::string& text) {
    if (child.waitFor(text, kWait)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no \"" << text << "\" in:\n" << child.transcript();
  }

  // Logs `name` in and enters the open room.
  ChildProcess* memberInRoom(const std::string& name, const std::string& who,
                             std::map<std::string, std::string> environment = {}) {
    ChildProcess* child = console(name, std::move(environment));
    EXPECT_TRUE(ask(*child, "login " + name + " " + name + "-pw", "login: ok " + who));
    EXPECT_TRUE(ask(*child, "enter 101", "room: entered 大厅(101)"));
    return child;
  }

  qv::testing::TempDir dir;
  std::string endpoints;
  std::unique_ptr<ChildProcess> service;
  // With their standard error files; they end before the service.
  std::vector<std::pair<std::unique_ptr<ChildProcess>, std::string>> consoles;
};

TEST_F(ConsoleRoadsTest, GuestAndMemberLogInListThemesAndEnterAnOpenAndALockedRoom) {
  auto alice = console("alice");
  EXPECT_EQ(alice->lines().front(), "endpoints: overrides active from " + endpoints);
  // Nothing here needs a route off the machine.
  EXPECT_TRUE(alice->find("network: the service is on this machine; the loopback is the network"));
  // Help is a table: each command's form, then what it does.
  EXPECT_TRUE(ask(*alice, "help", "  enter ROOM [PASSWORD]   enter a room"));
  EXPECT_TRUE(ask(*alice, "login alice wrong", "login: failed"));
  // Without a password on the line it is asked for, and the next line is
  // taken as it and never shown.
  EXPECT_TRUE(ask(*alice, "login alice", "password for alice:"));
  EXPECT_TRUE(ask(*alice, "alice-pw", "login: ok alice(5001)"));
  EXPECT_FALSE(alice->find("alice-pw"));
  EXPECT_TRUE(ask(*alice, "themes", "themes: 2"));
  EXPECT_TRUE(alice->find("theme 7 音乐"));
  EXPECT_TRUE(ask(*alice, "rooms 7", "rooms: 2"));
  EXPECT_TRUE(alice->find("room 101 大厅 open"));
  EXPECT_TRUE(alice->find("room 102 密室 locked"));

  EXPECT_TRUE(ask(*alice, "enter 102", "room: locked; enter it again with its password"));
  EXPECT_TRUE(ask(*alice, "enter 102 4321", "room: entry failed 房间密码错误 (4)"));
  EXPECT_TRUE(ask(*alice, "enter 102 1234", "room: entered 密室(102)"));
  EXPECT_TRUE(expect(*alice, "notice 0: 欢迎来到密室"));

  auto guest = console("guest");
  EXPECT_TRUE(ask(*guest, "guest", "login: ok"));
  EXPECT_TRUE(ask(*guest, "enter 102 1234", "room: entered 密室(102)"));
  EXPECT_TRUE(expect(*guest, "users: 2"));
  EXPECT_TRUE(expect(*alice, "users: 2"));
  // A guest may not chat.
  EXPECT_TRUE(ask(*guest, "say hello", "chat: 您目前还是游客，请登录后重试！ (1003)"));
}

TEST_F(ConsoleRoadsTest, PublicAndPrivateChatGoBothWaysInOrderThroughTheWordFilter) {
  auto alice = memberInRoom("alice", kAlice);
  auto bob = memberInRoom("bob", kBob);
  ASSERT_TRUE(expect(*alice, "users: 2"));
  EXPECT_TRUE(ask(*alice, "users", "users: 2 爱丽丝(5001) 鲍勃(5002)"));

  bob->mark();
  for (const char* line : {"say one", "say two", "say three"}) alice->send(line);
  ASSERT_TRUE(expect(*bob, "public 爱丽丝(5001): three"));
  const auto one = bob->find("public 爱丽丝(5001): one");
  const auto two = bob->find("public 爱丽丝(5001): two");
  const auto three = bob->find("public 爱丽丝(5001): three");
  ASSERT_TRUE(one && two && three);
  EXPECT_LT(*one, *two);
  EXPECT_LT(*two, *three);

  alice->mark();
  bob->send("say 你好");
  EXPECT_TRUE(expect(*alice, "public 鲍勃(5002): 你好"));
  bob->send("tell 5001 a secret");
  EXPECT_TRUE(expect(*alice, "private 鲍勃(5002) -> 爱丽丝(5001): a secret"));
  bob->mark();
  alice->send("tell 5002 the answer");
  EXPECT_TRUE(expect(*bob, "private 爱丽丝(5001) -> 鲍勃(5002): the answer"));
  // Faces travel as pictures and read as their names.
  alice->send("say /smile hi/rose");
  EXPECT_TRUE(expect(*bob, "public 爱丽丝(5001): [smile] hi[rose]"));

  // A forbidden word stays with its sender; what follows still arrives.
  EXPECT_TRUE(ask(*alice, "say 这是禁词样例", "chat: 存在非法字符，请重新输入！ (4)"));
  alice->send("say after");
  EXPECT_TRUE(expect(*bob, "public 爱丽丝(5001): after"));
  EXPECT_FALSE(bob->find("禁词样例"));

  // The room takes 1024 bytes of a line (two a character here, on a
  // character's boundary): a longer one is cut, said so, and shown to its
  // sender as the others get it.
  std::string said = "x";
  for (int i = 0; i < 5000; ++i) said += "说";
  std::string got = "public 爱丽丝(5001): x";
  for (int i = 0; i < 511; ++i) got += "说";
  alice->mark();
  bob->mark();
  alice->send("say " + said);
  for (ChildProcess* child : {bob, alice}) {
    // Its length, when it differs, says more than its 5000 characters.
    const std::string shown = child->waitFor("public 爱丽丝(5001): x说", kWait).value_or("");
    EXPECT_EQ(shown.size(), got.size());
    EXPECT_TRUE(shown == got);
  }
  EXPECT_TRUE(alice->find("chat: longer than the room takes (1024 bytes), cut to its first 512 characters"));
}

TEST_F(ConsoleRoadsTest, FlowersAndAGiftFromTheCatalogueChangeTheSendersBalance) {
  auto alice = memberInRoom("alice", kAlice);
  auto bob = memberInRoom("bob", kBob);
  ASSERT_TRUE(expect(*alice, "users: 2"));

  bob->mark();
  EXPECT_TRUE(ask(*alice, "flower 5002", "flower: sent"));
  // The flower's line is whole: the picture the windows draw is named.
  EXPECT_TRUE(expect(*bob, "flower 爱丽丝(5001) -> 鲍勃(5002): 爱丽丝 对 你 说：[flower]"));

  // The catalogue may have come at any time since the entry, before or after
  // the flower, so the whole transcript counts.
  ASSERT_TRUE(alice->waitUntil(
      [](const std::vector<std::string>& lines) {
        return std::ranges::any_of(lines, [](const std::string& line) { return line.find("gifts: catalogue ready") != std::string::npos; });
      },
      kWait))
      << alice->transcript();
  EXPECT_TRUE(ask(*alice, "gifts", "gift 12 跑车 100"));
  EXPECT_TRUE(alice->find("gift 11 玫瑰 1"));
  EXPECT_TRUE(ask(*alice, "gift 5002 12 2", "gift: given"));
  EXPECT_TRUE(expect(*alice, "balance: 800"));
  EXPECT_TRUE(expect(*bob, "gift 爱丽丝(5001) -> 鲍勃(5002)"));
  // More than the balance: refused, and the balance stays.
  EXPECT_TRUE(ask(*alice, "gift 5002 12 9", "gift: 您的余额不足,请您充值后再操作！ (15)"));
  EXPECT_TRUE(ask(*alice, "balance", "balance: 800"));
}

TEST_F(ConsoleRoadsTest, LeaveEnterAgainSurviveADroppedConnectionAndQuitWithALogout) {
  auto alice = memberInRoom("alice", kAlice);
  auto bob = memberInRoom("bob", kBob);
  ASSERT_TRUE(expect(*alice, "users: 2"));

  bob->mark();
  EXPECT_TRUE(ask(*alice, "leave", "room: left"));
  EXPECT_TRUE(expect(*bob, "user left 爱丽丝(5001)"));
  EXPECT_TRUE(ask(*alice, "enter 101", "room: entered 大厅(101)"));
  EXPECT_TRUE(expect(*bob, "users: 2"));

  alice->mark();
  // Stamped before the drop: the console's wait starts after it, however
  // late its tip is read here on a busy machine.
  const auto dropped = Clock::now();
  service->send("drop 5001");
  ASSERT_TRUE(expect(*alice, "tip: 与房间失去连接，稍后重连！"));
  EXPECT_TRUE(expect(*alice, "users: 0")) << "the lists are emptied";
  EXPECT_TRUE(expect(*alice, "room: entered 大厅(101)"));
  EXPECT_GE(Clock::now() - dropped, 4500ms) << "entered again after 5 s";
  EXPECT_TRUE(expect(*alice, "users: 2"));

  service->mark();
  alice->send("quit");
  EXPECT_TRUE(expect(*alice, "bye"));
  EXPECT_EQ(alice->wait(kWait), 0);
  EXPECT_TRUE(expect(*service, "account: user 5001 logged out"));

  // A terminate signal ends through the same quit duties.
  ASSERT_GT(bob->pid(), 0);  // never kill(-1)
  ::kill(bob->pid(), SIGTERM);
  EXPECT_TRUE(expect(*bob, "signal: SIGTERM, quitting"));
  EXPECT_EQ(bob->wait(kWait), 0);
  EXPECT_TRUE(expect(*service, "account: user 5002 logged out"));
}

// The settings and the archived lists are written behind their changes: a
// terminate signal that comes right after the login's and the room entry's
// changes still finds them kept.
TEST_F(ConsoleRoadsTest, SettingsAndListsChangedRightBeforeATerminateSignalAreKept) {
  auto alice = memberInRoom("alice", kAlice);
  ASSERT_GT(alice->pid(), 0);  // never kill(-1)
  ::kill(alice->pid(), SIGTERM);
  EXPECT_EQ(alice->wait(kWait), 0);
  const std::optional<std::string> settings =
      readWholeFile(dir.path() / "alice" / "config" / "quaver" / "settings.json");
  ASSERT_TRUE(settings.has_value());
  EXPECT_NE(settings->find("\"UDID\": \"alice\""), std::string::npos) << *settings;
  const std::optional<std::string> recentRooms =
      readWholeFile(dir.path() / "alice" / "data" / "quaver" / "Resource" / "path_recentRoomList");
  EXPECT_EQ(recentRooms, R"([{"101":"大厅"}])");
}

TEST_F(ConsoleRoadsTest, WithoutAHomeFolderTheConsoleRefusesToStartAndWritesNothing) {
  const auto before = std::distance(std::filesystem::directory_iterator(std::filesystem::current_path()),
                                    std::filesystem::directory_iterator());
  for (const char* home : {"", "relative/home"}) {
    SCOPED_TRACE(home);
    const std::string err = (dir.path() / "nohome.err").string();
    ChildProcess child({QV_CONSOLE_BIN, "--endpoints", endpoints},
                       {{"HOME", home}, {"XDG_CONFIG_HOME", ""}, {"XDG_DATA_HOME", ""}}, err);
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.wait(kWait), 1);
    const std::string said = readWholeFile(err).value_or("");
    EXPECT_NE(said.find("no folder for the settings and data"), std::string::npos) << said;
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(std::filesystem::current_path()),
                          std::filesystem::directory_iterator()),
            before)
      << "nothing made where it ran";
}

TEST_F(ConsoleRoadsTest, OneSpeaksWithGeneratedCaptureAndTheOtherSeesAndHearsIt) {
  auto alice = memberInRoom("alice", kAlice);
  auto bob = memberInRoom("bob", kBob);
  ASSERT_TRUE(expect(*alice, "users: 2"));
  ASSERT_TRUE(expect(*alice, "media server: joined"));

  bob->mark();
  EXPECT_TRUE(ask(*alice, "speak", "mic: speak on 1"));
  EXPECT_TRUE(expect(*alice, "speakers: mic 1 爱丽丝(5001)"));
  EXPECT_TRUE(expect(*bob, "speakers: mic 1 爱丽丝(5001)"));

  // The picture at the mic's size, not flat; the tone loud and at its pitch.
  const auto video = bob->waitFor("video: mic 1 ", kWait);
  ASSERT_TRUE(video) << bob->transcript();
  int width = 0;
  int height = 0;
  double mean = 0;
  double spread = 0;
  ASSERT_EQ(std::sscanf(video->c_str(), "video: mic 1 %dx%d, mean %lf, spread %lf", &width, &height, &mean, &spread), 4)
      << *video;
  EXPECT_EQ(width, 352);
  EXPECT_EQ(height, 288);
  EXPECT_GT(spread, 40.0) << *video;
  const auto audio = bob->waitFor("audio: heard", kWait);
  ASSERT_TRUE(audio) << bob->transcript();
  double level = 0;
  double hz = 0;
  ASSERT_EQ(std::sscanf(audio->c_str(), "audio: heard, level %lf dBFS, pitch %lf Hz", &level, &hz), 2) << *audio;
  EXPECT_GT(level, -25.0) << *audio;
  EXPECT_NEAR(hz, 440.0, 20.0) << *audio;

  // Stopping frees the mic for everyone, and the sound stops.
  bob->mark();
  const std::size_t before = bob->lines().size();
  EXPECT_TRUE(ask(*alice, "stop", "mic: stopped"));
  EXPECT_TRUE(bob->waitUntil(
      [before](const std::vector<std::string>& lines) {
        return std::find(lines.begin() + static_cast<std::ptrdiff_t>(std::min(before, lines.size())), lines.end(),
                         "speakers:") != lines.end();
      },
      kWait))
      << bob->transcript();
  EXPECT_TRUE(expect(*bob, "audio: silent"));
}

// No sound server to record from (and a camera or not, as the machine has
// it): speaking with the devices says what is missing, as the room window
// does, and gives the mic back, since nobody could hear the user.
TEST_F(ConsoleRoadsTest, SpeakingWithoutAMicrophoneSaysWhatIsMissingAndGivesTheMicBack) {
  auto alice = memberInRoom("alice", kAlice, {{"PULSE_SERVER", "unix:" + (dir.path() / "no-sound-server").string()}});
  auto bob = memberInRoom("bob", kBob);
  ASSERT_TRUE(expect(*alice, "media server: joined"));
  bob->mark();
  EXPECT_TRUE(ask(*alice, "speak devices", "mic: speak on 1"));
  EXPECT_TRUE(expect(*alice, "，无法在麦上发言。"));
  EXPECT_TRUE(alice->find("speak: 没有找到可用的"));
  EXPECT_TRUE(expect(*alice, "mic: speaking stopped"));
  // The others saw the user on the mic, then the mic free.
  ASSERT_TRUE(expect(*bob, "speakers: mic 1 爱丽丝(5001)"));
  const std::size_t onMic = *bob->find("speakers: mic 1 爱丽丝(5001)");
  EXPECT_TRUE(bob->waitUntil(
      [onMic](const std::vector<std::string>& lines) {
        return std::find(lines.begin() + static_cast<std::ptrdiff_t>(onMic), lines.end(), "speakers:") != lines.end();
      },
      kWait))
      << bob->transcript();
}

// At a terminal, typed at as a person types: a line that arrives while the
// user types goes above the prompt and the typed text stays; a password is
// never shown, typed ahead or not; the terminal is put back at the end.
TEST_F(ConsoleRoadsTest, AtATerminalAnArrivingLineGoesAboveThePromptAndWhatIsTypedStaysWhilePasswordsStayUnseen) {
  ChildProcess& bob = *memberInRoom("bob", kBob);
  std::filesystem::create_directories(dir.path() / "alice");
  PtyConsole alice(QV_CONSOLE_BIN, endpoints, dir.path() / "alice");
  ASSERT_TRUE(alice.started());
  ASSERT_TRUE(alice.waitFor("ready"));
  ASSERT_TRUE(alice.waitForTypingRow(">"));

  // The password typed ahead, right behind the line that asks for it: it
  // is read as the password and never shown, and what is typed afterwards
  // shows again.
  alice.type("login alice\ralice-pw\r");
  ASSERT_TRUE(alice.waitFor("login: ok alice(5001)"));
  ASSERT_TRUE(alice.waitForTypingRow("alice(5001)>"));
  EXPECT_EQ(alice.screen().row(*alice.screen().rowWith("password for alice:")), "password for alice:");
  alice.type("enter 101\r");
  ASSERT_TRUE(alice.waitFor("room: entered 大厅(101)"));
  ASSERT_TRUE(alice.waitForTypingRow("@大厅(101)>"));
  EXPECT_TRUE(alice.screen().rowWith("alice(5001)> enter 101")) << alice.screen().text();
  EXPECT_FALSE(alice.screen().rowWith("alice-pw")) << alice.screen().text();

  // Half a line typed, then a line arrives: above the prompt, on a row of
  // its own, and the prompt and the typed half are drawn again below it.
  alice.type("say hel");
  ASSERT_TRUE(alice.waitForTypingRow("@大厅(101)> say hel"));
  bob.send("say 你好 alice");
  ASSERT_TRUE(alice.waitFor("public 鲍勃(5002): 你好 alice"));
  ASSERT_TRUE(alice.waitForTypingRow("@大厅(101)> say hel"));
  const std::size_t arrived = *alice.screen().rowWith("public 鲍勃(5002): 你好 alice");
  EXPECT_EQ(alice.screen().row(arrived), "public 鲍勃(5002): 你好 alice") << alice.screen().text();
  EXPECT_GT(alice.screen().cursorRow(), arrived);
  bob.mark();
  alice.type("lo\r");
  EXPECT_TRUE(bob.waitFor("public 爱丽丝(5001): hello", kWait)) << bob.transcript();

  // The history: the line before comes back with the up arrow; a line with
  // a password is never kept.
  ASSERT_TRUE(alice.waitForTypingRow("@大厅(101)>"));
  alice.type("\x1b[A");
  EXPECT_TRUE(alice.waitForTypingRow("@大厅(101)> say hello"));
  alice.type("\x1b[A\x1b[A");
  EXPECT_TRUE(alice.waitForTypingRow("@大厅(101)> login alice"));

  alice.type("\x15quit\r");
  EXPECT_EQ(alice.wait(), 0) << alice.screen().text();
  EXPECT_TRUE(alice.screen().rowWith("bye")) << alice.screen().text();
  // The terminal as it was: lines, echo and signals.
  const termios after = alice.settings();
  EXPECT_NE(after.c_lflag & ICANON, 0U);
  EXPECT_NE(after.c_lflag & ECHO, 0U);
  EXPECT_NE(after.c_lflag & ISIG, 0U);
}

// A console that dies while it reads a password unseen gives the terminal
// back with its echo, as it found it.
TEST_F(ConsoleRoadsTest, AFatalSignalDuringThePasswordPromptPutsTheTerminalBack) {
  std::filesystem::create_directories(dir.path() / "alice");
  PtyConsole alice(QV_CONSOLE_BIN, endpoints, dir.path() / "alice");
  ASSERT_TRUE(alice.started());
  ASSERT_TRUE(alice.waitForTypingRow(">"));
  alice.type("login alice\r");
  ASSERT_TRUE(alice.waitFor("password for alice:"));
  // The reading thread turns the echo off right after the question.
  const auto deadline = Clock::now() + kWait;
  while ((alice.settings().c_lflag & ECHO) != 0 && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(alice.settings().c_lflag & ECHO, 0U);
  ASSERT_GT(alice.pid(), 0);
  ASSERT_EQ(::kill(alice.pid(), SIGABRT), 0);
  EXPECT_EQ(alice.wait(), 128 + SIGABRT);
  const termios after = alice.settings();
  EXPECT_NE(after.c_lflag & ECHO, 0U);
  EXPECT_NE(after.c_lflag & ICANON, 0U);
}

class ConsoleDemoSpeakerTest : public ConsoleRoadsTest {
 protected:
  void SetUp() override { startService(true); }
};

TEST_F(ConsoleDemoSpeakerTest, AGuestInTheOpenRoomSeesAndHearsTheScriptedSpeakerOnMic1) {
  auto guest = console("guest");
  ASSERT_TRUE(ask(*guest, "guest", "login: ok"));
  ASSERT_TRUE(ask(*guest, "enter 101", "room: entered 大厅(101)"));
  EXPECT_TRUE(expect(*guest, "speakers: mic 1 演示歌手(5100)"));
  EXPECT_TRUE(expect(*guest, "video: mic 1 352x288"));
  EXPECT_TRUE(expect(*guest, "audio: heard"));
}

}  // namespace
}  // namespace qv::console::testing
