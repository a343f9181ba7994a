// The cost of testing a chat line against a word list of realistic size,
// relative to the anchor "BM_Anchor_PlainFind": a case-sensitive byte search
// per word that knows nothing of characters. Read the subject's time as a
// multiple of the anchor's from the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "illegalword/CIllegalWord.h"

namespace {

constexpr int kWordCount = 2000;
constexpr int kTextCharacters = 120;

// Two-byte GB18030 characters from the common hanzi block, and some ASCII.
std::string RandomGbText(std::mt19937& aRandom, int aiCharacters, bool abWithAscii) {
  std::uniform_int_distribution<int> lead(0xB0, 0xF7);
  std::uniform_int_distribution<int> trail(0xA1, 0xFE);
  std::uniform_int_distribution<int> ascii('a', 'z');
  std::uniform_int_distribution<int> coin(0, 3);
  std::string text;
  for (int index = 0; index < aiCharacters; ++index) {
    if (abWithAscii && coin(aRandom) == 0) {
      text.push_back(static_cast<char>(ascii(aRandom)));
    } else {
      text.push_back(static_cast<char>(lead(aRandom)));
      text.push_back(static_cast<char>(trail(aRandom)));
    }
  }
  return text;
}

struct Corpus {
  Corpus() {
    std::mt19937 random(7);
    for (int index = 0; index < kWordCount; ++index) {
      words.push_back(RandomGbText(random, 2 + index % 3, false));
    }
    text = RandomGbText(random, kTextCharacters, true);
    for (const std::string& word : words) {
      filterWords.emplace_back(ETextEncoding::kGb18030).SetWord(word.c_str());
    }
  }
  std::vector<std::string> words;
  std::vector<CIllegalWord> filterWords;
  std::string text;
};

const Corpus& TheCorpus() {
  static const Corpus corpus;
  return corpus;
}

void BM_Anchor_PlainFind(benchmark::State& aState) {
  const Corpus& corpus = TheCorpus();
  const std::string_view text = corpus.text;
  for (auto _ : aState) {
    int found = 0;
    for (const std::string& word : corpus.words) found += text.find(word) != text.npos;
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_Anchor_PlainFind);

void BM_WordListScan(benchmark::State& aState) {
  const Corpus& corpus = TheCorpus();
  for (auto _ : aState) {
    const CTextScan scan(corpus.text.c_str(), ETextEncoding::kGb18030);
    int found = 0;
    for (const CIllegalWord& word : corpus.filterWords) found += word.IsFoundIn(scan);
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_WordListScan);

}  // namespace

BENCHMARK_MAIN();
