/*
 * Builds the recharge window's widgets and passes table clicks and the customer-service button to
 * an attached QMRechargeWindowController, which drives the view through the setters here.
 * RechargeWindowController owns the window, its adapter, its sheets and the logic together. It
 * makes the window first, hands it to the logic, attaches the logic so user actions reach it, and
 * then calls windowDidLoad. Its destructor detaches before destroying them in reverse order.
 */
#include "ui/qt/RechargeWindow.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "ui/qt/AppSetup.h"

namespace qv::ui {

RechargeWindow::RechargeWindow() {
  setObjectName(QStringLiteral("QMRechargeWindowController"));
  setWindowTitle(QStringLiteral("充值"));
  auto* content = new QWidget;
  auto* layout = new QVBoxLayout(content);

  auto* top = new QHBoxLayout;
  mBalance = new QLabel;
  mBalance->setObjectName(QStringLiteral("balanceTextField"));
  mBalance->setTextFormat(Qt::PlainText);
  mSpinner = new QProgressBar;
  mSpinner->setObjectName(QStringLiteral("progressIndicator"));
  // A range of 0 to 0 turns the progress bar into a busy indicator with no value, standing in for
  // a spinner; it stays hidden until setSpinnerRunning(true).
  mSpinner->setRange(0, 0);
  mSpinner->setTextVisible(false);
  mSpinner->setFixedWidth(80);
  mSpinner->hide();
  top->addWidget(mBalance, 1);
  top->addWidget(mSpinner);
  layout->addLayout(top);

  mNotice = new QLabel;
  mNotice->setObjectName(QStringLiteral("noticeTextField"));
  mNotice->setTextFormat(Qt::PlainText);
  mNotice->setWordWrap(true);
  mNotice->setAlignment(Qt::AlignCenter);
  mNotice->hide();
  layout->addWidget(mNotice, 1);

  mTable = new QTableWidget(0, 2);
  mTable->setObjectName(QStringLiteral("tableView"));
  mTable->setHorizontalHeaderLabels({QStringLiteral("商品"), QStringLiteral("价格")});
  mTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  mTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  mTable->verticalHeader()->hide();
  mTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  mTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  mTable->setSelectionMode(QAbstractItemView::SingleSelection);
  // Whole rows, never half of one, as the table scrolls.
  mTable->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  layout->addWidget(mTable, 1);

  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  mKeFu = new QPushButton(QStringLiteral("联系客服"));
  mKeFu->setObjectName(QStringLiteral("connectKeFu"));
  mKeFu->setAutoDefault(false);
  bottom->addWidget(mKeFu);
  bottom->addWidget(closeButtonFor(this));
  layout->addLayout(bottom);
  setCentralWidget(content);
  resize(360, 320);

  // Clicks before attach or after the destructor's detach are dropped; the row index passes
  // straight on, so row N is the Nth entry of the last setProducts list.
  connect(mTable, &QTableWidget::cellClicked, this, [this](int row, int /*column*/) {
    if (mController != nullptr) mController->tableViewShouldSelectRow(row);
  });
  connect(mKeFu, &QPushButton::clicked, this, [this] {
    if (mController != nullptr) mController->connectKeFu();
  });
}

void RechargeWindow::setBalanceText(const std::string& text) { mBalance->setText(QString::fromStdString(text)); }

void RechargeWindow::setProducts(const std::vector<RechargeProductRow>& rows) {
  // clearContents keeps the rows; setRowCount then sizes the table to the new list, so an empty
  // list leaves no rows. The product identifier rides along in the title cell's UserRole.
  mTable->clearContents();
  mTable->setRowCount(static_cast<int>(rows.size()));
  int row = 0;
  for (const RechargeProductRow& product : rows) {
    auto* title = new QTableWidgetItem(QString::fromStdString(product.title));
    title->setData(Qt::UserRole, QString::fromStdString(product.productIdentifier));
    auto* price = new QTableWidgetItem(QString::fromStdString(product.price));
    price->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    mTable->setItem(row, 0, title);
    mTable->setItem(row, 1, price);
    ++row;
  }
}

void RechargeWindow::setTableEnabled(bool enabled) { mTable->setEnabled(enabled); }

void RechargeWindow::setSpinnerRunning(bool running) { mSpinner->setVisible(running); }

void RechargeWindow::clearSelection() { mTable->clearSelection(); }

void RechargeWindow::setNotice(const std::optional<std::string>& text) {
  mNotice->setText(text ? QString::fromStdString(*text) : QString());
  mNotice->setVisible(text.has_value());
  // The notice says why nothing can be bought: an empty table under it
  // would only contradict it.
  mTable->setVisible(!text.has_value());
}

void RechargeWindow::makeKeyWindow() {
  raise();
  activateWindow();
}

RechargeWindowController::RechargeWindowController(BaseWindowServices services,
                                                   RechargeWindowEnvironment environment)
    : mWindow(std::make_unique<RechargeWindow>()), mAdapter(mWindow.get()), mSheets(mWindow.get()) {
  // The default writes integers with the default locale's grouping, e.g. 12345 as "12,345" in an
  // English locale.
  if (!environment.decimalText) {
    environment.decimalText = [](std::int64_t value) {
      return QLocale().toString(static_cast<qlonglong>(value)).toStdString();
    };
  }
  // Member order matters: mWindow is declared first, so mAdapter and mSheets already hold a live
  // window, and the logic made here after them can use both.
  mController =
      std::make_unique<QMRechargeWindowController>(mSheets, std::move(services), *mWindow, std::move(environment));
  mWindow->attach(mController.get());
  mController->windowDidLoad();
}

// Detaching first keeps any signal raised during teardown from reaching the logic being destroyed;
// the logic then goes before the window it refers to.
RechargeWindowController::~RechargeWindowController() {
  mWindow->attach(nullptr);
  mController.reset();
  mWindow.reset();
}

}  // namespace qv::ui
