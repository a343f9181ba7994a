/*
 * Encodes and decodes padded Base64 with OpenSSL's block functions, checking a text's characters
 * strictly before decoding it.
 */
#include "client/model/QVBase64.h"

#include <openssl/evp.h>

namespace qv {

std::string base64Encode(std::string_view bytes) {
  // Four characters per started group of three bytes: 5 bytes give 4 × ((5 + 2) / 3) = 8
  // characters; empty input gives empty text.
  std::string text(4 * ((bytes.size() + 2) / 3), '\0');
  if (bytes.empty()) return text;
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                      reinterpret_cast<const unsigned char*>(bytes.data()),
                                      static_cast<int>(bytes.size()));
  text.resize(written < 0 ? 0 : static_cast<std::size_t>(written));
  return text;
}

std::optional<std::string> base64Decode(std::string_view text) {
  // A length that is no multiple of four is refused before any character is read; an empty text
  // decodes to no bytes.
  if (text.size() % 4 != 0) return std::nullopt;
  if (text.empty()) return std::string();
  std::size_t padding = 0;
  while (padding < 2 && text[text.size() - 1 - padding] == '=') ++padding;
  // EVP_DecodeBlock takes "=" anywhere and skips blanks; only the plain form
  // is a Base64 text here.
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    const char c = text[i];
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '+' || c == '/';
    // At most two trailing "=" are set aside, so a third is checked here and refused: "Q==="
    // fails.
    if (!plain) return std::nullopt;
  }
  // Three bytes per four characters: "QQ==" sizes 3, the decoder writes 3, and taking the 2
  // padding leaves one byte.
  std::string bytes(text.size() / 4 * 3, '\0');
  const int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                      reinterpret_cast<const unsigned char*>(text.data()),
                                      static_cast<int>(text.size()));
  // A negative count means the decoder failed; the second test keeps the subtraction below from
  // wrapping.
  if (written < 0 || static_cast<std::size_t>(written) < padding) return std::nullopt;
  // The block decoder counts the padding as zero bytes.
  bytes.resize(static_cast<std::size_t>(written) - padding);
  return bytes;
}

}  // namespace qv
