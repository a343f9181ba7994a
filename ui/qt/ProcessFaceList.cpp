/*
 * Builds the process's face context and its one face panel, each made on first call and kept in a
 * function-local static. The panel takes the context's faces and emotion-image server and the
 * shared view utility, so the panel's first call also creates the context.
 */
#include "ui/qt/ProcessFaceList.h"

#include <QCoreApplication>
#include <QPointer>

#include "client/model/QVImageHosts.h"
#include "client/model/QVSession.h"
#include "client/model/QVUitily.h"
#include "ui/qt/AppSetup.h"
#include "ui/qt/ProcessViewUitily.h"
#include "ui/qt/QMFaceListViewController.h"

namespace qv::ui {

// Read once, on the first call, so the session's image hosts at that moment fix the emotion-image
// server for the rest of the process.
const QMFaceContext& processFaceContext() {
  static const QMFaceContext context{QVUitily::defaultUitily().chatFaceList(), artDir().toStdString(),
                                     QVImageHosts::url(QVSession::defaultSession().imageHosts().emotionImage, "")};
  return context;
}

QMFaceListViewController& sharedfaceListViewController() {
  // A guarded pointer reads null once the panel is deleted, so a later call builds a new panel
  // instead of returning a dangling one.
  static QPointer<QMFaceListViewController> panel;
  if (panel.isNull()) {
    panel = new QMFaceListViewController(sharedViewUitily(), processFaceContext().faces,
                                         processFaceContext().emotionImageServer);
    // Its windows must go while the application still stands.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, panel, &QObject::deleteLater);
  }
  return *panel;
}

}  // namespace qv::ui
