#pragma once

#include <span>

// The built-in forbidden words, compiled in from
// resources/illegalword/builtin_words.txt: zero-terminated UTF-8 strings in
// file order, ready for icheckillegal::LoadMemWords. Built on first use; safe
// to call from any thread; the strings live until the process ends.
std::span<const char* const> BuiltinIllegalWords();
