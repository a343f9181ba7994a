#pragma once

#include <memory>
#include <string_view>

class icheckillegal;

namespace qv {

class QVUitilyFiles;

// The client's one door to the forbidden-word filter: does a text hold a
// forbidden word? The filter keeps two lists in two encodings, so each text
// is tested twice: in UTF-8 against the built-in words, and in GB18030
// against the words of the word file.
//
// The word file is read once, when the manager is made: the copy the
// web-service manager saved in ResourceImages, else the copy the application
// ships. A saved copy that fails to load is deleted (a later download
// replaces it) and the shipped copy is loaded in its place; the shipped copy
// is never deleted. Without either, the built-in words still hold.
//
// Any thread: tests run on the main thread and on the chat workers at once;
// nothing changes after construction.
class QVCheckIllegalManager {
 public:
  // The word file's name in ResourceImages, and the shipped copy's name and
  // type among the application's resources.
  static constexpr std::string_view kWordFileName = "Word_410.zlw";
  static constexpr std::string_view kBundledWordFileName = "Word_410";
  static constexpr std::string_view kBundledWordFileType = "zlw";

  // Loads the built-in words and the word file found through `files`, which
  // is read only here.
  explicit QVCheckIllegalManager(const QVUitilyFiles& files);
  ~QVCheckIllegalManager();
  QVCheckIllegalManager(const QVCheckIllegalManager&) = delete;
  QVCheckIllegalManager& operator=(const QVCheckIllegalManager&) = delete;

  // The process's manager over the process's settings object, made on first
  // use and kept until the process ends.
  static QVCheckIllegalManager& checkIllegalManager();

  // Whether the UTF-8 text holds a word of either list. An empty text holds
  // none; so does a text cut at a zero byte, past that byte, as every kernel
  // that would carry it cuts it too.
  bool checkIllegalWordWithString(std::string_view text) const;
  // The two tests on their own, over zero-terminated bytes; false for null.
  bool checkIllegalWordInMenWithC(const char* utf8) const;
  bool checkIllegalWordInFileWithC(const char* gb18030) const;

 private:
  void loadWordFile(const QVUitilyFiles& files);

  std::unique_ptr<icheckillegal> mFilter;  // null only when it could not be made
};

}  // namespace qv
