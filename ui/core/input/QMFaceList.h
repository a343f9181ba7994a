#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv {
class QVFaceTable;
}

namespace qv::ui {

// The addresses of the face pictures the face panel shows, one per face of
// the table: the emotion-image server ("http://host[:port]"), then
// "/zell/EmotionsImage/", the face's name and ".gif". Sorted by name, so the
// order never depends on how the table was read: names that are numbers by
// their value, before any other name; other names byte by byte.
std::vector<std::string> faceListAddresses(const QVFaceTable& faces, std::string_view emotionImageServer);

// What the face panel does with a click or a key while it shows.
struct FacePanelEventAction {
  bool close = false;
  // The event goes no further.
  bool swallow = false;
};

enum class FacePanelKey { kNone, kEscape, kReturn, kOther };

// In the panel's own window Escape and Return close it and go no further,
// everything else passes on; a click or a key in any other window closes
// the panel and still reaches that window.
FacePanelEventAction facePanelEventAction(bool inPanelWindow, FacePanelKey key);

}  // namespace qv::ui
