/*
 * Connects the room window's chat input area and header to a RoomInputController. The constructor
 * rebuilds the area's layout with a tool row and the input. It also looks up header widgets in the
 * window by object name; any of them may be missing and is then skipped. User actions reach the
 * controller through tell(), which drops them while nothing is attached, and attach() also creates
 * or discards the gift panel. The controller drives the view back through the setters below. An
 * event filter on the input asks the controller before each edit and turns Return into a send.
 */
#include "ui/qt/RoomInputView.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QCursor>
#include <QFocusEvent>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QProcess>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "client/model/QVUtf16.h"
#include "client/platform/Spawn.h"
#include "ui/qt/AppSetup.h"
#include "ui/qt/GiftPanel.h"
#include "ui/qt/QMControlTextView.h"
#include "ui/qt/QMSendLoudSpeakWindow.h"
#include "ui/qt/QVImageView.h"

namespace qv::ui {

namespace {

using C = RoomInputController;

QString text(const std::string& value) { return QString::fromStdString(value); }

QPushButton* toolButton(QWidget* parent, const QString& name, const QString& title) {
  auto* button = new QPushButton(title, parent);
  button->setObjectName(name);
  button->setAutoDefault(false);
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

template <typename T>
T* named(QWidget* window, const char* name) {
  return window->findChild<T*>(QString::fromLatin1(name));
}

constexpr int kComposerFadeMs = 250;

}  // namespace

// Splits the command like a shell line (quotes group words) and starts the program detached; a
// blank command starts nothing and returns false.
bool runCommandLine(const std::string& command) {
  const QStringList words = QProcess::splitCommand(text(command));
  if (words.isEmpty()) return false;
  std::vector<std::string> arguments;
  for (const QString& word : words) arguments.push_back(word.toStdString());
  return startDetachedProgram(arguments);
}

// The face panel is kept both as a reference and in mFacePanelAlive, which the destructor and
// closeFacePanel test before touching the panel.
RoomInputView::RoomInputView(QWidget* window, QWidget* area, QMViewUitily& viewUitily, const QMFaceContext& faces,
                             QMFaceListViewController& facePanel)
    : QObject(window),
      mWindow(window),
      mViewUitily(viewUitily),
      mFaces(faces),
      mFacePanel(facePanel),
      mFacePanelAlive(&facePanel) {
  buildArea(area);
  connectHeader();
}

RoomInputView::~RoomInputView() {
  // Clears the delegate only if it is still this view: another user of the shared panel may have
  // set itself as delegate since.
  if (mFacePanelAlive && mFacePanel.delegate() == this) mFacePanel.setDelegate(nullptr);
}

// Every user action goes through here, so actions arriving while detached (null controller) do
// nothing.
template <typename Action>
void RoomInputView::tell(Action action) {
  if (mAttachment.controller != nullptr) action(*mAttachment.controller);
}

void RoomInputView::attach(Attachment attachment) {
  mAttachment = std::move(attachment);
  // Detaching closes the gift panel without its action and drops it, and closes the composer, so
  // nothing left open can reach the departed controller.
  if (mAttachment.controller == nullptr) {
    if (mGiftPanel) mGiftPanel->closeAndSendAction(false);
    mGiftPanel.reset();
    closeLoudSpeakComposer();
    return;
  }
  RoomInputController* controller = mAttachment.controller;
  // A new gift panel for each attachment; its target is asked of the controller each time through
  // the captured pointer, not copied now.
  mGiftPanel = std::make_unique<QMGiftListViewController>(
      mViewUitily, mWindow, *mAttachment.session, *mAttachment.services,
      GiftPanelRoom{[controller] { return controller->targetID(); }, mAttachment.tip});
  connect(mGiftPanel.get(), &QMGiftListViewController::giftChosen, this, &RoomInputView::giveKeyboardToInput);
}

void RoomInputView::giveKeyboardToInput() {
  // A tip that came with the choice keeps the keyboard until it is
  // answered (the window hands it on to its sheet); then it is the input's.
  mWindow->activateWindow();
  mInput->setFocus(Qt::OtherFocusReason);
}

void RoomInputView::buildArea(QWidget* area) {
  // The window's recent-user pop-up joins the tool row in place of the
  // area's own row.
  mRecent = named<QComboBox>(mWindow, "recentUserPopUpButton");
  // Deleting a layout leaves its widgets alive; the recent-user box is taken out first so it can
  // be placed in the new tool row.
  if (QLayout* old = area->layout()) {
    if (mRecent != nullptr) old->removeWidget(mRecent);
    delete old;
  }
  area->setFixedHeight(kAreaHeight);
  auto* layout = new QVBoxLayout(area);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  auto* tools = new QHBoxLayout;
  mFaceButton = toolButton(area, QStringLiteral("faceButton"), QStringLiteral("表情"));
  auto* font = toolButton(area, QStringLiteral("fontButton"), QStringLiteral("字体"));
  auto* colour = toolButton(area, QStringLiteral("colorButton"), QStringLiteral("颜色"));
  mPublic = new QCheckBox(QStringLiteral("公开"), area);
  mPublic->setObjectName(QStringLiteral("publicCheckBox"));
  auto* flower = toolButton(area, QStringLiteral("sendFlowerButton"), QStringLiteral("喝彩"));
  mGiftButton = toolButton(area, QStringLiteral("giftButton"), QStringLiteral("礼物"));
  auto* loudSpeak = toolButton(area, QStringLiteral("loudSpeakButton"), QStringLiteral("喇叭"));
  auto* recharge = toolButton(area, QStringLiteral("rechargeButton"), QStringLiteral("充值"));
  mFaceButton->setToolTip(QStringLiteral("表情"));
  mGiftButton->setToolTip(QStringLiteral("送礼物"));
  flower->setToolTip(QStringLiteral("喝彩"));
  loudSpeak->setToolTip(QStringLiteral("发送喇叭"));
  // The list gives the row's order from left to right; a window without the recent-user box simply
  // lacks it, as nulls are skipped.
  for (QWidget* widget : std::initializer_list<QWidget*>{mFaceButton, font, colour, mRecent, mPublic, flower,
                                                          mGiftButton, loudSpeak}) {
    if (widget != nullptr) tools->addWidget(widget);
  }
  if (mRecent != nullptr) {
    // After the box's own handling of the choice (its list closing hands
    // the keyboard back to the box).
    connect(mRecent, &QComboBox::activated, this, &RoomInputView::giveKeyboardToInput, Qt::QueuedConnection);
  }
  tools->addStretch(1);
  tools->addWidget(recharge);
  layout->addLayout(tools);

  auto* row = new QHBoxLayout;
  mInput = new QMControlTextView(mViewUitily, mFaces, area);
  mInput->setObjectName(QStringLiteral("inputTextView"));
  // The filter (eventFilter below) sees the input's keys before the input does.
  mInput->installEventFilter(this);
  // A tab is never part of a chat line; Tab goes on to the next control.
  mInput->setTabChangesFocus(true);
  // The room opens ready for the first line.
  mInput->setFocus();
  row->addWidget(mInput, 1);
  auto* send = toolButton(area, QStringLiteral("sendButton"), QStringLiteral("发送"));
  send->setFixedHeight(48);
  row->addWidget(send);
  layout->addLayout(row, 1);

  connect(send, &QPushButton::clicked, this, [this] { tell([](C& c) { c.sendChat(); }); });
  // mCutting guards against re-entry: if the controller changes the input inside textDidChange,
  // the resulting textChanged is not reported again. setInputText sets it too, so its own rebuild
  // is not reported at all.
  connect(mInput, &QTextEdit::textChanged, this, [this] {
    if (mCutting) return;
    mCutting = true;
    tell([](C& c) { c.textDidChange(); });
    mCutting = false;
  });
  connect(mFaceButton, &QPushButton::clicked, this, [this] { tell([](C& c) { c.showFaceListView(); }); });
  connect(font, &QPushButton::clicked, this, [this] {
    // Each click opens a new non-modal dialog that deletes itself on close. A chosen font is
    // applied to all existing text, then set again at the end cursor, once the selection is gone,
    // so that text typed next takes it too.
    auto* dialog = new QFontDialog(mInput->currentFont(), mWindow);
    dialog->setObjectName(QStringLiteral("fontPanel"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFontDialog::currentFontChanged, mInput, [this](const QFont& chosen) {
      mInput->selectAll();
      mInput->setCurrentFont(chosen);
      mInput->moveCursor(QTextCursor::End);
      mInput->setCurrentFont(chosen);
    });
    dialog->show();
  });
  // The colour dialog works the same way as the font dialog above, with the text colour.
  connect(colour, &QPushButton::clicked, this, [this] {
    auto* dialog = new QColorDialog(mInput->textColor(), mWindow);
    dialog->setObjectName(QStringLiteral("colorPanel"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QColorDialog::currentColorChanged, mInput, [this](const QColor& chosen) {
      mInput->selectAll();
      mInput->setTextColor(chosen);
      mInput->moveCursor(QTextCursor::End);
      mInput->setTextColor(chosen);
    });
    dialog->show();
  });
  connect(mPublic, &QCheckBox::clicked, this, [this] { tell([](C& c) { c.switchChatPublic(); }); });
  connect(flower, &QPushButton::clicked, this, [this] { tell([](C& c) { c.sendFlowerAction(); }); });
  connect(mGiftButton, &QPushButton::clicked, this, [this] { tell([](C& c) { c.showGiftListView(); }); });
  connect(loudSpeak, &QPushButton::clicked, this, [this] { tell([](C& c) { c.showLoudSpeakView(); }); });
  connect(recharge, &QPushButton::clicked, this, [this] { tell([](C& c) { c.showRechargeView(); }); });
}

void RoomInputView::connectHeader() {
  mPhoto = named<QVImageView>(mWindow, "photoImageView");
  mIcon = named<QLabel>(mWindow, "iconImageView");
  mName = named<QLabel>(mWindow, "nameTextField");
  mMood = named<QLineEdit>(mWindow, "userMoodTextField");
  mBalance = named<QLabel>(mWindow, "balanceTextField");
  mTopic = named<QTextBrowser>(mWindow, "topicWebView");
  mSaveRoom = named<QPushButton>(mWindow, "saveRoomButton");
  mMore = named<QPushButton>(mWindow, "showMoreRoomSettingButton");
  if (mMood != nullptr) {
    // textEdited fires only for user edits, not for setMood's setText, so the controller hears
    // only what the user typed.
    connect(mMood, &QLineEdit::textEdited, this, [this](const QString& value) {
      tell([&value](C& c) { c.moodDidChange(value.toStdString()); });
    });
    connect(mMood, &QLineEdit::editingFinished, this, [this] {
      // Skipped while setMood writes the field, and for an empty mood, which is never reported as
      // final.
      if (mSettingMood || mMood->text().isEmpty()) return;
      const std::string value = mMood->text().toStdString();
      tell([&value](C& c) { c.moodShouldEndEditing(value); });
    });
  }
  if (mSaveRoom != nullptr) {
    connect(mSaveRoom, &QPushButton::clicked, this, [this] { tell([](C& c) { c.switchSaveRoom(); }); });
  }
  if (mMore != nullptr) {
    connect(mMore, &QPushButton::clicked, this, [this] {
      // The menu is rebuilt from the controller at each click. A previous menu still held is
      // deleted later rather than at once, and every new menu deletes itself on close. Each item
      // runs its own action.
      if (mAttachment.controller == nullptr) return;
      const HallMenu menu = mAttachment.controller->moreRoomSettingMenu();
      if (mMoreMenu) mMoreMenu->deleteLater();
      mMoreMenu = new QMenu(text(menu.title), mWindow);
      mMoreMenu->setObjectName(QStringLiteral("moreRoomSettingMenu"));
      mMoreMenu->setAttribute(Qt::WA_DeleteOnClose);
      for (const HallMenuItem& item : menu.items) {
        QAction* action = mMoreMenu->addAction(text(item.title));
        action->setObjectName(text(item.action));
        connect(action, &QAction::triggered, this, [run = item.run] { run(); });
      }
      // Pops up at the button's top-left corner in screen coordinates, mapped through the parent
      // because pos() is relative to it.
      mMoreMenu->popup(mMore->parentWidget()->mapToGlobal(mMore->pos()));
    });
  }
}

QMenu* RoomInputView::moreMenu() const { return mMoreMenu.data(); }

// A rect at the mouse pointer with the sender's size: a 40x24 button gives a 40x24 rect at the
// cursor; with no sender the size is empty.
QRect RoomInputView::mouseRect(const QWidget* sender) const {
  return {QCursor::pos(), sender != nullptr ? sender->size() : QSize()};
}

bool RoomInputView::eventFilter(QObject* watched, QEvent* event) {
  if (watched != mInput) return false;
  switch (event->type()) {
    case QEvent::KeyPress: {
      const auto* key = static_cast<QKeyEvent*>(event);
      // An edit is any key that produces text, Backspace, Delete, paste or cut; arrows and other
      // navigation pass without asking.
      const bool edits = !key->text().isEmpty() || key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete ||
                         key->matches(QKeySequence::Paste) || key->matches(QKeySequence::Cut);
      // Asked at every edit: the tip's sheet holds the keys while it shows.
      if (edits) {
        bool allowed = true;
        tell([&allowed](C& c) { allowed = c.textShouldBeginEditing(); });
        // Returning true swallows the key, so the input never sees it.
        if (!allowed) return true;
      }
      // Return and Enter carry text, so they were asked about above as edits too: a refusal blocks
      // the send as well.
      if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        // A line break is never typed: the message goes.
        tell([](C& c) { c.sendChat(); });
        return true;
      }
      return false;
    }
    default:
      return false;
  }
}

// IHallHeaderView.

void RoomInputView::setLevelImage(const std::optional<std::string>& name) {
  if (mIcon == nullptr) return;
  if (name) {
    // Scaled to the label's current size, keeping proportions; the name is recorded in the
    // imageName property so it can be read back.
    mIcon->setPixmap(QPixmap(applicationImagePath(text(*name))).scaled(mIcon->size(), Qt::KeepAspectRatio,
                                                                       Qt::SmoothTransformation));
  } else {
    mIcon->clear();
  }
  mIcon->setProperty("imageName", name ? text(*name) : QString());
}

void RoomInputView::showDefaultPhoto() {
  if (mPhoto != nullptr) mPhoto->setImageNamed(QStringLiteral("Default_user_photo"));
}

void RoomInputView::loadPhoto(const std::string& address, std::int32_t saveType) {
  if (mPhoto != nullptr) mPhoto->setImageViewWithPath(address, saveType);
}

void RoomInputView::setName(const std::string& value) {
  if (mName != nullptr) mName->setText(text(value));
}

int RoomInputView::levelIconX() const { return mIcon != nullptr ? mIcon->x() : 0; }

void RoomInputView::setNameX(int x) {
  if (mName != nullptr) mName->move(x, mName->y());
}

void RoomInputView::setMood(const std::string& value) {
  if (mMood == nullptr) return;
  // Marks the write as the view's own, so the editingFinished handler ignores it.
  mSettingMood = true;
  mMood->setText(text(value));
  mSettingMood = false;
}

void RoomInputView::clearFirstResponder() {
  // Clears the focus wherever it is in the window, which ends any edit in progress, such as the
  // mood field's.
  if (QWidget* focused = mWindow->focusWidget()) focused->clearFocus();
}

// The input.

QMInputText RoomInputView::inputText() const { return mInput->inputText(); }

void RoomInputView::setInputRefusal(const std::optional<std::string>& reason) {
  // A reason makes the input read-only and shows the reason as its placeholder while the input is
  // empty; no reason makes it editable again with no placeholder.
  mInput->setReadOnly(reason.has_value());
  mInput->setPlaceholderText(reason ? text(*reason) : QString());
}

// Rebuilds the input from text whose object-replacement marks stand for faces, taken in order from
// attachments. For example, "hi", a mark, then "yo" with one face gives the text "hi", the face,
// then "yo". A mark without a non-null attachment adds nothing but still uses up its index.
// mCutting hides the whole rebuild from the textChanged handler.
void RoomInputView::setInputText(const QMInputText& value) {
  mCutting = true;
  mInput->clear();
  std::size_t face = 0;
  std::size_t from = 0;
  const auto appendText = [this](std::string_view part) {
    // Text parts take the input's current colour and font.
    if (!part.empty()) mInput->addTextAttachment(text(std::string(part)), mInput->textColor(), mInput->currentFont());
  };
  for (std::size_t at = value.text.find(QMInputText::kObjectReplacement); at != std::string::npos;
       at = value.text.find(QMInputText::kObjectReplacement, from)) {
    appendText(std::string_view(value.text).substr(from, at - from));
    if (face < value.attachments.size() && value.attachments[face]) {
      mInput->addImageAttachment(
          faceAttachment(mFaces, *value.attachments[face], QMFaceAttachment::kGifType, C::kFaceSize));
    }
    ++face;
    from = at + QMInputText::kObjectReplacement.size();
  }
  appendText(std::string_view(value.text).substr(from));
  mInput->moveCursor(QTextCursor::End);
  mCutting = false;
}

void RoomInputView::deleteInputFrom(std::size_t position) { mInput->deleteTextFrom(static_cast<int>(position)); }

void RoomInputView::appendInputFace(const QMFaceAttachment& face) {
  mInput->addImageAttachment(face);
  mInput->moveCursor(QTextCursor::End);
}

// Pop-ups.

void RoomInputView::showFacePanel() {
  // Claims the shared panel's delegate at each opening, so the chosen face comes back here.
  mFacePanel.setDelegate(this);
  mFacePanel.popUpLocatedAtScreenRect(mouseRect(mFaceButton));
}

void RoomInputView::closeFacePanel() {
  if (mFacePanelAlive) mFacePanel.closeAndSendAction(false);
}

// After a face is picked, the keyboard returns to the input so typing can go on.
void RoomInputView::faceListViewSelectedKeyString(const std::string& address) {
  tell([&address](C& c) { c.faceListViewSelectedKeyString(address); });
  giveKeyboardToInput();
}

void RoomInputView::reloadPublicChat() {
  // The logs keep the web engine's cache as it is: clearing it cuts every
  // page already shown off from the network, so each picture of a line
  // added after it failed at once (and every retry with it) and showed its
  // default. The logs' lines join their shown pages and never reload them,
  // so only a page loaded anew would fetch again.
}

void RoomInputView::showGiftPanel() {
  // The gift-panel calls do nothing while detached, since attach drops the panel then.
  if (mGiftPanel) mGiftPanel->popUpLocatedAtScreenRect(mouseRect(mGiftButton));
}

void RoomInputView::closeGiftPanel() {
  if (mGiftPanel) mGiftPanel->closeAndSendAction(false);
}

void RoomInputView::giftPanelBalanceChanged() {
  if (mGiftPanel) mGiftPanel->controller().updateBalanceValue();
}

void RoomInputView::giftPanelListArrived() {
  if (mGiftPanel) mGiftPanel->controller().OnGetGiftListSuc();
}

void RoomInputView::showLoudSpeakComposer() {
  if (mAttachment.services == nullptr) return;
  // Any previous composer is deleted before a new one opens, so only one exists at a time.
  delete mComposer.data();
  mComposer = new QMSendLoudSpeakWindow(mAttachment.windowServices, mViewUitily, mFaces, mFacePanel,
                                        *mAttachment.services, mWindow);
  mComposer->setAttribute(Qt::WA_DeleteOnClose);
  // It opens half transparent and fades to opaque over kComposerFadeMs (250 ms); the animation is
  // a child of the composer and goes with it.
  mComposer->setWindowOpacity(0.5);
  mComposer->show();
  mComposer->raise();
  mComposer->activateWindow();
  auto* fade = new QPropertyAnimation(mComposer.data(), "windowOpacity", mComposer.data());
  fade->setDuration(kComposerFadeMs);
  fade->setStartValue(0.5);
  fade->setEndValue(1.0);
  fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void RoomInputView::loudSpeakAnswered(const std::optional<std::string>& refusal) {
  // The answer reaches the composer only while it is still open.
  if (mComposer) mComposer->controller().sendAnswered(refusal);
}

QMSendLoudSpeakWindow* RoomInputView::loudSpeakComposer() const { return mComposer.data(); }

void RoomInputView::closeLoudSpeakComposer() {
  if (mComposer) mComposer->close();
}

// The header and the room.

void RoomInputView::setBalance(std::int64_t balance) {
  if (mBalance != nullptr) mBalance->setText(groupedBalance(balance));
}

void RoomInputView::setTopicText(const std::string& value) {
  if (mTopic != nullptr) mTopic->setPlainText(text(value));
}

void RoomInputView::setSaveRoomImage(const std::string& image) {
  if (mSaveRoom == nullptr) return;
  // The name goes into the same imageName property as the level icon's, so it can be read back.
  mSaveRoom->setIcon(QIcon(applicationImagePath(text(image))));
  mSaveRoom->setProperty("imageName", text(image));
}

void RoomInputView::copyToClipboard(const std::string& value) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(text(value));
}

}  // namespace qv::ui
