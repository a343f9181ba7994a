#pragma once

#include <QFile>
#include <QPoint>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <string>
#include <vector>

#include "ViewUitilyGuiFixture.h"
#include "client/model/QVFaceTable.h"
#include "ui/core/input/QMFaceAttachment.h"
#include "ui/qt/QMFaceListViewController.h"

namespace qv::ui::testing {

// Writes down the faces the panel reports.
class RecordingFaceDelegate final : public QMFaceListViewControllerDelegate {
 public:
  void faceListViewSelectedKeyString(const std::string& address) override { chosen.push_back(address); }
  std::vector<std::string> chosen;
};

// A click as the display delivers it: through the widget's window.
inline void click(QWidget* widget, QPoint at = {}) {
  const QPoint local = at.isNull() ? widget->rect().center() : at;
  QTest::mouseClick(widget->window()->windowHandle(), Qt::LeftButton, {}, widget->mapTo(widget->window(), local));
}

// A click on the face at `index` of the panel's grid.
inline void clickFace(QMFaceListViewController& panel, int index) {
  QMCollectionView* grid = panel.collectionView();
  click(grid->viewport(), grid->visualRect(grid->model()->index(index, 0)).center());
}

// The product's face table and generated pictures, with the fake web
// services as the emotion-image server handing out the faces' pictures.
class FaceGuiFixture : public ViewUitilyGuiFixture {
 protected:
  FaceGuiFixture() {
    for (const QVFaceTable::Face& face : table.faces()) {
      const std::string path = "/zell/EmotionsImage/" + face.imageName + ".gif";
      QFile picture(QStringLiteral(QV_UI_ART_DIR "/server") + QString::fromStdString(path));
      EXPECT_TRUE(picture.open(QIODevice::ReadOnly)) << path;
      server.Route(path, testbed::WebReply::Ok(picture.readAll().toStdString()));
    }
  }

  std::string faceUrl(const std::string& name) const { return url("/zell/EmotionsImage/" + name); }

  // A click as the display would deliver it: through the widget's window.
  const QVFaceTable table = QVFaceTable::load(QV_FACE_TABLE);
  const QMFaceContext faces{table, QV_UI_ART_DIR, server.BaseUrl()};
};

}  // namespace qv::ui::testing
