/*
 * Drives one CIllegalWord at a time through tables of cases, in UTF-8 and in GB18030. Each row
 * sets a word and then either searches a text or masks it in place. The rows pin down case folding
 * of ASCII letters, restarting after a partial match, and that a hit must begin and end on
 * character boundaries of the given encoding. Two last tests cover an unset word and replacing a
 * word.
 */
#include "illegalword/CIllegalWord.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Short names keep the table rows narrow.
constexpr auto kUtf8 = ETextEncoding::kUtf8;
constexpr auto kGb = ETextEncoding::kGb18030;

// Characters used below, as bytes:
//   UTF-8    中 E4 B8 AD   文 E6 96 87
//   GB18030  中 D6 D0      文 CE C4      ¥ (four bytes) 81 30 84 36
// Adjacent literals keep a hex escape from swallowing the letter after it.

struct MatchCase {
  const char* mpName;
  ETextEncoding meEncoding;
  std::string mstrWord;
  std::string mstrText;
  bool mbFound;
};

// clang-format off
const MatchCase kMatchCases[] = {
  {"empty text",                       kUtf8, "ab",  "",          false},
  {"empty text gb",                    kGb,   "ab",  "",          false},
  {"hit on the first byte",            kUtf8, "ab",  "abc",       true},
  {"hit on the last bytes",            kUtf8, "ab",  "xab",       true},
  {"word longer than the text",        kUtf8, "abcd", "abc",      false},
  {"later bytes in the other case",    kUtf8, "ab",  "xaBy",      true},
  {"first byte in the other case",     kUtf8, "ab",  "xAby",      true},
  {"other case first, exact later",    kUtf8, "ab",  "Ab a",      true},
  {"upper-case word, lower text",      kGb,   "AbC", "xabcx",     true},
  {"no occurrence",                    kUtf8, "ab",  "a b ba",    false},
  {"overlapping start, backtracks",    kUtf8, "aab", "aaab",      true},
  {"overlapping start, backtracks gb", kGb,   "aab", "aaab",      true},
  {"repeated prefix",                  kUtf8, "abac", "ababac",   true},
  // A lone UTF-8 continuation byte does not hide the ASCII after it.
  {"after a stray continuation byte",  kUtf8, "ab",  "\xB0" "aab", true},
  {"after a stray continuation 2",     kUtf8, "ab",  "\xB0" "ab",  true},
  {"before a stray continuation byte", kUtf8, "ab",  "xab\xB0",    true},
  {"word ends inside a bad sequence",  kUtf8, "\xB0", "\xB0\xB1",  false},
  // In GB18030 B0 61 is one character: its 'a' is a trail byte.
  {"after a two-byte character gb",    kGb,   "ab",  "\xB0" "aab", true},
  {"trail byte is not a letter gb",    kGb,   "ab",  "\xB0" "ab",  false},
  {"trail byte has no case gb",        kGb,   "\x81" "A", "\x81" "a", false},
  {"trail byte exact gb",              kGb,   "\x81" "A", "x\x81" "A", true},
  {"word after a chinese character",   kUtf8, "ab",  "\xE4\xB8\xAD" "ab",  true},
  {"word after a chinese character gb",kGb,   "ab",  "\xD6\xD0" "ab",      true},
  {"chinese word",                     kUtf8, "\xE4\xB8\xAD\xE6\x96\x87",
                                              "x\xE4\xB8\xAD\xE6\x96\x87y", true},
  {"chinese word gb",                  kGb,   "\xD6\xD0", "a\xD6\xD0", true},
  // Bytes that straddle two characters name neither of them.
  {"straddling two characters",        kUtf8, "\xAD\xE6", "\xE4\xB8\xAD\xE6\x96\x87", false},
  {"straddling two characters gb",     kGb,   "\xD0\xCE", "\xD6\xD0\xCE\xC4", false},
  {"same bytes as a character gb",     kGb,   "\xD0\xCE", "x\xD0\xCE", true},
  {"odd offset after ascii gb",        kGb,   "\xD0\xCE", "a\xD6\xD0\xCE\xC4", false},
  // A word that stops inside a character of the text is a different word.
  {"word ends inside a character",     kUtf8, "\xE4\xB8", "\xE4\xB8\xAD", false},
  {"word ends inside a character gb",  kGb,   "\x81\x30", "\x81\x30\x84\x36", false},
  {"digit inside a four-byte char gb", kGb,   "6",  "\x81\x30\x84\x36", false},
  {"digit after a four-byte char gb",  kGb,   "0",  "\x81\x30\x81\x30" "0", true},
  {"four-byte character gb",           kGb,   "\x81\x30\x84\x36", "x\x81\x30\x84\x36", true},
  // Malformed GB18030 counts byte by byte.
  {"lone lead byte at the end gb",     kGb,   "a",  "\x81", false},
  {"lead without a trail gb",          kGb,   "\x7F", "\x81\x7F", true},
  {"byte FF stands alone gb",          kGb,   "a",  "\xFF" "a", true},
};
// clang-format on

TEST(CIllegalWordTest, MatchTable) {
  for (const MatchCase& test : kMatchCases) {
    SCOPED_TRACE(test.mpName);
    // A new object for each row, so no word or state from an earlier row carries over.
    CIllegalWord word(test.meEncoding);
    // SetWord returns 0 for a word it takes; every row here uses a non-empty word.
    ASSERT_EQ(word.SetWord(test.mstrWord.c_str()), 0);
    // Match returns true when the word is absent from the text, so a row that expects a hit
    // expects false.
    EXPECT_EQ(word.Match(test.mstrText.c_str()), !test.mbFound);
  }
}

struct MaskCase {
  const char* mpName;
  ETextEncoding meEncoding;
  std::string mstrWord;
  std::string mstrText;
  // The text after Mask, which writes one '*' per matched byte in place.
  std::string mstrMasked;
  // Mask's return: 0 for rows where nothing matches and 1 otherwise. An unset word also returns 1
  // though it changes nothing, so the return alone does not show that text changed.
  int miResult;
};

// clang-format off
const MaskCase kMaskCases[] = {
  {"every occurrence",           kUtf8, "ab", "xxabyyab",  "xx**yy**",  1},
  {"other case too",             kUtf8, "ab", "xxAByaB",   "xx**y**",   1},
  {"no occurrence",              kUtf8, "ab", "xyz",       "xyz",       0},
  {"resumes after the mask",     kUtf8, "aa", "aaa",       "**a",       1},
  {"backtracks like the match",  kUtf8, "aab", "aaab",     "a***",      1},
  {"word of asterisks ends",     kUtf8, "**", "a****b",    "a****b",    1},
  {"one star per byte",          kUtf8, "\xE4\xB8\xAD", "x\xE4\xB8\xAD" "y", "x***y", 1},
  {"one star per byte gb",       kGb,   "\xD6\xD0", "a\xD6\xD0" "b", "a**b", 1},
  {"straddle left alone gb",     kGb,   "\xD0\xCE", "\xD6\xD0\xCE\xC4",
                                        "\xD6\xD0\xCE\xC4", 0},
  {"trail byte left alone gb",   kGb,   "a",  "\xB0" "aa", "\xB0" "a*", 1},
};
// clang-format on

TEST(CIllegalWordTest, MaskTable) {
  for (const MaskCase& test : kMaskCases) {
    SCOPED_TRACE(test.mpName);
    CIllegalWord word(test.meEncoding);
    ASSERT_EQ(word.SetWord(test.mstrWord.c_str()), 0);
    // A copy, since Mask writes into the buffer it is given.
    std::string text = test.mstrText;
    // Worked: in "aaa" with word "aa" the first two bytes become "**" and scanning resumes at
    // offset 2, where one 'a' is too short, giving "**a"; in "aaab" with "aab" the try from offset
    // 0 fails on the third byte and the try from offset 1 hits, giving "a***".
    EXPECT_EQ(word.Mask(text.data()), test.miResult);
    EXPECT_EQ(text, test.mstrMasked);
  }
}

// SetWord("") returns -2 and leaves nothing set: every text, the empty one too, reads as clean,
// and Mask leaves the text as it was.
TEST(CIllegalWordTest, UnsetWordIsNeverFoundAndMasksNothing) {
  CIllegalWord word(kUtf8);
  EXPECT_EQ(word.SetWord(""), -2);
  EXPECT_FALSE(word.IsSet());
  EXPECT_TRUE(word.Match(""));
  EXPECT_TRUE(word.Match("anything"));
  std::string text = "anything";
  EXPECT_EQ(word.Mask(text.data()), 1);
  EXPECT_EQ(text, "anything");
}

// A second SetWord replaces the first word instead of adding to it, and an empty word afterwards
// unsets it again, so the second word is no longer found.
TEST(CIllegalWordTest, SetWordReplacesAndEmptyUnsets) {
  CIllegalWord word(kUtf8);
  ASSERT_EQ(word.SetWord("first"), 0);
  ASSERT_EQ(word.SetWord("second"), 0);
  EXPECT_TRUE(word.Match("first"));
  EXPECT_FALSE(word.Match("a second one"));
  EXPECT_EQ(word.SetWord(""), -2);
  EXPECT_TRUE(word.Match("a second one"));
}

}  // namespace
