/*
 * Percent-escapes text for web addresses and query or form data. One template walks the bytes and
 * keeps those a predicate allows. The whole-address predicate also keeps delimiters; the value
 * predicate keeps only unreserved characters. Query and form bodies both join escaped key=value
 * pairs with "&".
 */
#include "client/services/QVWebAddress.h"

namespace qv {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// The unreserved set of URL syntax; a value escaped down to these cannot be split by any
// delimiter.
bool isUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// The delimiters of an address and the characters its parts may hold as
// they are.
bool mayStandInAddress(unsigned char c) {
  if (isUnreserved(c)) return true;
  switch (c) {
    case ':': case '/': case '?': case '#': case '@':
    case '!': case '$': case '&': case '\'': case '(': case ')':
    case '*': case '+': case ',': case ';': case '=':
      return true;
    default:
      return false;
  }
}

template <typename Keep>
std::string percentEscape(std::string_view bytes, Keep keep) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    // The unsigned cast lets bytes at or above 0x80 shift and mask without sign extension. For
    // example, 0xC3 gives "%C3" and a space (0x20) gives "%20".
    const auto byte = static_cast<unsigned char>(c);
    if (keep(byte)) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHexDigits[byte >> 4]);
      out.push_back(kHexDigits[byte & 0x0F]);
    }
  }
  return out;
}

// Pairs keep their order and "&" goes only between them; an empty list gives "". For example,
// {{"p","a b"},{"v","1&2"}} becomes "p=a%20b&v=1%262".
std::string joinEscaped(const QVFormFields& pairs) {
  std::string out;
  for (const QVFormField& field : pairs) {
    if (!out.empty()) out.push_back('&');
    out += percentEscapeQueryValue(field.key);
    out.push_back('=');
    out += percentEscapeQueryValue(field.value);
  }
  return out;
}

}  // namespace

std::string percentEscapeAddress(std::string_view text) {
  return percentEscape(text, mayStandInAddress);
}

std::string percentEscapeQueryValue(std::string_view bytes) {
  return percentEscape(bytes, isUnreserved);
}

std::string webAddressWithQuery(std::string_view base, const QVFormFields& query) {
  std::string address(base);
  // Without pairs no "?" is added, so the base comes back unchanged.
  if (!query.empty()) address += "?" + joinEscaped(query);
  return address;
}

std::string formEncode(const QVFormFields& fields) {
  return joinEscaped(fields);
}

}  // namespace qv
