// What the console makes of peer text before it reaches the terminal.
#include <gtest/gtest.h>

#include <string>

#include "client/console/ConsoleText.h"
#include "client/model/QVFaceTable.h"

namespace qv::console {
namespace {

// One call of printable(): the text in, the text expected out, and `what`, which the loop prints
// beside a failed comparison so the failing case can be told apart.
struct PrintableCase {
  const char* what;
  std::string in;
  std::string out;
};

TEST(ConsoleTextTest, PeerTextCannotMoveTheCursorForgeLinesOrReorderWhatFollows) {
  const PrintableCase cases[] = {
      {"plain and wide text pass", "hi 你好 🙂", "hi 你好 🙂"},
      {"a new line cannot forge a line", "a\nb\r", "a\\u{000A}b\\u{000D}"},
      {"an escape sequence is shown, not run", "\x1b[2Jx", "\\u{001B}[2Jx"},
      {"DEL", "a\x7f", "a\\u{007F}"},
      {"C1: the single-byte CSI", "\xc2\x9b" "31m", "\\u{009B}31m"},
      {"C1 edges", "\xc2\x80\xc2\x9f\xc2\xa0", "\\u{0080}\\u{009F}\xc2\xa0"},
      {"right-to-left override", "abc\xe2\x80\xae" "fdp.exe", "abc\\u{202E}fdp.exe"},
      {"embeddings and overrides", "\xe2\x80\xaa\xe2\x80\xad", "\\u{202A}\\u{202D}"},
      {"isolates", "\xe2\x81\xa6x\xe2\x81\xa9", "\\u{2066}x\\u{2069}"},
      {"line and paragraph separators", "a\xe2\x80\xa8" "b\xe2\x80\xa9", "a\\u{2028}b\\u{2029}"},
      {"left-to-right, right-to-left and Arabic letter marks", "\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c",
       "\\u{200E}\\u{200F}\\u{061C}"},
      {"neighbours of the controls pass: joiners, dashes, spaces, Arabic punctuation",
       "\xe2\x80\x8d\xe2\x80\x90\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xd8\x9b\xd8\x9d",
       "\xe2\x80\x8d\xe2\x80\x90\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xd8\x9b\xd8\x9d"},
      {"a stray continuation byte", "a\x80z", "a\xef\xbf\xbdz"},
      {"an overlong C1 in disguise", "\xe0\x82\x9b", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"a sequence cut off at the end", "ok\xe4\xbd", "ok\xef\xbf\xbd\xef\xbf\xbd"},
      {"a surrogate", "\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
  };
  // EXPECT rather than ASSERT, so every case is tried and reported even after one fails.
  for (const auto& c : cases) EXPECT_EQ(printable(c.in), c.out) << c.what;
}

// Each \x02 placeholder in the text is replaced, in order, by the bracketed name of the picture
// that the control string lists for it.
TEST(ConsoleTextTest, FacesReadAsTheirNamesInTheControlStringsOrder) {
  // The table gives names with a leading slash, which the output drops: "/smile" becomes
  // "[smile]".
  const QVFaceTable faces({{"0", "/smile"}, {"14", "/rose"}});
  // The first placeholder takes 0.gif and the second takes 14.gif, so the output is [smile] and
  // then [rose], in the order the pictures are listed.
  EXPECT_EQ(withFaceNames("\x02 hi\x02", std::string("6:,B,0,0|0:0.gif;4:14.gif"), &faces), "[smile] hi[rose]");
  // A picture the table lacks, a placeholder without a run, no table.
  EXPECT_EQ(withFaceNames("\x02\x02", std::string("2:,B,0,0|0:99.gif"), &faces), "[?][?]");
  // Without a control string, and below without a table, every placeholder still reads [?] rather
  // than vanishing.
  EXPECT_EQ(withFaceNames("a\x02", std::nullopt, &faces), "a[?]");
  EXPECT_EQ(withFaceNames("\x02", std::string("1:,B,0,0|0:0.gif"), nullptr), "[?]");
  // Text with no placeholder comes back unchanged even when there is no control string.
  EXPECT_EQ(withFaceNames("no faces", std::nullopt, &faces), "no faces");
}

TEST(ConsoleTextTest, NamesStandBesideIdsAndCodesBesideTheirTips) {
  EXPECT_EQ(nameWithId("小美", 5101), "小美(5101)");
  EXPECT_EQ(nameWithId("", 5101), "5101");
  EXPECT_EQ(nameWithId("5101", 5101), "5101");
  EXPECT_EQ(nameWithId("a\x1b[2J", 7), "a\\u{001B}[2J(7)");
  EXPECT_EQ(chatAnswerText(1003), "您目前还是游客，请登录后重试！ (1003)");
  EXPECT_EQ(micApplyText(1003), "您目前的身份是游客，注册后再次尝试 (1003)");
  EXPECT_EQ(giftResultText(15), "您的余额不足,请您充值后再操作！ (15)");
  EXPECT_EQ(queuedChatText(12345), "failed (12345)");
  // Done is said without a code: only a refusal's means something.
  EXPECT_EQ(loginAnswerText(101), "sent");
  EXPECT_EQ(queuedChatText(-1), "sent");
  EXPECT_EQ(micApplyText(-1), "requested");
  EXPECT_EQ(flowerText(1), "sent");
  EXPECT_EQ(giftSendText(1), "sent");
  EXPECT_EQ(giftResultText(1), "given");
  // For micResultText, 0 is a refusal and keeps its code, unlike the success values above.
  EXPECT_EQ(micResultText(0), "排麦失败 (0)");
  // Empty when both devices are present, and one sentence naming the missing device otherwise.
  EXPECT_EQ(missingDevicesText(true, true), "");
  EXPECT_EQ(missingDevicesText(false, true), "没有找到可用的摄像头，您在麦上只有声音。");
  EXPECT_EQ(missingDevicesText(true, false), "没有找到可用的麦克风，无法在麦上发言。");
}

}  // namespace
}  // namespace qv::console
