/*
 * Builds the loudspeaker composer window: a two-button exclusive group acting as the kind switch,
 * a price label, the message editor, face button, room-info box, character-count label and send
 * button. QMSendLoudSpeakWindowController is made after all of them, connected, and then told the
 * window has loaded. Its view calls are answered by these widgets. Faces come through the shared
 * face panel, for which this window makes itself the delegate only while it shows the panel, and
 * the chosen face's address goes back to the controller.
 */
#include "ui/qt/QMSendLoudSpeakWindow.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/qt/AppSetup.h"
#include "ui/qt/QMControlTextView.h"

namespace qv::ui {

namespace {

// Button ids in the group; the controller reads them back through selectedSegment.
constexpr int kSmallSegment = 0;
constexpr int kBigSegment = 1;

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

QMSendLoudSpeakWindow::QMSendLoudSpeakWindow(BaseWindowServices services, QMViewUitily& viewUitily,
                                             const QMFaceContext& faces, QMFaceListViewController& facePanel,
                                             ILoudSpeakerSender& sender, QWidget* roomWindow)
    : QWidget(roomWindow, roomWindow != nullptr ? Qt::Dialog : Qt::Window), mFacePanel(facePanel) {
  setObjectName(QStringLiteral("QMSendLoudSpeakWindowController"));
  setWindowTitle(QStringLiteral("发送喇叭"));

  auto* segments = new QWidget(this);
  segments->setObjectName(QStringLiteral("segmentedController"));
  auto* segmentRow = new QHBoxLayout(segments);
  segmentRow->setContentsMargins(0, 0, 0, 0);
  segmentRow->setSpacing(0);
  mSegments = new QButtonGroup(this);
  mSegments->setExclusive(true);
  // Each kind is a checkable push button in an exclusive group, named "segment" followed by its
  // id.
  for (const auto& [id, title] : {std::pair{kSmallSegment, "小喇叭"}, std::pair{kBigSegment, "大喇叭"}}) {
    auto* segment = new QPushButton(QString::fromUtf8(title), segments);
    segment->setObjectName(QStringLiteral("segment%1").arg(id));
    segment->setCheckable(true);
    mSegments->addButton(segment, id);
    segmentRow->addWidget(segment);
  }
  // The big kind is checked before the controller exists, so windowDidLoad prices the big
  // loudspeaker first.
  mSegments->button(kBigSegment)->setChecked(true);

  mPrice = new QLabel(this);
  mPrice->setObjectName(QStringLiteral("priceTextField"));
  mPrice->setTextFormat(Qt::PlainText);
  mTextView = new QMControlTextView(viewUitily, faces, this);
  mTextView->setObjectName(QStringLiteral("textView"));
  mTextView->setMinimumSize(360, 90);
  mFaceButton = new QPushButton(QStringLiteral("表情"), this);
  mFaceButton->setObjectName(QStringLiteral("faceButton"));
  mAddRoomInfo = new QCheckBox(QStringLiteral("附带房间信息"), this);
  mAddRoomInfo->setObjectName(QStringLiteral("addRoomInfo"));
  mWordNum = new QLabel(this);
  mWordNum->setObjectName(QStringLiteral("wordNumTextField"));
  mWordNum->setTextFormat(Qt::PlainText);
  mSendButton = new QPushButton(QStringLiteral("发送"), this);
  mSendButton->setObjectName(QStringLiteral("sendButton"));

  auto* top = new QHBoxLayout;
  top->addWidget(segments);
  top->addStretch();
  top->addWidget(mPrice);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(mFaceButton);
  bottom->addWidget(mAddRoomInfo);
  bottom->addStretch();
  bottom->addWidget(mWordNum);
  bottom->addWidget(mSendButton);
  bottom->addWidget(closeButtonFor(this));
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(mTextView);
  layout->addLayout(bottom);
  // The first keys are the message: a space on the focused kind would
  // switch it, and its price with it.
  mTextView->setFocus();

  // Built only after every widget and the sheets exist, since it works through this window's view
  // methods.
  mController = std::make_unique<QMSendLoudSpeakWindowController>(mSheets, std::move(services), *this, sender, faces);
  connect(mSegments, &QButtonGroup::idClicked, this, [this] { mController->segmentedControlAction(); });
  connect(mFaceButton, &QPushButton::clicked, this, [this] { mController->showFaceListView(); });
  connect(mSendButton, &QPushButton::clicked, this, [this] { mController->sendLoudSpeak(); });
  connect(mTextView, &QTextEdit::textChanged, this, [this] { mController->textDidChange(); });
  // Runs after the connections, so changes it causes reach the controller's handlers.
  mController->windowDidLoad();
  // Its texts are now at their widest (the big loudspeaker's price, all the
  // characters left to type): one size, so that no window manager offers to
  // maximise it.
  setFixedSize(sizeHint());
}

QMSendLoudSpeakWindow::~QMSendLoudSpeakWindow() {
  disconnectChildren(this);
  // The panel is shared, and another composer may have taken it since. Only a delegate still
  // pointing here is cleared.
  if (mFacePanel.delegate() == this) mFacePanel.setDelegate(nullptr);
}

// The id of the checked button in the exclusive group, or -1 if none is checked.
int QMSendLoudSpeakWindow::selectedSegment() const { return mSegments->checkedId(); }

void QMSendLoudSpeakWindow::setPriceText(const std::string& text) { mPrice->setText(qs(text)); }

void QMSendLoudSpeakWindow::setWordNumText(const std::string& text) { mWordNum->setText(qs(text)); }

QMInputText QMSendLoudSpeakWindow::inputText() const { return mTextView->inputText(); }

void QMSendLoudSpeakWindow::deleteTextFrom(std::size_t position) {
  // The position is narrowed to the int the text view takes.
  mTextView->deleteTextFrom(static_cast<int>(position));
}

void QMSendLoudSpeakWindow::appendFace(const QMFaceAttachment& face) { mTextView->addImageAttachment(face); }

void QMSendLoudSpeakWindow::showFacePanel() {
  mFacePanel.setDelegate(this);
  // The panel pops up at the mouse position, in a rectangle the size of the face button. This
  // window becomes its delegate first, so the chosen face comes back here.
  mFacePanel.popUpLocatedAtScreenRect(QRect(QCursor::pos(), mFaceButton->size()));
}

// Closes the panel, passing false to its close-and-send action.
void QMSendLoudSpeakWindow::closeFacePanel() { mFacePanel.closeAndSendAction(false); }

void QMSendLoudSpeakWindow::setSendEnabled(bool enabled) { mSendButton->setEnabled(enabled); }

void QMSendLoudSpeakWindow::closeComposer() { close(); }

// Called by the face panel while this window is its delegate; the address goes on unchanged.
void QMSendLoudSpeakWindow::faceListViewSelectedKeyString(const std::string& address) {
  mController->faceListViewSelectedKeyString(address);
}

}  // namespace qv::ui
