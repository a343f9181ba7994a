/*
 * Sends feedback text through an injected sender after stripping U+2006 characters, and reports
 * each outcome as a tip on the window. When the later result is a success, the injected emptyText
 * callback clears the window before the tip shows.
 */
#include "ui/core/QMFeedBackWindowController.h"

#include <cassert>
#include <utility>

namespace qv::ui {

namespace {
constexpr std::string_view kSixPerEmSpace = "\u2006";
}  // namespace

QMFeedBackWindowController::QMFeedBackWindowController(ISheetWindow& window, BaseWindowServices services, Sender send,
                                                       std::function<void()> emptyText)
    : QMBaseWindowController(window, std::move(services)), mSend(std::move(send)), mEmptyText(std::move(emptyText)) {
  assert(mSend && mEmptyText && "the feedback window needs the account manager and its text");
}

std::string QMFeedBackWindowController::withoutSixPerEmSpaces(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  // Appends each piece between matches and skips the match's bytes: for "a", U+2006, "b" it
  // appends "a", moves past the three-byte UTF-8 space, then appends "b" and stops at npos.
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t found = text.find(kSixPerEmSpace, at);
    kept.append(text.substr(at, found == std::string_view::npos ? std::string_view::npos : found - at));
    if (found == std::string_view::npos) break;
    at = found + kSixPerEmSpace.size();
  }
  return kept;
}

void QMFeedBackWindowController::submitFeedBack(const std::string& text) {
  // Emptiness is checked before stripping, so text made only of six-per-em spaces is passed to the
  // sender as an empty string.
  if (text.empty()) {
    addTipView(kEmptyText);
    return;
  }
  // A false return from the sender means nothing went out; success only arrives later through
  // feedBackResult.
  if (!mSend(withoutSixPerEmSpaces(text))) addTipView(kNoNetworkText);
}

void QMFeedBackWindowController::feedBackResult(bool success) {
  if (success) mEmptyText();
  addTipView(success ? kSentText : kFailedText);
}

}  // namespace qv::ui
