/*
 * Decides from the process's user ids and environment whether the web engine would refuse to
 * start, and tells the user so both on the terminal and in a modal warning box.
 */
#include "WebEngineSandbox.h"

#include <unistd.h>

#include <QMessageBox>
#include <QSocketNotifier>
#include <QString>
#include <cstdlib>
#include <string_view>

#include "client/platform/LogFile.h"
#include "ui/core/ProcessSignals.h"

namespace qv::ui {

WebEngineSandbox WebEngineSandbox::ofProcess() {
  WebEngineSandbox sandbox;
  // Root when either the real or the effective user id is 0, so a set-user-id start counts too.
  sandbox.root = ::getuid() == 0 || ::geteuid() == 0;
  const char* flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
  // Either variable is enough; the flags are searched as a substring, so the switch counts at any
  // position in the list.
  sandbox.switchedOff = std::getenv("QTWEBENGINE_DISABLE_SANDBOX") != nullptr ||
                        (flags != nullptr && std::string_view(flags).find("--no-sandbox") != std::string_view::npos);
  return sandbox;
}

void tellWebEngineRefusesRoot() {
  tellUser(
      "quaver: cannot run as root: its web engine (the chat logs, the web login) refuses to run as root unless "
      "its sandbox is switched off. Run quaver as your own user; or, to run the web pages without the sandbox, "
      "set QTWEBENGINE_DISABLE_SANDBOX=1");
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Quaver"), QStringLiteral("Quaver 不能以 root 身份运行"),
                  QMessageBox::Ok);
  box.setObjectName(QStringLiteral("rootRefusal"));
  box.setInformativeText(QStringLiteral(
      "聊天记录和网页登录所用的网页组件在 root 身份下无法启用沙箱，会拒绝运行。请以普通用户身份运行 Quaver。\n\n"
      "若确需以 root 身份运行，请设置环境变量 QTWEBENGINE_DISABLE_SANDBOX=1 后再启动（网页将不受沙箱保护）。"));
  // A desktop logout or Ctrl+C closes it like the button.
  if (ProcessSignals::quitFd() >= 0) {
    // Parented to the box, so it goes with it; the quit request is taken before the box is
    // rejected, which ends exec.
    auto* quit = new QSocketNotifier(ProcessSignals::quitFd(), QSocketNotifier::Read, &box);
    QObject::connect(quit, &QSocketNotifier::activated, &box, [&box] {
      if (ProcessSignals::takeQuitRequest()) box.reject();
    });
  }
  box.exec();
}

}  // namespace qv::ui
