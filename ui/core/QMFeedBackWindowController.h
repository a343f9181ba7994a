#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "ui/core/QMBaseWindowController.h"

namespace qv::ui {

// The feedback window: sends the text through the account manager and
// shows, as a tip, whether it went and, later, how the service answered
// (feedBackResult, forwarded by the hall); a text the service took is
// emptied from the window, so that it is not sent twice. Main thread only.
class QMFeedBackWindowController final : public QMBaseWindowController {
 public:
  static constexpr char kEmptyText[] = "内容不能为空，请填写！";
  static constexpr char kNoNetworkText[] = "无法连接网络，请配置您的网络重新尝试！";
  static constexpr char kSentText[] = "提交成功，感谢您提出的宝贵意见";
  static constexpr char kFailedText[] = "提交失败，请重新提交！";

  // The account manager's sendFeedBackContent: false when nothing was sent
  // (no network).
  using Sender = std::function<bool(const std::string& content)>;

  // `window` must outlive the controller; `emptyText` empties the window's
  // text.
  QMFeedBackWindowController(ISheetWindow& window, BaseWindowServices services, Sender send,
                             std::function<void()> emptyText);

  // The text without its six-per-em spaces (U+2006), which the text view
  // leaves between characters it lays out.
  static std::string withoutSixPerEmSpaces(std::string_view text);

  // The user sends `text`, the text view's content.
  void submitFeedBack(const std::string& text);
  void feedBackResult(bool success);

 private:
  const Sender mSend;
  const std::function<void()> mEmptyText;
};

}  // namespace qv::ui
