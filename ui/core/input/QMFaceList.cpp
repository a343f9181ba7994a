/*
 * Supplies the face panel with its picture addresses and its reaction to events. faceListAddresses
 * takes every name in the table, sorts them with comesBefore, and builds each address with ".gif"
 * appended. Names faceAddress cannot turn into an address are left out. facePanelEventAction is a
 * pure decision on where an event happened and which key it was.
 */
#include "ui/core/input/QMFaceList.h"

#include <algorithm>

#include "client/model/QVFaceTable.h"
#include "ui/core/richtext/YXControlFields.h"

namespace qv::ui {

namespace {

constexpr std::string_view kFaceType = ".gif";

bool isNumber(std::string_view name) {
  // An empty name is not a number, so it sorts with the other names.
  return !name.empty() && std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; });
}

// Numbers by value without reading them into an integer: fewer digits (after
// leading zeros) first, then digit by digit.
bool comesBefore(std::string_view a, std::string_view b) {
  const bool numberA = isNumber(a);
  const bool numberB = isNumber(b);
  if (numberA != numberB) return numberA;
  if (numberA) {
    // Leading zeros are stripped and "000" becomes empty. "007" comes before "10" because it has
    // fewer digits, and equal values such as "07" and "7" fall through to the byte order, putting
    // "07" first.
    const auto significant = [](std::string_view n) { return n.substr(std::min(n.find_first_not_of('0'), n.size())); };
    const std::string_view valueA = significant(a);
    const std::string_view valueB = significant(b);
    if (valueA.size() != valueB.size()) return valueA.size() < valueB.size();
    if (valueA != valueB) return valueA < valueB;
  }
  return a < b;
}

}  // namespace

std::vector<std::string> faceListAddresses(const QVFaceTable& faces, std::string_view emotionImageServer) {
  std::vector<std::string> names;
  for (const QVFaceTable::Face& face : faces.faces()) names.push_back(face.imageName);
  std::ranges::sort(names, comesBefore);
  std::vector<std::string> addresses;
  for (const std::string& name : names) {
    // A name without an address is skipped, so the list can be shorter than the table.
    if (auto address = control_fields::faceAddress(emotionImageServer, name + std::string(kFaceType))) {
      addresses.push_back(std::move(*address));
    }
  }
  return addresses;
}

FacePanelEventAction facePanelEventAction(bool inPanelWindow, FacePanelKey key) {
  if (!inPanelWindow) return {.close = true, .swallow = false};
  // In the panel, kNone and kOther leave both flags false, so the event passes on and the panel
  // stays open.
  const bool closingKey = key == FacePanelKey::kEscape || key == FacePanelKey::kReturn;
  return {.close = closingKey, .swallow = closingKey};
}

}  // namespace qv::ui
