/*
 * Keeps one chat log's text as head, fragments and tail, together with the byte length of each
 * fragment and the index just before the tail. create, deleteOver and add keep these three in
 * step, and isWhole checks them, so the oldest fragment is only cut from a document whose pieces
 * agree.
 */
#include "ui/core/room/QMChatDocument.h"

#include <numeric>

#include "client/platform/Log.h"

namespace qv::ui {

bool QMChatDocument::isWhole() const {
  if (!mText) return false;
  std::uint64_t sum = 0;
  for (const std::uint64_t length : mLengths) {
    // Each length is checked against the text that remains before it is added, so the sum can
    // neither wrap nor pass the text's size.
    if (length > mText->size() - sum) return false;
    sum += length;
  }
  if (sum > mInsertIndex) return false;
  const std::string_view text(*mText);
  // Example: a 100-byte text whose 14-byte tail "</body></html>" ends it needs an insert index of
  // exactly 86.
  return text.size() >= kTail.size() && mInsertIndex == text.size() - kTail.size() && text.ends_with(kTail);
}

std::uint64_t QMChatDocument::headLength() const {
  return mInsertIndex - std::accumulate(mLengths.begin(), mLengths.end(), std::uint64_t{0});
}

void QMChatDocument::create(std::string_view head) {
  if (mText && isWhole()) return;
  if (mText) Log("chat document: the handed-over pieces disagree; a new document starts");
  mText = std::string(head) + std::string(kTail);
  mInsertIndex = head.size();
  mLengths.clear();
}

void QMChatDocument::deleteOver() {
  if (!isWhole()) return;
  // At 50 fragments the oldest goes, so after add there are again 50.
  while (mLengths.size() >= kMaxFragments) {
    const std::uint64_t oldest = mLengths.front();
    // The oldest fragment starts right after the head.
    mText->erase(headLength(), oldest);
    mLengths.erase(mLengths.begin());
    mInsertIndex -= oldest;
  }
}

void QMChatDocument::add(std::string_view head, std::string_view fragment) {
  create(head);
  deleteOver();
  mText->insert(mInsertIndex, fragment);
  mLengths.push_back(fragment.size());
  mInsertIndex += fragment.size();
}

void QMChatDocument::drop() {
  mText.reset();
  mInsertIndex = 0;
  mLengths.clear();
}

}  // namespace qv::ui
