#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/core/room/GiftPanelController.h"
#include "ui/qt/QMEventViews.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QPushButton;
class QStandardItemModel;

namespace qv::ui {

class ATPopupWindow;
class QMViewUitily;
class QVImageView;

// The pop-ups' background: a rounded box with a pointer along its bottom,
// in the window's background colour. The pointer sits at the bottom's
// centre until told where its tip goes (the button a pop-up moved aside to
// stay on the screen opened from), and always on the box's straight edge.
class ATBorderView final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kPointerHeight = 15;
  static constexpr int kPointerWidth = 30;
  static constexpr int kRadius = 10;
  explicit ATBorderView(QWidget* parent = nullptr);
  // Puts the pointer's tip at `x` across the view, as far as the straight
  // edge allows.
  void setPointerTip(int x);
  // Where the tip is drawn, across the view.
  int pointerTip() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<int> mPointerTip;
};

// One gift of the grid: its picture, name and price, gray behind it while
// it is selected. Clicks go through it to the grid.
class QMGiftListCellView final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 62;
  static constexpr int kHeight = 78;
  QMGiftListCellView(QMViewUitily& viewUitily, QWidget* parent = nullptr);
  QVImageView* giftImageView() const { return mImage; }
  QLabel* giftName() const { return mName; }
  QLabel* giftPrice() const { return mPrice; }
  bool selected() const { return mSelected; }
  void setSelected(bool selected);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QVImageView* mImage;
  QLabel* mName;
  QLabel* mPrice;
  bool mSelected = false;
};

// The gift panel ("GiftListTable"): the room's gift categories as segments
// ("giftCategorySeg", one "giftCategoryN" button each), the gifts of the
// chosen one in a grid ("giftListView", cells "giftN"), the count box
// ("giftNumComboBox") and the balance ("balanceTextField"). A click on a
// gift sends that many of it to the room window's chat target. The segment
// row's frame is given as the logic gives it, y from the panel's bottom.
//
// While it shows it watches the application: a click or a key in the room
// window closes it and still reaches the room window; in the panel Escape
// and Return close it and go no further; in another window (a tip) they
// close it and still reach that window. A gift chosen is told
// (giftChosen), so that the room window can take the keyboard back. GUI
// thread only.
class QMGiftListViewController final : public QObject,
                                       public IGiftPanelView,
                                       public QMCollectionViewItemSelectedProtocol {
  Q_OBJECT

 public:
  static constexpr int kWidth = 522;
  static constexpr int kHeight = 262;
  static constexpr int kColumns = 8;

  // Everything passed must outlive the panel.
  QMGiftListViewController(QMViewUitily& viewUitily, QWidget* roomWindow, QVSession& session,
                           IRoomInputServices& services, GiftPanelRoom room);
  ~QMGiftListViewController() override;

  GiftPanelController& controller() { return mController; }
  QWidget* view() const { return mView; }
  // Made on the first showing; null before.
  ATPopupWindow* window() const { return mWindow.get(); }
  QMCollectionView* giftListView() const { return mGrid; }
  QWidget* giftCategorySeg() const { return mSegments; }
  QComboBox* giftNumComboBox() const { return mCount; }
  QMGiftListCellView* cellAt(int index) const;

  // The category row is rebuilt, then the panel shows centred on `rect`'s x
  // with its bottom (the pointer's tip) at its y, in screen coordinates.
  void popUpLocatedAtScreenRect(const QRect& rect);
  void closeAndSendAction(bool send);
  void windowClosed();
  bool isWatching() const { return mWatching; }

  // IGiftPanelView.
  void setCategorySegments(const std::vector<std::string>& names, const std::vector<int>& widths) override;
  void setCategoryFrame(int x, int y, int width, int height) override;
  void selectCategory(int index) override;
  void setGifts(const std::vector<std::shared_ptr<QVGiftItem>>& gifts) override;
  void clearSelection() override;
  std::string countText() const override;
  void setCountText(const std::string& text) override;
  void setBalance(std::int64_t balance) override;

  void collectionView(QMCollectionView* view, int itemSelectedIndex) override;

 signals:
  // A gift was clicked and sent (or refused with a tip).
  void giftChosen();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showSelection();

  QMViewUitily& mViewUitily;
  QPointer<QWidget> mRoomWindow;
  // Owned by the window once there is one, else here.
  std::unique_ptr<QWidget> mOwnedView;
  ATBorderView* mView;
  QWidget* mSegments;
  QButtonGroup* mSegmentGroup;
  QMCollectionView* mGrid;
  QStandardItemModel* mModel;
  std::vector<QMGiftListCellView*> mCells;
  QComboBox* mCount;
  QLabel* mBalance;
  std::unique_ptr<ATPopupWindow> mWindow;
  bool mWatching = false;
  bool mSettingCount = false;
  // Last: it works on the widgets above.
  GiftPanelController mController;
};

// The balance as the locale writes a decimal number, always grouped.
QString groupedBalance(std::int64_t balance);

}  // namespace qv::ui
