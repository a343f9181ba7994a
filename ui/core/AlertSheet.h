#pragma once

#include <functional>
#include <optional>
#include <string>

namespace qv::ui {

// One alert shown as a sheet on a window: what it says, its buttons and, for
// the input sheet, its one-line field. Its texts are plain text wherever they
// come from.
struct Alert {
  enum class Kind { kTip, kConfirmation, kInput, kUpgrade, kForcedUpgrade };

  // What the buttons answer.
  static constexpr int kDefaultReturn = 1;
  static constexpr int kAlternateReturn = 0;
  // The input field's size in points and its tag.
  static constexpr int kInputWidth = 200;
  static constexpr int kInputHeight = 24;
  static constexpr int kInputTag = 1000;

  // "提示" with "确定"; the text below it.
  static Alert tip(const std::string& text);
  // The text with "确定" and "取消".
  static Alert confirmation(const std::string& text);
  // The text with "确定" and "取消" and a field holding `defaultValue`.
  static Alert input(const std::string& text, const std::optional<std::string>& defaultValue);
  // "升级提示" with "现在升级" and "稍后升级"; the text below it.
  static Alert upgrade(const std::string& text);
  // "强制升级" with "马上升级" and "退出程序"; the text below it.
  static Alert forcedUpgrade(const std::string& text);

  Kind kind = Kind::kTip;
  std::string messageText;
  std::string informativeText;
  std::string defaultButton;    // answers kDefaultReturn
  std::string alternateButton;  // answers kAlternateReturn; empty when there is none
  // Escape (or closing the sheet) answers the alternate button; otherwise
  // only a button ends the sheet.
  bool cancellable = false;
  bool hasInput = false;
  std::string inputValue;  // the field's starting text
  std::string inputPlaceholder;
  bool inputDigitsOnly = false;
  int inputMaxLength = 0;  // characters the field keeps; 0 for no limit
  // The field hides what is typed (a password).
  bool secureInput = false;
};

// Where a window controller shows its sheets: the window. The Qt library
// implements it over a top-level widget; tests record. Sheets show one at a
// time, in the order they were begun. Main thread only.
class ISheetWindow {
 public:
  // The button's return code and, for the input sheet, the field's text.
  using Ended = std::function<void(int returnCode, const std::string& input)>;

  virtual ~ISheetWindow() = default;
  virtual void beginSheet(const Alert& alert, Ended ended) = 0;
};

}  // namespace qv::ui
