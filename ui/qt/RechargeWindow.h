#pragma once

#include <QMainWindow>

#include <memory>
#include <string>
#include <vector>

#include "ui/core/HallWindows.h"
#include "ui/core/QMRechargeWindowController.h"
#include "ui/qt/AlertSheet.h"
#include "ui/qt/QtWindow.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace qv::ui {

// The recharge window ("QMRechargeWindowController"): the balance
// ("balanceTextField"), the spinner ("progressIndicator"), the product
// table ("tableView": title and price; a click on a row buys it), which a
// notice of why nothing can be bought ("noticeTextField") takes the place
// of, the customer-service button ("connectKeFu") and the "closeButton"
// (as Escape). GUI thread only.
class RechargeWindow final : public QMainWindow, public IRechargeView {
  Q_OBJECT

 public:
  RechargeWindow();
  // Null detaches; the controller must outlive its attachment.
  void attach(QMRechargeWindowController* controller) { mController = controller; }

  QTableWidget* table() const { return mTable; }

  void setBalanceText(const std::string& text) override;
  void setProducts(const std::vector<RechargeProductRow>& rows) override;
  void setTableEnabled(bool enabled) override;
  void setSpinnerRunning(bool running) override;
  void clearSelection() override;
  void makeKeyWindow() override;
  void setNotice(const std::optional<std::string>& text) override;

 private:
  QMRechargeWindowController* mController = nullptr;
  QLabel* mNotice = nullptr;
  QLabel* mBalance = nullptr;
  QProgressBar* mSpinner = nullptr;
  QTableWidget* mTable = nullptr;
  QPushButton* mKeFu = nullptr;
};

// The recharge window's controller as the hall holds it: the window, its
// sheets and the recharge logic, made together and gone together.
class RechargeWindowController final : public IRechargeWindowController {
 public:
  // Without a `decimalText` of its own, the balance is written with the
  // grouping of the user's locale.
  RechargeWindowController(BaseWindowServices services, RechargeWindowEnvironment environment);
  ~RechargeWindowController() override;

  IWindow* window() override { return &mAdapter; }
  void getProductListContent() override { mController->getProductListContent(); }

  RechargeWindow* widget() const { return mWindow.get(); }
  QMRechargeWindowController& controller() const { return *mController; }

 private:
  std::unique_ptr<RechargeWindow> mWindow;
  QtWindow mAdapter;
  QtSheetWindow mSheets;
  std::unique_ptr<QMRechargeWindowController> mController;
};

}  // namespace qv::ui
