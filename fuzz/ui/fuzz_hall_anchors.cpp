// The popular-anchor answer as the hall shows it: the service's GB18030
// JSON read as the web-service manager reads it, then each entry made into
// a row of the anchors table, its photo's address read from the JSON text
// in its "upic". The input also serves as one anchor's "upic" text directly.
// No crash, no hang; a row's picture address is only ever the photo's "url".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "client/model/QVUitilyText.h"
#include "client/services/QVHallListAnswers.h"
#include "ui/core/hall/QMHallWindowController.h"

namespace {

using qv::ui::HallTableCellContent;
using qv::ui::QMHallWindowController;

void require(bool condition) {
  if (!condition) std::abort();
}

void checkRow(const nlohmann::json& anchor) {
  const std::optional<HallTableCellContent> cell = QMHallWindowController::anchorCell(anchor);
  require(cell.has_value() == anchor.is_object());
  if (!cell) return;
  require(cell->identifier == QMHallWindowController::kAnchorCellIdentifier);
  if (!cell->pictureURL) return;
  const auto upic = anchor.find("upic");
  require(upic != anchor.end());
  const std::string photoText = upic->is_string() ? upic->get<std::string>() : upic->dump();
  const nlohmann::json photo = nlohmann::json::parse(photoText, nullptr, false);
  require(photo.is_object() && photo.value("url", std::string()) == *cell->pictureURL);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = qv::QVUitilyText::exchangeString(bytes);
  if (const std::optional<nlohmann::json> anchors = qv::popularAnchorsAnswer(text)) {
    require(anchors->is_array());
    for (const nlohmann::json& anchor : *anchors) checkRow(anchor);
  }
  // The same text as the photo's own JSON, and as the other fields.
  nlohmann::json anchor = nlohmann::json::object();
  anchor["upic"] = text;
  anchor["nickname"] = text;
  const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  if (!parsed.is_discarded()) anchor["applaud"] = parsed;
  checkRow(anchor);
  return 0;
}
