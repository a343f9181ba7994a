#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "ui/core/input/QMFaceList.h"
#include "ui/qt/QMEventViews.h"

class QStandardItemModel;

namespace qv {
class QVFaceTable;
}

namespace qv::ui {

class ATPopupWindow;
class QMImageCollectionViewItem;
class QMViewUitily;
class QVImageView;

// Whoever opened the face panel; every method is optional.
class QMFaceListViewControllerDelegate {
 public:
  virtual ~QMFaceListViewControllerDelegate() = default;
  // The address of the face picture the user chose.
  virtual void faceListViewSelectedKeyString(const std::string& /*address*/) {}
};

// What a pop-up panel's rules make of an event: the key pressed, or none.
FacePanelKey facePanelKeyOf(const QEvent* event);

// One face of the panel: its picture, blue behind it while it is selected.
// Clicks go through it to the grid, which reports them.
class QMFaceListCellView final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSize = 32;

  // `viewUitily` must outlive the cell.
  QMFaceListCellView(QMViewUitily& viewUitily, QWidget* parent = nullptr);

  QVImageView* imageView() const { return mImageView; }
  QString imageUrl() const { return mImageUrl; }
  void setImageUrl(const QString& address) { mImageUrl = address; }
  bool selected() const { return mSelected; }
  void setSelected(bool selected);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QVImageView* mImageView;
  QString mImageUrl;
  bool mSelected = false;
};

// The pop-up grid of chat faces from which the user picks one face to put
// into a text. One panel serves the application (sharedfaceListViewController
// in ProcessFaceList.h); whoever opens it makes itself the delegate first
// and closes it when done: a pick leaves the panel open.
//
// While it shows, it watches the whole application: Escape or Return in the
// panel closes it (the key goes no further), a click or a key in any other
// window closes it and still reaches that window, and so does the
// application going inactive. GUI thread only.
class QMFaceListViewController final : public QObject, public QMCollectionViewItemSelectedProtocol {
  Q_OBJECT

 public:
  static constexpr int kColumns = 8;
  static constexpr int kMaxRows = 6;
  static constexpr int kMargin = 6;

  // The faces of `faces`, by address on `emotionImageServer`
  // ("http://host[:port]"). `viewUitily` must outlive the panel.
  QMFaceListViewController(QMViewUitily& viewUitily, const QVFaceTable& faces,
                           const std::string& emotionImageServer);
  ~QMFaceListViewController() override;

  // The addresses of the faces, one per cell.
  const QStringList& faceList() const { return mFaceList; }
  // Not owned; whoever sets it clears it before it goes.
  QMFaceListViewControllerDelegate* delegate() const { return mDelegate; }
  void setDelegate(QMFaceListViewControllerDelegate* delegate) { mDelegate = delegate; }

  QWidget* view() const;
  QMCollectionView* collectionView() const { return mCollectionView; }
  // Made on the first showing; null before.
  ATPopupWindow* window() const { return mWindow.get(); }
  QMFaceListCellView* cellAt(int index) const;

  // Shows the panel centred on `rect`'s x with its bottom at its y (screen
  // coordinates); openers pass the mouse location and the size of the
  // button that was pressed.
  void popUpLocatedAtScreenRect(const QRect& rect);
  // Closes the panel; `send` changes nothing.
  void closeAndSendAction(bool send);
  void windowShouldClose();
  // Ends the watching.
  void windowClosed();
  bool isWatching() const { return mWatching; }

  void collectionView(QMCollectionView* view, int itemSelectedIndex) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void makeWindow();
  void showSelection();
  bool inPanelWindow(QObject* receiver) const;

  QMViewUitily& mViewUitily;
  QStringList mFaceList;
  QMFaceListViewControllerDelegate* mDelegate = nullptr;
  // The panel's view until the window takes it.
  std::unique_ptr<QWidget> mView;
  QMCollectionView* mCollectionView = nullptr;
  QStandardItemModel* mModel = nullptr;
  std::vector<QMFaceListCellView*> mCells;
  std::vector<std::unique_ptr<QMImageCollectionViewItem>> mItems;
  std::unique_ptr<ATPopupWindow> mWindow;
  QMetaObject::Connection mStateWatch;
  bool mWatching = false;
};

}  // namespace qv::ui
