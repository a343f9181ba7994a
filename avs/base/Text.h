#pragma once

namespace avs {

// Where `apNeedle` first occurs in `apHaystack`, comparing ASCII letters
// without regard to case; a pointer into `apHaystack`, or null when it does
// not occur or either text is null. An empty needle matches at the start.
const char* StrStrNoCase(const char* apHaystack, const char* apNeedle);

}  // namespace avs
