/*
 * Reads an archived JSON object from a file or from its bytes, and turns an object into bytes. A
 * read goes file, readWholeFile, parseArchive; a file that cannot be read or bytes that do not
 * parse both give nothing.
 */
#include "client/model/QVArchive.h"

#include "client/platform/AtomicFile.h"
#include "client/platform/Log.h"

namespace qv {

std::optional<nlohmann::json> parseArchive(std::string_view bytes, const std::filesystem::path& file) {
  // Parsing without exceptions yields a discarded value on malformed bytes, which is tested next
  // instead of caught.
  nlohmann::json object = nlohmann::json::parse(bytes, nullptr, false);
  if (object.is_discarded()) {
    Log("archive %s cannot be read; taken as empty", file.c_str());
    return std::nullopt;
  }
  return object;
}

std::optional<nlohmann::json> readArchive(const std::filesystem::path& file) {
  const std::optional<std::string> bytes = readWholeFile(file);
  // An unreadable file gives nothing without a log line from here.
  if (!bytes) return std::nullopt;
  return parseArchive(*bytes, file);
}

std::string archiveBytes(const nlohmann::json& object) {
  // Invalid UTF-8 in a text is written replaced rather than losing the list.
  return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace qv
