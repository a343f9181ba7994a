#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::ui {

// One chat log as its web view shows it: a head, the fragments from oldest
// to newest, and the tail. The document keeps the length of every fragment
// and where the next one goes, so that the oldest can be cut by its recorded
// range once the log holds kMaxFragments. Lengths and the index count bytes
// of the UTF-8 text.
//
// Main thread only.
class QMChatDocument {
 public:
  static constexpr std::size_t kMaxFragments = 50;
  static constexpr std::string_view kTail = "</body></html>";

  // Makes an empty document with `head` unless a whole one exists. A
  // document handed over with pieces that disagree is replaced (and said so
  // in the log): nothing could be cut from it safely.
  void create(std::string_view head);
  // Cuts the oldest fragment while the document holds kMaxFragments or more.
  void deleteOver();
  // The newest fragment, after cutting the oldest when the log is full; the
  // document is made with `head` first when there is none. An empty fragment
  // takes its place too.
  void add(std::string_view head, std::string_view fragment);
  void drop();

  bool exists() const { return mText.has_value(); }
  // Whether the text, index and lengths agree: head, fragments, tail.
  bool isWhole() const;
  // The head's length as the document records it; only while isWhole().
  std::uint64_t headLength() const;

  const std::optional<std::string>& text() const { return mText; }
  std::uint64_t insertIndex() const { return mInsertIndex; }
  const std::vector<std::uint64_t>& lengths() const { return mLengths; }
  // The pieces of a handed-over document, one by one.
  void setText(std::optional<std::string> text) { mText = std::move(text); }
  void setInsertIndex(std::uint64_t index) { mInsertIndex = index; }
  void setLengths(std::vector<std::uint64_t> lengths) { mLengths = std::move(lengths); }

 private:
  std::optional<std::string> mText;
  std::uint64_t mInsertIndex = 0;
  std::vector<std::uint64_t> mLengths;
};

}  // namespace qv::ui
