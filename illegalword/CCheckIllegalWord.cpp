#include "illegalword/CCheckIllegalWord.h"

#include <unistd.h>

#include <cassert>
#include <cstdio>
#include <iterator>
#include <new>
#include <string>
#include <utility>

#include "RoomKernel/base/Diagnostics.h"
#include "RoomKernel/base/KernelConfig.h"
#include "illegalword/CTextScan.h"
#include "illegalword/WordFileFormat.h"
#include "illegalword/WordFileReader.h"

namespace {

// The entry category each load mode selects, or -1 for none. The filter
// always loads in mode 4; entries of other categories are read and summed
// with the rest of the file, then dropped.
constexpr int kFileLoadMode = 4;

constexpr int SelectedCategory(int aiLoadMode) {
  constexpr int kCategories[] = {1, 2, 4, 4, 5, 6, 7, 8, 12};
  if (aiLoadMode < 0 || aiLoadMode >= static_cast<int>(std::size(kCategories))) return -1;
  return kCategories[aiLoadMode];
}
static_assert(SelectedCategory(kFileLoadMode) == illegalword::kLoadedCategory);

}  // namespace

std::unique_ptr<icheckillegal> CreateCheckIllegalWord() {
  return std::unique_ptr<icheckillegal>(new (std::nothrow) CCheckIllegalWord());
}

CCheckIllegalWord::CCheckIllegalWord()
    : mCipher(roomkernel::kRoomFrameKey, roomkernel::kRoomFrameKeyLength),
      mpFileWords(std::make_shared<const WordList>()) {}

int CCheckIllegalWord::LoadMemWords(const char* const* appWords, int aiCount) {
  assert((aiCount <= 0 || appWords != nullptr) && "a word table with a count is never null");
  try {
    WordList words = mMemWords;
    for (int index = 0; index < aiCount; ++index) {
      const char* const word = appWords[index];
      if (word == nullptr || *word == '\0') continue;
      CIllegalWord& added = words.emplace_back(ETextEncoding::kUtf8);
      if (added.SetWord(word) == -1) return kIllegalNoMemory;
    }
    mMemWords = std::move(words);
  } catch (const std::bad_alloc&) {
    return kIllegalNoMemory;
  }
  return kIllegalOk;
}

int CCheckIllegalWord::LoadFileWords(const char* apPath, EWordFileOrigin aeOrigin) {
  assert(apPath != nullptr && "the word file's path is never null");
  std::string why;
  std::optional<CIllegalDataList> file = illegalword::ReadWordFile(apPath, mCipher, &why);
  if (!file) {
    const bool remove = aeOrigin == EWordFileOrigin::kDownloaded;
    // A bad download is removed so that the next one can take its place; the
    // result does not matter (the file may not exist at all).
    if (remove) ::unlink(apPath);
    roomkernel::PrintDiagnostic(stderr, "illegalword: word file %s rejected: %s%s\n", apPath, why.c_str(),
                                remove ? "; deleted" : "");
    return kIllegalBadWordFile;
  }

  std::shared_ptr<const WordList> fresh;
  try {
    WordList words;
    for (const CIllegalData& entry : file->mEntries) {
      if (entry.muiCategory != SelectedCategory(kFileLoadMode)) continue;
      // An empty word stays in the list, unset: it is never found.
      CIllegalWord& added = words.emplace_back(ETextEncoding::kGb18030);
      if (added.SetWord(entry.mstrWord.c_str()) == -1) return kIllegalNoMemory;
    }
    fresh = std::make_shared<const WordList>(std::move(words));
  } catch (const std::bad_alloc&) {
    return kIllegalNoMemory;
  }

  {
    kwc::CAutoLock guard(&mLock);
    mpFileWords.swap(fresh);
  }
  // `fresh` now holds the old list; it is freed here, outside the lock, or by
  // the last test still walking it.
  return kIllegalOk;
}

std::shared_ptr<const CCheckIllegalWord::WordList> CCheckIllegalWord::FileWords() const {
  kwc::CAutoLock guard(&mLock);
  return mpFileWords;
}

bool CCheckIllegalWord::IsClean(const char* apText) const {
  return IsCleanInMem(apText) && IsCleanInFile(apText);
}

bool CCheckIllegalWord::IsCleanInFile(const char* apText) const {
  assert(apText != nullptr && "a text to test is never null");
  const auto words = FileWords();
  const CTextScan scan(apText, ETextEncoding::kGb18030);
  for (const CIllegalWord& word : *words) {
    if (word.IsFoundIn(scan)) return false;
  }
  return true;
}

bool CCheckIllegalWord::IsCleanInMem(const char* apText) const {
  assert(apText != nullptr && "a text to test is never null");
  const CTextScan scan(apText, ETextEncoding::kUtf8);
  for (const CIllegalWord& word : mMemWords) {
    if (word.IsFoundIn(scan)) return false;
  }
  return true;
}

int CCheckIllegalWord::MaskWords(char* apText) const {
  MaskWordsInMem(apText);
  MaskWordsInFile(apText);
  return 0;
}

int CCheckIllegalWord::MaskWordsInFile(char* apText) const {
  assert(apText != nullptr && "a text to mask is never null");
  const auto words = FileWords();
  CTextScan scan(apText, ETextEncoding::kGb18030);
  for (const CIllegalWord& word : *words) word.MaskIn(apText, scan);
  return 0;
}

int CCheckIllegalWord::MaskWordsInMem(char* apText) const {
  assert(apText != nullptr && "a text to mask is never null");
  CTextScan scan(apText, ETextEncoding::kUtf8);
  for (const CIllegalWord& word : mMemWords) word.MaskIn(apText, scan);
  return static_cast<int>(mMemWords.size());
}
