/*
 * Each kind of alert is built through one helper that fills the title, the body and both button
 * labels; confirmation then makes the sheet cancellable, and input starts from a confirmation and
 * adds the field. Tip, upgrade and forcedUpgrade put the text under a fixed title.
 */
#include "ui/core/AlertSheet.h"

namespace qv::ui {

namespace {

constexpr char kOk[] = "确定";
constexpr char kCancel[] = "取消";

// An alert with its title, the text below it and its buttons.
Alert make(Alert::Kind kind, const std::string& message, const std::string& text, const char* accept,
           const char* refuse) {
  Alert alert;
  alert.kind = kind;
  alert.messageText = message;
  alert.informativeText = text;
  alert.defaultButton = accept;
  alert.alternateButton = refuse;
  return alert;
}

}  // namespace

Alert Alert::tip(const std::string& text) { return make(Kind::kTip, "提示", text, kOk, ""); }

Alert Alert::confirmation(const std::string& text) {
  // Here the text itself is the title and the body stays empty.
  Alert alert = make(Kind::kConfirmation, text, "", kOk, kCancel);
  alert.cancellable = true;
  return alert;
}

Alert Alert::input(const std::string& text, const std::optional<std::string>& defaultValue) {
  Alert alert = confirmation(text);
  alert.kind = Kind::kInput;
  alert.hasInput = true;
  // No default value starts the field empty.
  alert.inputValue = defaultValue.value_or("");
  return alert;
}

Alert Alert::upgrade(const std::string& text) {
  return make(Kind::kUpgrade, "升级提示", text, "现在升级", "稍后升级");
}

// Like tip and upgrade, this is left not cancellable, so Escape does nothing and only one of the
// two buttons ends the sheet.
Alert Alert::forcedUpgrade(const std::string& text) {
  return make(Kind::kForcedUpgrade, "强制升级", text, "马上升级", "退出程序");
}

}  // namespace qv::ui
