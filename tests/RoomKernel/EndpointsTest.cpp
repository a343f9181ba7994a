/*
 * Exercises CEndpoints, which reads a line-based "key = value" text into overrides and answers
 * lookups with a caller's default when a key is absent. Parse takes the text, a source name and a
 * callback that receives each report line. ReadFile opens a path first and reports when it cannot
 * read one. The Parsed helper gathers those reports so each test can check both the values kept
 * and what was said about the lines that were left out.
 */
#include "RoomKernel/base/Endpoints.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Parses `aText` as the file "test.conf" and keeps what it reports.
struct Parsed {
  explicit Parsed(std::string_view aText)
      : mEndpoints(CEndpoints::Parse(
            aText, "test.conf", [this](std::string_view aLine) { mReports.emplace_back(aLine); })) {
  }
  // Must stay declared before mEndpoints: members are built in declaration order, and the callback
  // pushes into this vector while mEndpoints is still being parsed.
  std::vector<std::string> mReports;
  CEndpoints mEndpoints;
};

TEST(EndpointsTest, WithoutAFileEveryKeyAnswersWithItsDefault) {
  // A default-built object has no source and no overrides, so Find comes back empty and Get and
  // GetPort return the default they are handed.
  const CEndpoints none;
  EXPECT_FALSE(none.HasOverrides());
  EXPECT_EQ(none.Source(), "");
  EXPECT_FALSE(none.Find(endpoints::kPushHost));
  EXPECT_EQ(none.Get(endpoints::kPushHost, "push.example"), "push.example");
  EXPECT_EQ(none.GetPort(endpoints::kPushPort, 5000), 5000);

  // Blank lines, whitespace-only lines and whole-line comments give neither overrides nor reports.
  const Parsed empty("\n# only a comment\n   \n");
  EXPECT_FALSE(empty.mEndpoints.HasOverrides());
  EXPECT_TRUE(empty.mReports.empty());
}

TEST(EndpointsTest, ReadsKeysValuesAndCommentsAndKeepsUnknownKeys) {
  // Covers CRLF endings, leading blanks, tabs around '=', a comment after a blank, a '#' with no
  // blank before it, and a last line with no line end.
  const Parsed parsed(
      "# the local testbed\r\n"
      "account.primary = 127.0.0.1\r\n"
      "  account.port=40001   # after a blank: a comment\n"
      "\tpush.host\t=\tlocalhost\n"
      "push.port = 5000\n"
      "web.list = http://127.0.0.1:8080/list#top\n"
      "media_engine-relay.v2 = x");  // no line end after the last line
  // The streamed message is only built when the check fails, and only then is mReports non-empty,
  // so indexing [0] is in range.
  EXPECT_TRUE(parsed.mReports.empty()) << parsed.mReports[0];
  const CEndpoints& e = parsed.mEndpoints;
  EXPECT_TRUE(e.HasOverrides());
  EXPECT_EQ(e.Source(), "test.conf");
  EXPECT_EQ(e.Get(endpoints::kAccountPrimary, "-"), "127.0.0.1");
  EXPECT_EQ(e.GetPort(endpoints::kAccountPort, 8007), 40001);
  EXPECT_EQ(e.Get(endpoints::kPushHost, "-"), "localhost");
  EXPECT_EQ(e.GetPort(endpoints::kPushPort, 1), 5000);
  // The '#' here has no blank before it, so it stays part of the value rather than starting a
  // comment.
  EXPECT_EQ(e.Find("web.list"), "http://127.0.0.1:8080/list#top");
  // Keys may hold '_', '-', '.' and digits, and a key with no named constant is still kept and can
  // be found.
  EXPECT_EQ(e.Find("media_engine-relay.v2"), "x");
  EXPECT_EQ(e.Get(endpoints::kAccountFirstAlternate, "default"), "default");
}

// Each malformed line is reported with its number and left out; the lines
// around it still count.
TEST(EndpointsTest, MalformedLinesAreReportedWithTheirNumberAndIgnored) {
  // Each bad line is paired with a piece of text its report must contain. The port cases show that
  // accepted ports run from 1 to 65535, and that a twenty-digit number is refused rather than
  // wrapped.
  const struct {
    const char* mpLine;
    const char* mpWhy;
  } kCases[] = {
      {"push.host 127.0.0.1", "no '='"},
      {"= 127.0.0.1", "no key"},
      {"push host = 127.0.0.1", "holds other characters"},
      {"push.höst = 127.0.0.1", "holds other characters"},
      {"push.host =", "no value for push.host"},
      {"push.host = # a comment only", "no value for push.host"},
      {"push.host = 127.0.0.1 5000", "more than one word"},
      {"push.host = 127.0.0.1\x01", "control character"},
      {"push.port = 0", "no port"},
      {"push.port = 65536", "no port"},
      {"push.port = 50a", "no port"},
      {"push.port = -1", "no port"},
      {"web.port = 99999999999999999999", "no port"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.mpLine);
    const Parsed parsed(std::string("account.primary = 127.0.0.2\n\n") + c.mpLine +
                        "\naccount.port = 40002\n");
    ASSERT_EQ(parsed.mReports.size(), 1u);
    const std::string& report = parsed.mReports[0];
    // rfind with a start position of 0 can only match at the front, so a result of 0 means the
    // report starts with this prefix.
    EXPECT_EQ(report.rfind("endpoints: test.conf:3: ", 0), 0u) << report;
    EXPECT_NE(report.find(c.mpWhy), std::string::npos) << report;
    EXPECT_NE(report.find("line ignored"), std::string::npos) << report;
    EXPECT_FALSE(parsed.mEndpoints.Find(endpoints::kPushHost));
    EXPECT_FALSE(parsed.mEndpoints.Find(endpoints::kPushPort));
    EXPECT_EQ(parsed.mEndpoints.Get(endpoints::kAccountPrimary, "-"), "127.0.0.2");
    EXPECT_EQ(parsed.mEndpoints.GetPort(endpoints::kAccountPort, 1), 40002);
  }
}

TEST(EndpointsTest, AKeyGivenTwiceTakesTheLaterValueAndSaysSo) {
  const Parsed parsed("push.host = 127.0.0.1\npush.host = 127.0.0.9\n");
  EXPECT_EQ(parsed.mEndpoints.Find(endpoints::kPushHost), "127.0.0.9");
  ASSERT_EQ(parsed.mReports.size(), 1u);
  EXPECT_EQ(parsed.mReports[0],
            "endpoints: test.conf:2: push.host was given on line 1 already; this line counts");
}

TEST(EndpointsTest, ReadsAFileAndRefusesWhatIsNoEndpointsFile) {
  char path[] = "/tmp/endpoints-test-XXXXXX";
  // mkstemp replaces the trailing XXXXXX in path with a unique name and creates the file, so path
  // then holds the real file name.
  const int fd = mkstemp(path);
  ASSERT_NE(fd, -1);
  const std::string text = "push.host = 127.0.0.5\npush.port = 7000\n";
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);

  std::vector<std::string> reports;
  const auto keep = [&](std::string_view aLine) { reports.emplace_back(aLine); };
  const std::optional<CEndpoints> read = CEndpoints::ReadFile(path, keep);
  ASSERT_TRUE(read);
  // For a file, the source is the path that was passed in.
  EXPECT_EQ(read->Source(), path);
  EXPECT_EQ(read->Get(endpoints::kPushHost, "-"), "127.0.0.5");
  EXPECT_EQ(read->GetPort(endpoints::kPushPort, 1), 7000);
  EXPECT_TRUE(reports.empty());
  std::remove(path);

  // After the file is removed, ReadFile gives no value, and its report ends with the system's
  // error text.
  EXPECT_FALSE(CEndpoints::ReadFile(path, keep)) << "removed";
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0],
            std::string("endpoints: cannot read ") + path + ": No such file or directory");
  // A device that never ends is not read for ever.
  EXPECT_FALSE(CEndpoints::ReadFile("/dev/zero", keep));
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_NE(reports[1].find("longer than 65536 bytes"), std::string::npos) << reports[1];
}

}  // namespace
