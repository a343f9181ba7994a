/*
 * Wraps the word filter made by CreateCheckIllegalWord. The constructor loads the built-in word
 * list into it, then one word file: the saved copy under the application resources if it is
 * present and accepted, otherwise the shipped copy if it exists. A text is flagged when the filter
 * finds it unclean as UTF-8 against the in-memory words, or, after conversion by exchangeC,
 * against the file words. When the filter cannot be made, every check answers false.
 */
#include "client/services/QVCheckIllegalManager.h"

#include <filesystem>
#include <optional>
#include <string>

#include "client/model/QVUitily.h"
#include "client/platform/Log.h"
#include "illegalword/BuiltinWords.h"
#include "illegalword/icheckillegal.h"

namespace qv {

QVCheckIllegalManager::QVCheckIllegalManager(const QVUitilyFiles& files) : mFilter(CreateCheckIllegalWord()) {
  if (!mFilter) {
    Log("word filter: could not be made; no text is tested");
    return;
  }
  const std::span<const char* const> words = BuiltinIllegalWords();
  // A failed load is only logged, and the word file is still tried afterwards.
  if (mFilter->LoadMemWords(words.data(), static_cast<int>(words.size())) != kIllegalOk) {
    Log("word filter: the built-in words could not be loaded");
  }
  loadWordFile(files);
}

QVCheckIllegalManager::~QVCheckIllegalManager() = default;

QVCheckIllegalManager& QVCheckIllegalManager::checkIllegalManager() {
  // Never destroyed: chat workers may still test texts while the process ends.
  static QVCheckIllegalManager* const manager = new QVCheckIllegalManager(QVUitily::defaultUitily());
  return *manager;
}

void QVCheckIllegalManager::loadWordFile(const QVUitilyFiles& files) {
  // The saved file takes precedence; the shipped copy is read only when the saved one is absent or
  // rejected.
  if (const std::optional<std::string> saved = files.PathAtApplicationResource(kWordFileName)) {
    const int result = mFilter->LoadFileWords(saved->c_str(), EWordFileOrigin::kDownloaded);
    if (result == kIllegalOk) return;
    Log("word filter: the saved word file %s was rejected (%d) and removed; trying the shipped copy",
        saved->c_str(), result);
  }
  const std::string bundled = files.pathWithName(kBundledWordFileName, kBundledWordFileType);
  std::error_code error;
  // A missing shipped file is not logged, and the filter keeps whatever it loaded before.
  if (!std::filesystem::exists(bundled, error)) return;
  if (const int result = mFilter->LoadFileWords(bundled.c_str(), EWordFileOrigin::kBundled); result != kIllegalOk) {
    Log("word filter: the shipped word file %s was rejected (%d); only the built-in words hold", bundled.c_str(),
        result);
  }
}

bool QVCheckIllegalManager::checkIllegalWordWithString(std::string_view text) const {
  // The filter reads zero-terminated texts.
  const std::string utf8(text);
  // Short-circuits: a hit among the in-memory words skips the conversion and the file words.
  if (checkIllegalWordInMenWithC(utf8.c_str())) return true;
  const std::string gb18030 = QVUitilyText::exchangeC(utf8).value_or("");
  return checkIllegalWordInFileWithC(gb18030.c_str());
}

bool QVCheckIllegalManager::checkIllegalWordInMenWithC(const char* utf8) const {
  // A null text, or no filter, counts as clean.
  if (utf8 == nullptr || !mFilter) return false;
  return !mFilter->IsCleanInMem(utf8);
}

bool QVCheckIllegalManager::checkIllegalWordInFileWithC(const char* gb18030) const {
  // Like the in-memory check, but against the words loaded from the file.
  if (gb18030 == nullptr || !mFilter) return false;
  return !mFilter->IsCleanInFile(gb18030);
}

}  // namespace qv
