#pragma once

#include <memory>
#include <vector>

#include "RoomKernel/base/CBlowfish.h"
#include "RoomKernel/base/Lock.h"
#include "illegalword/CIllegalWord.h"
#include "illegalword/icheckillegal.h"

namespace kwc {
// The word library's recursive lock and its scope guard: the kernel's own.
using CCriticalSection = ::COCriticalSection;
using CAutoLock = ::COAutoLock;
}  // namespace kwc

// The filter. The built-in list is filled once, before the first test, and
// then only read, so tests walk it without a lock. The word-file list is held
// as an immutable snapshot: a reload builds the new list aside and swaps the
// pointer under mLock, so a test walks either the old list or the new one,
// whole, and never waits for a reload to parse its file.
class CCheckIllegalWord final : public icheckillegal {
 public:
  CCheckIllegalWord();
  CCheckIllegalWord(const CCheckIllegalWord&) = delete;
  CCheckIllegalWord& operator=(const CCheckIllegalWord&) = delete;

  int LoadMemWords(const char* const* appWords, int aiCount) override;
  int LoadFileWords(const char* apPath, EWordFileOrigin aeOrigin) override;

  bool IsClean(const char* apText) const override;
  bool IsCleanInFile(const char* apText) const override;
  bool IsCleanInMem(const char* apText) const override;

  int MaskWords(char* apText) const override;
  int MaskWordsInFile(char* apText) const override;
  int MaskWordsInMem(char* apText) const override;

 private:
  using WordList = std::vector<CIllegalWord>;

  std::shared_ptr<const WordList> FileWords() const;

  // Keyed with the room-frame key at construction; only read afterwards.
  const CBlowfish mCipher;
  // Written only by LoadMemWords, before any test.
  WordList mMemWords;

  mutable kwc::CCriticalSection mLock;
  std::shared_ptr<const WordList> mpFileWords;  // guarded by mLock; never null
};
