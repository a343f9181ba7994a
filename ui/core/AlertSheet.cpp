#include "ui/core/AlertSheet.h"

namespace qv::ui {

namespace {
constexpr char kOk[] = "确定";
constexpr char kCancel[] = "取消";
}  // namespace

Alert Alert::tip(const std::string& text) {
  Alert alert;
  alert.kind = Kind::kTip;
  alert.messageText = "提示";
  alert.informativeText = text;
  alert.defaultButton = kOk;
  return alert;
}

Alert Alert::confirmation(const std::string& text) {
  Alert alert;
  alert.kind = Kind::kConfirmation;
  alert.messageText = text;
  alert.defaultButton = kOk;
  alert.alternateButton = kCancel;
  alert.cancellable = true;
  return alert;
}

Alert Alert::input(const std::string& text, const std::optional<std::string>& defaultValue) {
  Alert alert = confirmation(text);
  alert.kind = Kind::kInput;
  alert.hasInput = true;
  alert.inputValue = defaultValue.value_or("");
  return alert;
}

Alert Alert::upgrade(const std::string& text) {
  Alert alert;
  alert.kind = Kind::kUpgrade;
  alert.messageText = "升级提示";
  alert.informativeText = text;
  alert.defaultButton = "现在升级";
  alert.alternateButton = "稍后升级";
  return alert;
}

Alert Alert::forcedUpgrade(const std::string& text) {
  Alert alert;
  alert.kind = Kind::kForcedUpgrade;
  alert.messageText = "强制升级";
  alert.informativeText = text;
  alert.defaultButton = "马上升级";
  alert.alternateButton = "退出程序";
  return alert;
}

}  // namespace qv::ui
