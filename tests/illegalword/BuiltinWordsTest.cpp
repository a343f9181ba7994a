/*
 * Checks the compiled-in word table. Each entry is 3 to 15 bytes, starts with no '#' and holds no
 * carriage return. Repeated calls return the same array, and a filter loaded from it flags every
 * word placed between other words.
 */
#include "illegalword/BuiltinWords.h"

#include <gtest/gtest.h>

#include <cstring>

#include "illegalword/CCheckIllegalWord.h"

namespace {

TEST(BuiltinWordsTest, CompiledInWithoutCommentsOrBlankLines) {
  const auto words = BuiltinIllegalWords();
  ASSERT_FALSE(words.empty());
  for (const char* word : words) {
    SCOPED_TRACE(word);
    const std::size_t length = std::strlen(word);
    EXPECT_GE(length, 3u);
    EXPECT_LE(length, 15u);
    EXPECT_NE(word[0], '#');
    EXPECT_EQ(std::strchr(word, '\r'), nullptr);
  }
  EXPECT_EQ(BuiltinIllegalWords().data(), words.data()) << "built once";
}

TEST(BuiltinWordsTest, EveryWordIsFoundByAFilterLoadedWithTheTable) {
  CCheckIllegalWord filter;
  const auto words = BuiltinIllegalWords();
  ASSERT_EQ(filter.LoadMemWords(words.data(), static_cast<int>(words.size())), kIllegalOk);
  for (const char* word : words) {
    SCOPED_TRACE(word);
    EXPECT_FALSE(filter.IsCleanInMem((std::string("say ") + word + " now").c_str()));
  }
}

}  // namespace
