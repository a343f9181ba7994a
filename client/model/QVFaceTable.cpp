/*
 * Loads the face table from a JSON file and answers lookups in both directions by a linear search
 * in the loaded order, so where codes or picture names repeat, the earliest entry decides.
 */
#include "client/model/QVFaceTable.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "client/platform/AtomicFile.h"
#include "client/platform/Log.h"

namespace qv {

QVFaceTable QVFaceTable::load(const std::filesystem::path& file) {
  const std::optional<std::string> bytes = readWholeFile(file);
  if (!bytes) {
    Log("face table %s is missing: chat texts carry no faces", file.c_str());
    return {};
  }
  // The non-throwing parse marks bad JSON as discarded, so a corrupt file gives an empty table and
  // a log line instead of an exception.
  const nlohmann::json list = nlohmann::json::parse(*bytes, nullptr, false);
  if (list.is_discarded() || !list.is_array()) {
    Log("face table %s cannot be read: chat texts carry no faces", file.c_str());
    return {};
  }
  std::vector<Face> faces;
  for (const nlohmann::json& entry : list) {
    if (!entry.is_object()) continue;
    const auto image = entry.find("image");
    const auto code = entry.find("code");
    // An entry missing either key, or holding a non-string under one, is skipped; the remaining
    // entries keep their file order.
    if (image == entry.end() || code == entry.end() || !image->is_string() || !code->is_string()) continue;
    faces.push_back({image->get<std::string>(), code->get<std::string>()});
  }
  return QVFaceTable(std::move(faces));
}

std::string QVFaceTable::imageNameForCode(std::string_view code) const {
  // The projection compares the code with each Face::code; an unknown code gives the fallback
  // picture name, never an empty text.
  const auto found = std::ranges::find(mFaces, code, &Face::code);
  return found != mFaces.end() ? found->imageName : "Icon_notFound";
}

bool QVFaceTable::containsImageName(std::string_view imageName) const {
  return std::ranges::find(mFaces, imageName, &Face::imageName) != mFaces.end();
}

std::optional<std::string> QVFaceTable::codeForImageName(std::string_view imageName) const {
  const auto found = std::ranges::find(mFaces, imageName, &Face::imageName);
  // Unlike imageNameForCode, a miss gives no value rather than a fallback.
  if (found == mFaces.end()) return std::nullopt;
  return found->code;
}

}  // namespace qv
