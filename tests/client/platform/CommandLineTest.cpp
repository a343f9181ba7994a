/*
 * Tests how CommandLine parses arguments and writes its help. A Description gives the program's
 * name, version and summary, its options (each with a value name and help text), its environment
 * variables and an optional paragraph on other options. parse takes argc and argv as main gets
 * them: it returns no status when the program should go on, 0 after help or version, 1 when that
 * output cannot be written and 2 on bad input. value and has then report what it took, and
 * helpText and versionText give the exact text.
 */
#include "client/platform/CommandLine.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "client/platform/LogFile.h"

namespace qv {
namespace {

// "endpoints" takes a FILE value while "verbose" takes none, shown by its empty value name; HOME
// is the one environment entry and the closing paragraph is empty.
CommandLine::Description probe() {
  return {"probe", "1.2.3", "A probe.", {{"endpoints", "FILE", "where"}, {"verbose", "", "loud"}}, {{"HOME", "home"}}, ""};
}

// argv as a program gets it.
std::optional<int> parse(CommandLine& line, std::vector<std::string> arguments) {
  // argv[0] is the program's name, so argc counts "probe" as well as the arguments, but not the
  // closing null.
  arguments.insert(arguments.begin(), "probe");
  std::vector<char*> argv;
  // The pointers point into the strings in arguments, which live until parse returns.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return line.parse(static_cast<int>(arguments.size()), argv.data());
}

TEST(CommandLineTest, TakesItsOptionsInEitherFormAndRefusesAnythingElseWithStatus2) {
  struct Case {
    std::vector<std::string> arguments;
    std::optional<int> status;
    std::optional<std::string> endpoints;
    bool verbose;
  };
  // A repeated option keeps its last value and "--endpoints=" sets an empty one. "--verb" is taken
  // as verbose, while single-dash forms other than -h and -V are refused. Help or version ends
  // parsing with 0 even when a bad option follows it.
  const Case cases[] = {
      {{}, std::nullopt, std::nullopt, false},
      {{"--endpoints", "a.txt", "--verbose"}, std::nullopt, "a.txt", true},
      {{"--endpoints=b.txt"}, std::nullopt, "b.txt", false},
      {{"--endpoints=", "--verbose"}, std::nullopt, "", true},
      {{"--endpoints", "a", "--endpoints", "b"}, std::nullopt, "b", false},
      {{"--endpoints"}, 2, std::nullopt, false},
      {{"--verbose=yes"}, 2, std::nullopt, false},
      {{"--loud"}, 2, std::nullopt, false},
      {{"-v"}, 2, std::nullopt, false},
      {{"-platform", "xcb"}, 2, std::nullopt, false},
      {{"stray"}, 2, std::nullopt, false},
      {{"--verb"}, std::nullopt, std::nullopt, true},
      {{"--", "stray"}, 2, std::nullopt, false},
      {{"--help=x"}, 2, std::nullopt, false},
      {{"--help", "--loud"}, 0, std::nullopt, false},
      {{"--verbose", "-V"}, 0, std::nullopt, true},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& argument : c.arguments) shown += argument + " ";
    SCOPED_TRACE(shown);
    // Each case gets a new CommandLine, so no value from an earlier case carries over.
    CommandLine line(probe());
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(parse(line, c.arguments), c.status);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(line.value("endpoints"), c.endpoints);
    EXPECT_EQ(line.has("verbose"), c.verbose);
    // Help and version on standard output; an error on standard error with
    // the way to the help.
    EXPECT_EQ(out.empty(), c.status != 0);
    EXPECT_EQ(err.find("Try 'probe --help' for more information.") != std::string::npos, c.status == 2) << err;
  }
}

// Help or version that cannot be written (a full disk; standard output
// closed when the program was started, whose main puts a stand-in there
// first) is said on standard error and ends with status 1.
TEST(CommandLineTest, HelpOrVersionThatCannotBeWrittenIsSaidAndEndsWithStatus1) {
  using ::testing::HasSubstr;
  struct Case {
    const char* output;
    const char* argument;
    int status;
    ::testing::Matcher<const std::string&> said;
  };
  // With no file, standard output stays closed and writing fails with a bad descriptor. /dev/full
  // fails for lack of space, and /dev/null takes everything, so it ends with 0 and nothing on
  // standard error.
  const Case cases[] = {
      {"/dev/full", "--version", 1, HasSubstr("probe: cannot write to standard output: No space left on device\n")},
      {"", "--help", 1, HasSubstr("probe: cannot write to standard output: Bad file descriptor\n")},
      {"/dev/null", "--help", 0, ::testing::IsEmpty()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(*c.output == '\0' ? "closed" : c.output);
    // The block runs in a child process, so closing standard output there leaves the test's own
    // untouched. open reuses the lowest free descriptor, 1, and value_or(99) gives a status that
    // no case expects.
    EXPECT_EXIT(
        {
          std::fflush(stdout);
          ::close(STDOUT_FILENO);
          if (*c.output != '\0') ::open(c.output, O_WRONLY);
          openClosedStandardStreams();
          CommandLine line(probe());
          std::exit(parse(line, {c.argument}).value_or(99));
        },
        ::testing::ExitedWithCode(c.status), c.said);
  }
}

TEST(CommandLineTest, HelpListsTheOptionsAndTheEnvironmentInColumns) {
  const CommandLine line(probe());
  EXPECT_EQ(line.versionText(), "probe 1.2.3\n");
  EXPECT_EQ(line.helpText(),
            "Usage: probe [OPTION]...\n"
            "A probe.\n"
            "\n"
            "Options:\n"
            "      --endpoints=FILE  where\n"
            "      --verbose         loud\n"
            "  -h, --help            show this help and exit\n"
            "  -V, --version         show the version and exit\n"
            "\n"
            "Environment:\n"
            "  HOME  home\n");
  // A paragraph on other options, after the table.
  CommandLine::Description description = probe();
  description.moreOptions = "Others too.";
  EXPECT_NE(CommandLine(description).helpText().find("show the version and exit\n\n  Others too.\n\nEnvironment:"),
            std::string::npos)
      << CommandLine(description).helpText();
  // A long text wraps under its column.
  description = probe();
  // With the text starting at column 17, the 60 a's stay on the first line and the 20 b's go to
  // the next, indented by 17 blanks.
  description.options = {{"x", "", std::string(60, 'a') + " " + std::string(20, 'b')}};
  const std::string help = CommandLine(description).helpText();
  // The column begins after the longest head, "  -V, --version", and two
  // blanks.
  const std::string column(17, ' ');
  EXPECT_NE(help.find("      --x" + column.substr(9) + std::string(60, 'a') + "\n" + column + std::string(20, 'b') + "\n"),
            std::string::npos)
      << help;
}

}  // namespace
}  // namespace qv
