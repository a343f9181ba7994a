/*
 * Each start in the haystack is tried in turn, comparing upper-cased bytes; the haystack's
 * terminator ends a try because it never equals a needle byte.
 */
#include "avs/base/Text.h"

#include <cctype>

namespace avs {
namespace {

char Upper(char acCharacter) {
  return static_cast<char>(std::toupper(static_cast<unsigned char>(acCharacter)));
}

}  // namespace

const char* StrStrNoCase(const char* apHaystack, const char* apNeedle) {
  if (apHaystack == nullptr || apNeedle == nullptr) return nullptr;
  for (const char* start = apHaystack;; ++start) {
    const char* h = start;
    const char* n = apNeedle;
    while (*n != '\0' && Upper(*h) == Upper(*n)) {
      ++h;
      ++n;
    }
    if (*n == '\0') return start;
    // Tested after the match so an empty needle still matches an empty haystack.
    if (*start == '\0') return nullptr;
  }
}

}  // namespace avs
