#include "DesktopCommandLine.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qv::ui {
namespace {

CommandLine::Description probe() {
  CommandLine::Description description;
  description.program = "probe";
  description.version = "1.2.3";
  description.summary = "A probe.";
  description.options = {{"endpoints", "FILE", "where"}, {"verbose", "", "loud"}};
  description.moreOptions = "Qt's too.";
  return description;
}

struct Parsed {
  std::optional<int> status;
  std::string out;
  std::string err;
};

Parsed parse(DesktopCommandLine& line, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "probe");
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  Parsed parsed;
  parsed.status = line.parse(static_cast<int>(arguments.size()), argv.data());
  parsed.out = ::testing::internal::GetCapturedStdout();
  parsed.err = ::testing::internal::GetCapturedStderr();
  return parsed;
}

std::vector<std::string> qtArgv(DesktopCommandLine& line) {
  return std::vector<std::string>(line.qtArgv(), line.qtArgv() + line.qtArgc());
}

// Qt's options go to Qt in the form it reads, whichever form they were
// given in; the program's own are read beside them; the web engine's part
// goes on as it is, unread.
TEST(DesktopCommandLineTest, QtsOptionsArePassedOnAndOursRead) {
  DesktopCommandLine line(probe());
  const Parsed parsed = parse(line, {"-platform", "xcb", "--verbose", "-display", ":1", "--style=fusion", "-reverse",
                                     "--endpoints", "e.txt", "--webEngineArgs", "--remote-debugging-port=9", "x"});
  ASSERT_EQ(parsed.status, std::nullopt) << parsed.err;
  EXPECT_TRUE(line.has("verbose"));
  EXPECT_EQ(line.value("endpoints"), "e.txt");
  EXPECT_EQ(line.qtOptions(), (std::vector<std::string>{"-platform", "xcb", "-reverse", "-style", "fusion",
                                                        "-display", ":1"}));
  EXPECT_EQ(qtArgv(line), (std::vector<std::string>{"probe", "-platform", "xcb", "-reverse", "-style", "fusion",
                                                    "-display", ":1", "--webEngineArgs",
                                                    "--remote-debugging-port=9", "x"}));
  EXPECT_EQ(line.qtArgv()[line.qtArgc()], nullptr);
}

// Arguments are bytes, not text: a file name in GB18030 ("端点.txt") is
// opened, a title passed to Qt and a stray word refused as given, whatever
// the locale.
TEST(DesktopCommandLineTest, ValuesAndRefusedWordsKeepTheirBytes) {
  const std::string gb18030 = "/tmp/\xb6\xcb\xb5\xe3.txt";
  DesktopCommandLine line(probe());
  const Parsed parsed = parse(line, {"--endpoints=" + gb18030, "-title", "\xb1\xea\xcc\xe2"});
  ASSERT_EQ(parsed.status, std::nullopt) << parsed.err;
  EXPECT_EQ(line.value("endpoints"), gb18030);
  EXPECT_EQ(line.qtOptions(), (std::vector<std::string>{"-title", "\xb1\xea\xcc\xe2"}));

  DesktopCommandLine refusing(probe());
  EXPECT_EQ(parse(refusing, {"--verbose", gb18030}).err, "probe: unexpected argument '" + gb18030 +
                                                            "'\nTry 'probe --help' for more information.\n");
}

// Help and version need no display, whatever else is given; anything of
// ours that is not known is refused as the console refuses it.
TEST(DesktopCommandLineTest, AnswersHelpAndVersionAndRefusesWhatItDoesNotKnowWithStatus2) {
  struct Case {
    std::vector<std::string> arguments;
    std::optional<int> status;
    std::string said;
  };
  const Case cases[] = {
      {{"-platform", "offscreen", "--version"}, 0, "probe 1.2.3\n"},
      {{"-V"}, 0, "probe 1.2.3\n"},
      {{"--loud", "-h"}, 0, "Qt's too."},
      {{"-platform", "offscreen", "--loud"}, 2, "probe: unknown option '--loud'\nTry 'probe --help'"},
      {{"-loud"}, 2, "probe: unknown option '-loud'"},
      {{"stray"}, 2, "probe: unexpected argument 'stray'"},
      {{"--endpoints"}, 2, "probe: missing value after '--endpoints'"},
      {{"-platform"}, 2, "probe: missing value after '-platform'"},
      {{"--verbose=yes"}, 2, "probe: unexpected value after '--verbose'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    DesktopCommandLine line(probe());
    const Parsed parsed = parse(line, c.arguments);
    EXPECT_EQ(parsed.status, c.status);
    EXPECT_NE((c.status == 0 ? parsed.out : parsed.err).find(c.said), std::string::npos) << parsed.out << parsed.err;
  }
}

}  // namespace
}  // namespace qv::ui
