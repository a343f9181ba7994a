#pragma once

#include <cstddef>
#include <string>

#include "illegalword/CTextScan.h"

// One forbidden word: its bytes, or none (an unset word, which is never found
// and masks nothing). It is found where its bytes start and end on whole
// characters of the text (CTextScan), comparing ASCII letters of one-byte
// characters without regard to case and every other byte exactly.
//
// Only reads itself once set, so one word may be tested on several threads.
class CIllegalWord {
 public:
  static constexpr std::size_t npos = std::string::npos;

  explicit CIllegalWord(ETextEncoding aeEncoding) : meEncoding(aeEncoding) {}

  // Replaces the word with a copy of the zero-terminated `apWord`. 0; -2 for
  // an empty word and -1 when the copy cannot be allocated (both leave the
  // word unset).
  int SetWord(const char* apWord);
  bool IsSet() const { return !mstrWord.empty(); }

  // True when the word is NOT found in the text (the text is clean).
  bool Match(const char* apText) const;
  // Overwrites every occurrence with as many '*' bytes, left to right, each
  // search resuming after the previous mask. 1 when the word is unset or at
  // least one occurrence was masked, 0 when there was none.
  int Mask(char* apText) const;

  // The same over a text scanned once for a whole list; `aScan` must have
  // been made over `apText` with this word's encoding.
  bool IsFoundIn(const CTextScan& aScan) const { return Find(aScan, 0) != npos; }
  int MaskIn(char* apText, CTextScan& aScan) const;

 private:
  // First occurrence at or after `aiFrom`, or npos.
  std::size_t Find(const CTextScan& aScan, std::size_t aiFrom) const;
  bool EqualsAt(const CTextScan& aScan, std::size_t aiPos) const;

  ETextEncoding meEncoding;
  std::string mstrWord;  // empty while unset
};
