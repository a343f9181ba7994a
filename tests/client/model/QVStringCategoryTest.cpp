/*
 * Checks QVStringCategory's string helpers against fixed inputs and expected outputs, one group
 * per test, and ends with checks on QVDateCategory's day comparison and date strings. The
 * table-driven tests loop over their cases under SCOPED_TRACE, so a failure names the input that
 * caused it. The face test builds a small QVFaceTable, and the order of its entries decides the
 * result.
 */
#include "client/model/QVStringCategory.h"

#include <gtest/gtest.h>

#include <climits>

#include "client/model/QVDateCategory.h"
#include "client/model/QVFaceTable.h"

namespace qv {
namespace {

using Map = std::map<std::string, std::string>;

TEST(QVStringCategoryTest, Md5MatchesTheReferenceVectors) {
  // RFC 1321, appendix A.5.
  EXPECT_EQ(QVStringCategory::MD5(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(QVStringCategory::MD5("abc"), "900150983cd24fb0d6963f7d28e17f72");
  // The 80-character input is longer than one 64-byte MD5 block, so this digest also covers
  // carrying state from one block into the next.
  EXPECT_EQ(QVStringCategory::MD5("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
            "57edf4a22be3c955ac49da2e2107b67a");
  // Of the UTF-8 bytes E4 B8 AD E6 96 87.
  EXPECT_EQ(QVStringCategory::MD5("中文"), "a7bac2239fcdcb3a067903d8077c4a07");
}

TEST(QVStringCategoryTest, HexadecimalValuesAndColourParts) {
  struct Case {
    const char* text;
    std::int32_t value;
  };
  // Every character takes one hex digit position, and a character that is not hex counts as zero
  // but still shifts the value. So "1 0" reads as 0x100 = 256 and "g1" as 0x01 = 1. The result
  // wraps to 32 bits, so "FFFFFFFF" gives -1 and the nine-digit "100000000" gives 0.
  for (const Case& c : {Case{"1A", 26}, Case{"ff", 255}, Case{"g1", 1}, Case{"", 0}, Case{"FFFFFFFF", -1},
                        Case{"1 0", 256}, Case{"中1", 1}, Case{"😀1", 1}, Case{"100000000", 0}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(QVStringCategory::exchageValue(c.text), c.value);
  }
  // The six digits are read from the left as blue, green and red pairs, so "1a2b3c" gives blue
  // 0x1a and red 0x3c.
  EXPECT_EQ(QVStringCategory::getRGBr("0000FF"), 255);
  EXPECT_EQ(QVStringCategory::getRGBg("0000FF"), 0);
  EXPECT_EQ(QVStringCategory::getRGBb("1a2b3c"), 0x1a);
  EXPECT_EQ(QVStringCategory::getRGBg("1a2b3c"), 0x2b);
  EXPECT_EQ(QVStringCategory::getRGBr("1a2b3c"), 0x3c);
  // When the string is too short to hold a colour's pair, that colour comes out as 255, as the
  // one- and zero-character blue cases also show.
  EXPECT_EQ(QVStringCategory::getRGBr("FF"), 255) << "too short for red";
  EXPECT_EQ(QVStringCategory::getRGBb("FF"), 255);
  EXPECT_EQ(QVStringCategory::getRGBb("F"), 255);
  EXPECT_EQ(QVStringCategory::getRGBb(""), 255);
}

TEST(QVStringCategoryTest, KeyValueLines) {
  struct Case {
    const char* text;
    Map values;
  };
  // Lines split on \n. A line that contains '=' starts a key, split at its first '=', with nothing
  // trimmed and \r kept. A line without '=' joins the previous value after a \n. Lines before the
  // first key are dropped, a repeated key keeps its last value, and an empty line after the final
  // newline adds nothing.
  const Case cases[] = {
      {"a=1\nb=2=3\ncontinued", {{"a", "1"}, {"b", "2=3\ncontinued"}}},
      {"", {}},
      {"a=1\n", {{"a", "1"}}},
      {"dropped\na=1\n\nmore", {{"a", "1\n\nmore"}}},
      {"a=1\na=2", {{"a", "2"}}},
      {"update_ver=1.0.1\nwnd_detail=\nfile_path=http://x/y", {{"update_ver", "1.0.1"}, {"wnd_detail", ""}, {"file_path", "http://x/y"}}},
      {" k = v \r\n", {{" k ", " v \r"}}},
      {"=x\ny", {{"", "x\ny"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(QVStringCategory::keyValues(c.text), c.values);
  }
}

TEST(QVStringCategoryTest, ImagePositionsMoveAndTextRunsStay) {
  struct Case {
    const char* control;
    std::int64_t offset;
    bool hex;
    const char* moved;
  };
  // After the first '|', each ';'-separated run has the form position:name, and only the position
  // moves by the offset. It is read and written in hex, with upper-case output, or in decimal, as
  // the flag says, so hex "1F" + 3 gives "22". A run without ':' and the text before '|' stay as
  // they are.
  const Case cases[] = {
      {"ff:,B,0,0|A:smile.gif;1F:cry.gif", 3, true, "ff:,B,0,0|D:smile.gif;22:cry.gif"},
      {"ff:,B,0,0|a:smile.gif", 3, true, "ff:,B,0,0|D:smile.gif"},
      {"3:,,,|10:a.gif;2:b.gif", 5, false, "3:,,,|15:a.gif;7:b.gif"},
      {"no images here", 3, true, "no images here"},
      {"ff:,B,0,0|", 3, true, "ff:,B,0,0|"},
      {"x|1:a.gif;", 1, true, "x|2:a.gif;"},
      {"x|1:a.gif;2", 1, true, "x|2:a.gif;2"},
      // A position that shrinks does not make the walk skip the next run.
      {"t|1000:a;5:b", -999, false, "t|1:a;-994:b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    EXPECT_EQ(QVStringCategory::backwardControlImageLocation(c.control, c.offset, c.hex), c.moved);
  }
}

TEST(QVStringCategoryTest, TextFilters) {
  // The expected results keep only what follows the last ']' when a '['...']' pair on one line
  // closes it. A pair broken by a newline, or a ']' with no '[' before it, leaves the text whole.
  EXPECT_EQ(QVStringCategory::deleteHTML("[b]bold[/b] text"), " text");
  EXPECT_EQ(QVStringCategory::deleteHTML("head [x] mid [y] tail"), " tail");
  EXPECT_EQ(QVStringCategory::deleteHTML("[a]one\ntwo [b] three"), " three");
  EXPECT_EQ(QVStringCategory::deleteHTML("[open\nclose] plain"), "[open\nclose] plain");
  EXPECT_EQ(QVStringCategory::deleteHTML("no brackets"), "no brackets");
  EXPECT_EQ(QVStringCategory::deleteHTML("]x["), "]x[");

  // Only ASCII digits are kept, so the Han numeral is dropped along with the rest of the text.
  EXPECT_EQ(QVStringCategory::deleteUnNumAnd("tel: 138-0013 八"), "1380013");
  // Letters, digits and Han characters are kept, while the space, full-width punctuation, emoji
  // and underscore go. The final character lies just past the end of the kept Han range, while the
  // one before it lies inside.
  EXPECT_EQ(QVStringCategory::deleteUnLetterAndNumAndHanZi("Ab1 中文！😀_龥龦"), "Ab1中文龥");
  EXPECT_TRUE(QVStringCategory::onlyLetterAndNumAndHanZi("abc中文123"));
  // The limit counts characters, not bytes: twenty Han characters take 60 UTF-8 bytes and still
  // pass, while 21 ASCII letters fail. Empty text and bytes that are not valid UTF-8 also fail.
  EXPECT_TRUE(QVStringCategory::onlyLetterAndNumAndHanZi(std::string(20, 'a')));
  EXPECT_TRUE(QVStringCategory::onlyLetterAndNumAndHanZi("一二三四五六七八九十一二三四五六七八九十"));
  EXPECT_FALSE(QVStringCategory::onlyLetterAndNumAndHanZi(""));
  EXPECT_FALSE(QVStringCategory::onlyLetterAndNumAndHanZi(std::string(21, 'a')));
  EXPECT_FALSE(QVStringCategory::onlyLetterAndNumAndHanZi("a b"));
  EXPECT_FALSE(QVStringCategory::onlyLetterAndNumAndHanZi("a\xff"));

  // Matching ignores case and runs left to right without overlap, so replacing "aa" with "b" in
  // "aaa" gives "ba". An empty pattern changes nothing.
  EXPECT_EQ(QVStringCategory::replaceAllString("Http://A http://b", "HTTP://", ""), "A b");
  EXPECT_EQ(QVStringCategory::replaceAllString("aaa", "aa", "b"), "ba");
  EXPECT_EQ(QVStringCategory::replaceAllString("abc", "", "x"), "abc");
  // The name ends at the first '.', so "a.b.png" gives "a". Without a dot, the whole text is the
  // name.
  EXPECT_EQ(QVStringCategory::getImageName("5.gif"), "5");
  EXPECT_EQ(QVStringCategory::getImageName("a.b.png"), "a");
  EXPECT_EQ(QVStringCategory::getImageName("plain"), "plain");
}

TEST(QVStringCategoryTest, IntegerValues) {
  // The value is divided by ten, truncating toward zero, so -15 gives -1. Text that is not a
  // number gives 0. A value past the 64-bit range saturates to 9223372036854775807 before the
  // division, which gives 922337203685477580.
  EXPECT_EQ(QVStringCategory::exchangeRMBToZ("-15"), "-1");
  EXPECT_EQ(QVStringCategory::exchangeRMBToZ("128"), "12");
  EXPECT_EQ(QVStringCategory::exchangeRMBToZ("abc"), "0");
  EXPECT_EQ(QVStringCategory::exchangeRMBToZ("99999999999999999999"), "922337203685477580");
  // Leading spaces and a sign are accepted, and parsing stops at the first non-digit. Text that
  // does not start with a number gives 0, and values out of range clamp to INT_MAX or INT_MIN.
  EXPECT_EQ(QVStringCategory::intValue("  -12abc"), -12);
  EXPECT_EQ(QVStringCategory::intValue("+7"), 7);
  EXPECT_EQ(QVStringCategory::intValue("99999999999"), INT_MAX);
  EXPECT_EQ(QVStringCategory::intValue("-99999999999"), INT_MIN);
  EXPECT_EQ(QVStringCategory::intValue("x1"), 0);
  // The most negative 64-bit value must come back exactly, with no clamping and no overflow while
  // its magnitude is built.
  EXPECT_EQ(QVStringCategory::longLongValue("-9223372036854775808"), LLONG_MIN);
}

TEST(QVStringCategoryTest, FaceCodesBecomePlaceholdersInTheTablesOrder) {
  // '/smile' is listed before its prefix '/sm' and the table is tried in that order, so "/smile"
  // becomes a single \x02 rather than "/sm" followed by "ile". An empty table gives nullopt rather
  // than the unchanged text.
  const QVFaceTable faces({{"1", "/smile"}, {"2", "/sm"}, {"3", "/cry"}});
  EXPECT_EQ(QVStringCategory::deleteChatFaceString("a/smile/sm /cry/cry!", faces), "a\x02\x02 \x02\x02!");
  EXPECT_EQ(QVStringCategory::deleteChatFaceString("plain", faces), "plain");
  EXPECT_EQ(QVStringCategory::deleteChatFaceString("a/smile", QVFaceTable()), std::nullopt);
}

TEST(QVDateCategoryTest, DayComparisonUsesTheLocalDay) {
  using namespace std::chrono_literals;
  // The string checks compare the helpers with each other rather than with fixed text. The year
  // string is the first four characters of the day string, and the time string is the eight
  // characters from offset 11 of the full date string.
  const WallTime noon(1'400'000'000s);
  EXPECT_TRUE(QVDateCategory::isCurrentDay(noon, noon + 1s));
  // Two moments 48 hours apart can never share a local calendar day, whatever the offset.
  EXPECT_FALSE(QVDateCategory::isCurrentDay(noon, noon + 48h));
  EXPECT_EQ(QVDateCategory::datYearString(noon), QVDateCategory::dateDayString(noon).substr(0, 4));
  EXPECT_EQ(QVDateCategory::timeString(noon), QVDateCategory::dateString(noon).substr(11, 8));
}

}  // namespace
}  // namespace qv
