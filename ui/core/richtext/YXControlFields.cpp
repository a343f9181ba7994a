/*
 * Cuts peer-supplied control strings into pieces without copying. Every piece except a face
 * address is a string_view into the caller's text and is valid only while that text lives.
 * controlParts separates the text from the images, split and textRunFields cut those parts into
 * runs and fields, and faceRun and faceAddress turn one image run into a picture address.
 */
#include "ui/core/richtext/YXControlFields.h"

#include "client/model/QVStringCategory.h"

namespace qv::ui::control_fields {

namespace {
constexpr std::string_view kFacePath = "/zell/EmotionsImage/";
}  // namespace

ControlParts controlParts(std::string_view control) {
  const std::size_t bar = control.find('|');
  // A missing bar leaves images as nullopt, which is not the same as the empty image part that a
  // trailing "|" gives.
  if (bar == std::string_view::npos) return {control, std::nullopt};
  return {control.substr(0, bar), control.substr(bar + 1)};
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  // Each cut removes the piece and its separator from the front, so "a::b" cut at ':' gives "a",
  // "", "b", and a trailing separator gives a last empty piece.
  for (std::size_t cut = text.find(separator); cut != std::string_view::npos; cut = text.find(separator)) {
    pieces.push_back(text.substr(0, cut));
    text.remove_prefix(cut + 1);
  }
  pieces.push_back(text);
  return pieces;
}

std::vector<std::string_view> textRunFields(std::string_view run) {
  std::vector<std::string_view> fields;
  for (;;) {
    std::size_t cut = run.find(':');
    // A comma is looked for only once no colon is left: "1:2,3:4" gives "1", "2,3", "4".
    if (cut == std::string_view::npos) cut = run.find(',');
    if (cut == std::string_view::npos) break;
    fields.push_back(run.substr(0, cut));
    run.remove_prefix(cut + 1);
  }
  fields.push_back(run);
  return fields;
}

std::optional<FaceRun> faceRun(std::string_view run) {
  const std::vector<std::string_view> fields = split(run, ':');
  // A run without a colon, or one such as "1a:", has no usable name and gives no face.
  if (fields.size() < 2 || fields[1].empty()) return std::nullopt;
  FaceRun face;
  face.position = static_cast<std::uint32_t>(QVStringCategory::exchageValue(fields[0]));
  face.name = fields[1];
  return face;
}

std::optional<std::string> faceAddress(std::string_view server, std::string_view name) {
  // These names would pass through unescaped, because '.' is unreserved, and would act as path
  // steps; every other name has its '/' escaped.
  if (name == "." || name == "..") return std::nullopt;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string address(server);
  address += kFacePath;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      address += c;
    } else {
      // Each byte is escaped on its own, so "/" becomes "%2F" and a multibyte UTF-8 character
      // becomes several %XX triples.
      address += '%';
      address += kHex[byte >> 4];
      address += kHex[byte & 0x0F];
    }
  }
  return address;
}

}  // namespace qv::ui::control_fields
