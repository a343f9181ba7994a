/*
 * Reads the chat style sheet, the bundled resource named html_css of type htm, in one piece; when
 * it cannot be read, logs the path and returns nothing.
 */
#include "ui/core/chat/QVChatStyleSheet.h"

#include "client/platform/AtomicFile.h"
#include "client/platform/Log.h"
#include "client/platform/Paths.h"

namespace qv::ui::chatstyle {

std::optional<std::string> load(const Paths& paths) {
  const std::filesystem::path file = paths.bundleResource("html_css", "htm");
  std::optional<std::string> sheet = readWholeFile(file);
  if (!sheet) Log("chat style sheet: cannot read %s", file.string().c_str());
  return sheet;
}

}  // namespace qv::ui::chatstyle
