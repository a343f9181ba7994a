#include "illegalword/CCheckIllegalWord.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// UTF-8 中文 and GB18030 中文.
const char kUtf8Zhongwen[] = "\xE4\xB8\xAD\xE6\x96\x87";
const char kGbZhongwen[] = "\xD6\xD0\xCE\xC4";

TEST(CCheckIllegalWordTest, CreatedEmpty) {
  auto filter = CreateCheckIllegalWord();
  ASSERT_NE(filter, nullptr);
  std::string text = "anything at all";
  EXPECT_TRUE(filter->IsClean(text.c_str()));
  EXPECT_EQ(filter->MaskWordsInMem(text.data()), 0);
  EXPECT_EQ(filter->MaskWords(text.data()), 0);
  EXPECT_EQ(text, "anything at all");
}

TEST(CCheckIllegalWordTest, LoadMemWordsSkipsEmptyEntriesAndAppends) {
  CCheckIllegalWord filter;
  const char* const table[] = {"foo", "", kUtf8Zhongwen, nullptr, "bar"};
  ASSERT_EQ(filter.LoadMemWords(table, 5), kIllegalOk);
  std::string text = "x";
  EXPECT_EQ(filter.MaskWordsInMem(text.data()), 3);

  EXPECT_FALSE(filter.IsCleanInMem("a foo"));
  EXPECT_FALSE(filter.IsCleanInMem("BAR!"));
  EXPECT_FALSE(filter.IsCleanInMem(kUtf8Zhongwen));
  EXPECT_TRUE(filter.IsCleanInMem("fo o"));
  // The built-in list is UTF-8: the GB18030 bytes of the same word differ.
  EXPECT_TRUE(filter.IsCleanInMem(kGbZhongwen));

  ASSERT_EQ(filter.LoadMemWords(table, 2), kIllegalOk);
  EXPECT_EQ(filter.MaskWordsInMem(text.data()), 4);
}

TEST(CCheckIllegalWordTest, MaskWordsInMemWorksOnTheTextAsLeft) {
  CCheckIllegalWord filter;
  // The second word would be found in the text, but the first masks part of
  // it away.
  const char* const table[] = {"bc", "abcd", "d"};
  ASSERT_EQ(filter.LoadMemWords(table, 3), kIllegalOk);
  std::string text = "xabcdx abcd";
  EXPECT_EQ(filter.MaskWordsInMem(text.data()), 3);
  EXPECT_EQ(text, "xa***x a***");
  EXPECT_TRUE(filter.IsCleanInMem(text.c_str()));
}

TEST(CCheckIllegalWordTest, MaskWordsInMemSeesMaskedCharactersAsSingleBytes) {
  CCheckIllegalWord filter;
  // After 中 is masked, "*文" is two whole characters.
  const char* const table[] = {"\xE4\xB8\xAD", "*\xE6\x96\x87"};
  ASSERT_EQ(filter.LoadMemWords(table, 2), kIllegalOk);
  std::string text = kUtf8Zhongwen;
  filter.MaskWordsInMem(text.data());
  EXPECT_EQ(text, "******");
}

}  // namespace
