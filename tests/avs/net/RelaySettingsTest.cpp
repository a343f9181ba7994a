// The settings file readers and writer, over files in a scratch folder.
#include "avs/net/RelaySettings.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "testbed/AvsFakes.h"

namespace {

namespace fs = std::filesystem;

// Fixture that gives each test its own new folder under /tmp and a settings file path inside it;
// the destructor deletes the folder with everything in it, so no file carries over from one test
// to the next.
class RelaySettingsTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the six X characters of the writable array in place and creates the folder;
  // the settings file itself is not created, so a test starts with no file until it calls Write.
  RelaySettingsTest() {
    char folder[] = "/tmp/relay-settings-XXXXXX";
    mFolder = ::mkdtemp(folder);
    mstrPath = (mFolder / "ZellSocket.ini").string();
  }
  ~RelaySettingsTest() override { fs::remove_all(mFolder); }

  // Binary mode keeps "\r\n" and a missing last line feed exactly as the case gives them; the
  // temporary stream is flushed and closed at the end of the statement, before any reader opens
  // the file.
  void Write(const std::string& astrText) { std::ofstream(mstrPath, std::ios::binary) << astrText; }
  // Returns the file byte for byte, or an empty string when it does not exist, so the writer's
  // results can be compared as exact text.
  std::string Text() {
    std::ifstream file(mstrPath, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  // Runs the string reader on an aiSize-byte buffer prefilled with 0x7F, so a result without a
  // terminator or with a wrong count shows up; the returned text stops at the first NUL.
  std::string ReadString(const char* apSection, const char* apKey, const char* apDefault,
                         int aiSize = 64) {
    std::string buffer(static_cast<std::size_t>(aiSize), '\x7F');
    const int length = avs::ReadProfileString(apSection, apKey, apDefault, buffer.data(), aiSize,
                                              mstrPath.c_str());
    // The returned count must equal the length up to the terminator the reader wrote, e.g. 3 when
    // "abcdefgh" is read into 4 bytes.
    EXPECT_EQ(static_cast<std::size_t>(length), std::strlen(buffer.c_str()));
    return buffer.c_str();
  }

  fs::path mFolder;
  std::string mstrPath;
};

// Section and key match without regard to case or surrounding blanks, a matching pair of quotes is
// stripped while mixed quotes stay, the value runs from the first '=', ';' lines are skipped even
// when indented, the first of two equal keys wins, and the search ends at the next section; a key
// line without '=', a section named "Servers" and a key before any section all give the default.
TEST_F(RelaySettingsTest, StringReaderFindsKeysWithoutRegardToCaseOrBlanks) {
  struct {
    const char* mpFile;
    const char* mpExpected;
  } const cases[] = {
      {"[Server]\nIP=10.0.0.1\nPort=80\n", "10.0.0.1"},
      {"[server]\n  ip  =  10.0.0.2  \n", "10.0.0.2"},
      {"[Server]\r\nIP=crlf.example\r\n", "crlf.example"},
      {"[Server]\nIP = \"quoted.example\"\n", "quoted.example"},
      {"[Server]\nIP='single.example'\n", "single.example"},
      {"[Server]\nIP=\"mixed.example'\n", "\"mixed.example'"},
      {"[Server]\nIP=a=b\n", "a=b"},
      {"; a comment\n[Server]\n; IP=commented.example\n   ;IP=also.example\nIP=real.example\n",
       "real.example"},
      {"[Other]\nIP=other.example\n[Server]\nPort=80\nIP=late.example\n", "late.example"},
      {"[Server]\nIP=first.example\nIP=second.example\n", "first.example"},
      // Not found: the default comes back.
      {"[Server]\nPort=80\n[Next]\nIP=next.example\n", "default.example"},
      {"[Server]\nIP\nIP=after.example\n", "default.example"},
      {"[Servers]\nIP=plural.example\n", "default.example"},
      {"IP=nosection.example\n", "default.example"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mpFile);
    Write(c.mpFile);
    EXPECT_EQ(ReadString("Server", "IP", "default.example"), c.mpExpected);
  }
}

TEST_F(RelaySettingsTest, StringReaderDefaultsCutsAndLists) {
  // With no file at all, the default is itself trimmed and unquoted, and a null default gives an
  // empty string.
  fs::remove(mstrPath);
  EXPECT_EQ(ReadString("Server", "IP", "  'spaced.example'  "), "spaced.example");
  EXPECT_EQ(ReadString("Server", "IP", nullptr), "");
  char buffer[4] = {'x', 'x', 'x', 'x'};
  // A null buffer, a null path and a size of 0 each give 0.
  EXPECT_EQ(avs::ReadProfileString("Server", "IP", "d", nullptr, 4, mstrPath.c_str()), 0);
  EXPECT_EQ(avs::ReadProfileString("Server", "IP", "d", buffer, 4, nullptr), 0);
  EXPECT_EQ(avs::ReadProfileString("Server", "IP", "d", buffer, 0, mstrPath.c_str()), 0);
  EXPECT_EQ(buffer[0], 'x') << "a size of 0 writes nothing";

  Write("[Server]\nIP=abcdefgh\n");
  // A size of 4 leaves room for three characters and the terminator, so the value is cut to "abc"
  // and the count is 3.
  EXPECT_EQ(ReadString("Server", "IP", nullptr, 4), "abc");

  // Section A holds k1, a ';' line, a blank line and k2 without '='; the key list takes k2 though
  // a value lookup would pass over it, and leaves out the ';' line.
  Write("[A]\nk1=1\n; c=3\n\nk2\n[b]\nk3=3\n");
  // A null key lists key names and a null section lists section names, each followed by a NUL with
  // one more NUL at the end; the result counts the bytes before the last name's NUL, 5 for
  // "k1\0k2". With size 5, k1 and its NUL take 3 bytes and k2 would need 3 more with the closing
  // NUL, so only k1 is listed; with size 3 even k1 is cut to "k".
  struct {
    const char* mpSection;
    int miSize;
    std::string mExpected;
    int miResult;
  } const lists[] = {
      {"A", 64, std::string("k1\0k2\0\0", 7), 5},
      {nullptr, 64, std::string("A\0b\0\0", 5), 3},
      {"A", 5, std::string("k1\0\0", 4), 2},  // the second key does not fit at all
      {"A", 4, std::string("k1\0\0", 4), 2},
      {"A", 3, std::string("k\0\0", 3), 1},     // cut
      {"missing", 8, std::string("\0\0", 2), 0},
  };
  for (const auto& c : lists) {
    SCOPED_TRACE(c.miSize);
    // Only the expected prefix is compared; bytes after the closing NUL are not checked.
    std::string out(static_cast<std::size_t>(c.miSize), '\x7F');
    EXPECT_EQ(avs::ReadProfileString(c.mpSection, nullptr, nullptr, out.data(), c.miSize,
                                     mstrPath.c_str()),
              c.miResult);
    EXPECT_EQ(out.substr(0, c.mExpected.size()), c.mExpected);
  }
}

// The integer reader wants the key spelled exactly, no blank before '=' and the section name in
// its case, unlike the string reader. The value is read in C notation, so 0x1BB is 443 and the
// leading 0 makes 017 octal, 15. A doubled '=' still gives 80, text after "]" is ignored,
// "Portable" is not "Port", and an empty or non-numeric value gives the default.
TEST_F(RelaySettingsTest, IntegerReaderIsExactAboutKeysAndReadsEveryNotation) {
  struct {
    const char* mpFile;
    std::int32_t miExpected;
  } const cases[] = {
      {"[Server]\nPort=8080\n", 8080},
      {"[Server]\nPort=0x1BB\n", 443},
      {"[Server]\nPort=017\n", 15},
      {"[Server]\nPort=0\n", 0},
      {"[Server]\nPort==80\n", 80},
      {"[Server]\r\nPort=443\r\n", 443},
      {"[Server]\nPort=abc\n", -1},
      {"[Server]\nPort=\n", -1},
      {"[Server]\nport = 443\n", -1},  // found by the string reader, not this one
      {"[Server]\nPort =443\n", -1},
      {"[server]\nPort=443\n", -1},
      {"[Server]\n[Next]\nPort=443\n", -1},
      {"[Server] trailing text\nPort=443\n", 443},
      {"[Other]\nPort=1\n[Server]\nPortable=2\nPort=3\n", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mpFile);
    Write(c.mpFile);
    EXPECT_EQ(avs::ReadProfileInt("Server", "Port", -1, mstrPath.c_str()), c.miExpected);
  }
  // The line the integer reader rejects is found by the string reader.
  Write("[Server]\nport = 443\n");
  EXPECT_EQ(ReadString("Server", "Port", nullptr), "443");
  fs::remove(mstrPath);
  EXPECT_EQ(avs::ReadProfileInt("Server", "Port", 80, mstrPath.c_str()), 80);
}

// The steps share one file and run in order, each starting from the text the one before left. A
// case-insensitive match replaces the line with the caller's key spelling ("ip") but keeps the
// header's ("Server"); a new key goes at the end of its section, before the next header; a null
// value removes one entry and a null key removes the section with its entries, until the text is
// empty.
TEST_F(RelaySettingsTest, WriterCreatesReplacesAddsAndRemoves) {
  struct {
    const char* mpStep;
    const char* mpSection;
    const char* mpKey;
    const char* mpValue;
    int miResult;
    const char* mpAfter;
  } const steps[] = {
      {"creates the file", "Server", "IP", "1.2.3.4", 1, "[Server]\nIP=1.2.3.4\n"},
      {"replaces the entry", "server", "ip", "5.6.7.8", 1, "[Server]\nip=5.6.7.8\n"},
      {"adds an entry", "Server", "Port", "443", 1, "[Server]\nip=5.6.7.8\nPort=443\n"},
      {"adds a section", "Other", "Key", "v", 1, "[Server]\nip=5.6.7.8\nPort=443\n[Other]\nKey=v\n"},
      {"adds at the section's end", "Server", "Extra", "x", 1,
       "[Server]\nip=5.6.7.8\nPort=443\nExtra=x\n[Other]\nKey=v\n"},
      {"removes an entry", "Server", "Port", nullptr, 1,
       "[Server]\nip=5.6.7.8\nExtra=x\n[Other]\nKey=v\n"},
      {"removes a section", "Server", nullptr, nullptr, 1, "[Other]\nKey=v\n"},
      {"removes the last section", "Other", nullptr, nullptr, 1, ""},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.mpStep);
    EXPECT_EQ(avs::WriteProfileString(step.mpSection, step.mpKey, step.mpValue, mstrPath.c_str()),
              step.miResult);
    EXPECT_EQ(Text(), step.mpAfter);
  }
}

// Kept lines lose their outer blanks but keep those around '=', and "[broken" stays as it is
// without starting a section, so "Port=80" under it still belongs to Server and is replaced where
// it stands rather than appended.
TEST_F(RelaySettingsTest, WriterKeepsTheOtherLinesAndRefusesWhatItCannotDo) {
  Write("  ; note  \n[Server]\n  IP = 1.1.1.1  \n[broken\n  Port=80\n[Tail]\nk=v\n");
  EXPECT_EQ(avs::WriteProfileString("Server", "Port", "443", mstrPath.c_str()), 1);
  EXPECT_EQ(Text(), "; note\n[Server]\nIP = 1.1.1.1\n[broken\nPort=443\n[Tail]\nk=v\n");
  // Only the settings file may be in the folder after the write.
  for (const auto& entry : fs::directory_iterator(mFolder)) {
    EXPECT_EQ(entry.path().filename(), "ZellSocket.ini") << "no temporary file is left behind";
  }

  // A null section, a null path or a folder that does not exist gives 0, and removing a key from a
  // file that does not exist gives 0 without creating the file.
  EXPECT_EQ(avs::WriteProfileString(nullptr, "k", "v", mstrPath.c_str()), 0);
  EXPECT_EQ(avs::WriteProfileString("S", "k", "v", nullptr), 0);
  const std::string elsewhere = (mFolder / "missing" / "ZellSocket.ini").string();
  EXPECT_EQ(avs::WriteProfileString("S", "k", "v", elsewhere.c_str()), 0);
  EXPECT_EQ(avs::WriteProfileString("S", "k", nullptr, (mFolder / "new.ini").c_str()), 0);
  EXPECT_FALSE(fs::exists(mFolder / "new.ini")) << "removing from a missing file creates none";
}

TEST_F(RelaySettingsTest, LooseReaderSearchesToTheEndOfTheFile) {
  testbed::RecordingLogSink log;
  Write("[Server]\r\n#IP=hash\r\n//IP=slashes\r\n[Next]\r\nmyIP=9.9.9.9\r\nPort=443x\r\nlast=7");
  EXPECT_EQ(avs::ReadProfileValue("Server", "IP", mstrPath.c_str(), log), "9.9.9.9");
  EXPECT_EQ(avs::ReadProfileValueInt("Server", "Port", mstrPath.c_str(), log), 443);
  EXPECT_EQ(avs::ReadProfileValueInt("Server", "last", mstrPath.c_str(), log), 7)
      << "a last line without a line feed counts";
  EXPECT_EQ(avs::ReadProfileValue("Missing", "IP", mstrPath.c_str(), log), "");
  EXPECT_EQ(log.Lines().size(), 0u);
  fs::remove(mstrPath);
  EXPECT_EQ(avs::ReadProfileValueInt("Server", "Port", mstrPath.c_str(), log), 0);
  EXPECT_EQ(log.CountContaining("have   no   such   file "), 1u);
}

// ReadRelayServer takes the host and port from the file and falls back to the default host and the
// port passed in, 8000 here. A port outside 1..65535, an empty host or a host holding a blank, a
// colon or a carriage return makes it return nothing and log one matching line.
TEST_F(RelaySettingsTest, RelayServerComesFromTheFileOrTheDefaults) {
  testbed::RecordingLogSink log;
  avs::SEnv env;
  env.mpLog = &log;
  env.mstrRelaySettingsFile = mstrPath;
  struct {
    const char* mpFile;
    std::optional<std::string> mHost;
    std::uint16_t musPort;
    const char* mpLine;
  } const cases[] = {
      {nullptr, avs::kDefaultRelayHost, 8000, nullptr},
      {"[Server]\nIP=127.0.0.9\n", "127.0.0.9", 8000, nullptr},
      {"[Server]\nPort=0x1BB\n", avs::kDefaultRelayHost, 443, nullptr},
      {"[Server]\nIP=relay-1.example\nPort=65535\n", "relay-1.example", 65535, nullptr},
      {"[Server]\nPort=65536\n", std::nullopt, 0, "relay port 65536 is outside 1..65535"},
      {"[Server]\nPort=0\n", std::nullopt, 0, "relay port 0 is outside"},
      {"[Server]\nIP=\"\"\n", std::nullopt, 0, "must have 1 to 63 characters"},
      {"[Server]\nIP=relay.example:80 HTTP/1.1\n", std::nullopt, 0, "holds a character other"},
      {"[Server]\nIP=a\rb\n", std::nullopt, 0, "holds a character other"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mpFile != nullptr ? c.mpFile : "no file");
    if (c.mpFile != nullptr) {
      Write(c.mpFile);
    } else {
      fs::remove(mstrPath);
    }
    // Clearing the log makes the count of one belong to this case alone.
    log.Clear();
    const std::optional<avs::SRelayServer> relay = avs::ReadRelayServer(env, 8000);
    ASSERT_EQ(relay.has_value(), c.mHost.has_value());
    if (relay) {
      EXPECT_EQ(relay->mstrHost, *c.mHost);
      EXPECT_EQ(relay->musPort, c.musPort);
    } else {
      EXPECT_EQ(log.CountContaining(c.mpLine), 1u);
    }
  }
  // 63 characters is the longest host accepted, and 64 is refused outright rather than cut to 63.
  Write(std::string("[Server]\nIP=").append(63, 'h').append("\n"));
  EXPECT_TRUE(avs::ReadRelayServer(env, 80).has_value());
  Write(std::string("[Server]\nIP=").append(64, 'h').append("\n"));
  EXPECT_FALSE(avs::ReadRelayServer(env, 80).has_value()) << "a longer host is refused, not cut";
}

// XDG_CONFIG_HOME is used only when it is absolute; a relative one is ignored in favour of
// HOME/.config, and with neither variable the path is empty. The caller's values are saved first
// and put back at the end.
TEST_F(RelaySettingsTest, TheUsersFileLivesInTheConfigurationFolder) {
  const auto keep = [](const char* apName) -> std::optional<std::string> {
    const char* value = std::getenv(apName);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
  };
  const std::optional<std::string> config = keep("XDG_CONFIG_HOME");
  const std::optional<std::string> home = keep("HOME");
  struct {
    const char* mpConfig;
    const char* mpHome;
    const char* mpExpected;
  } const cases[] = {
      {"/cfg", "/home/u", "/cfg/quaver/ZellSocket.ini"},
      {nullptr, "/home/u", "/home/u/.config/quaver/ZellSocket.ini"},
      {"relative", "/home/u", "/home/u/.config/quaver/ZellSocket.ini"},
      {nullptr, nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mpExpected);
    // setenv with 1 overwrites any value; unsetenv makes getenv return null.
    c.mpConfig != nullptr ? ::setenv("XDG_CONFIG_HOME", c.mpConfig, 1) : ::unsetenv("XDG_CONFIG_HOME");
    c.mpHome != nullptr ? ::setenv("HOME", c.mpHome, 1) : ::unsetenv("HOME");
    EXPECT_EQ(avs::RelaySettingsFile(), c.mpExpected);
  }
  config ? ::setenv("XDG_CONFIG_HOME", config->c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME");
  home ? ::setenv("HOME", home->c_str(), 1) : ::unsetenv("HOME");
}

}  // namespace
