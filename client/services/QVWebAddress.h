#pragma once

#include <string>
#include <string_view>

#include "client/services/QVFormRequest.h"

namespace qv {

// Escapes an address text as a whole: every byte that may not stand in an
// address as it is (spaces, quotes, "%", brackets, non-ASCII bytes of UTF-8
// text, control bytes) becomes %XX; the characters that give an address its
// parts (":/?#&=" and the like) stay. Resolving the escapes gives the text
// back. Text put into a query by the user must not rely on this: an "&" or
// "=" in it would split its value; escape such values with
// percentEscapeQueryValue.
std::string percentEscapeAddress(std::string_view text);

// Escapes one query or form value (or key), in whatever encoding its bytes
// are: everything but ASCII letters, digits and "-._~" becomes %XX, so "&",
// "=", "#", "+" and "%" stay inside the value.
std::string percentEscapeQueryValue(std::string_view bytes);

// `base`, "?" and the pairs as key=value joined by "&", each key and value
// escaped on its own. Already escaped: send it with NEWAPI.
std::string webAddressWithQuery(std::string_view base, const QVFormFields& query);

// The pairs as a URL-encoded form body, each key and value escaped on its own.
std::string formEncode(const QVFormFields& fields);

}  // namespace qv
