#pragma once

#include <QFileDialog>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "ui/core/QMBaseWindowController.h"
#include "ui/core/music/QMMusicPlayerWindowController.h"
#include "ui/qt/AlertSheet.h"

class QLabel;
class QListWidget;
class QPushButton;
class QSlider;

namespace qv {
class QVMusicPlayer;
}

namespace qv::ui {

// The add-files sheet: several files and folders at once. A chosen folder
// is taken as it is instead of being opened.
class MusicFileSheet final : public QFileDialog {
  Q_OBJECT

 public:
  explicit MusicFileSheet(QWidget* window);

 protected:
  void accept() override;
};

// One row of the play-list: the file's name ("nameTextField"), its status
// image ("playStatusImageView", whose "imageName" property names the
// picture shown, empty for none), and its play ("playButton") and remove
// ("removeButton") buttons. GUI thread only.
class QMMuiscPlayCellView final : public QWidget, public IMusicPlayCellView {
  Q_OBJECT

 public:
  // `loop` and `player` must outlive the row.
  QMMuiscPlayCellView(IMainLoop& loop, QVMusicPlayer& player, QWidget* parent);

  QMMuiscPlayCell& cell() { return mCell; }

  // IMusicPlayCellView
  void setNameText(const std::string& text) override;
  void setStatusImage(const std::string& name) override;

 private:
  QLabel* mName;
  QLabel* mStatus;
  // Last: its animation steps reach the labels above.
  QMMuiscPlayCell mCell;
};

// The music window of the room: the now-playing ("currentPlayNameLabel") and
// remaining-time ("currentPlayTimeLabel") labels, play/pause
// ("playStatuButton"), mute ("muteButton") and volume ("volumeSlider", 0 to
// 100), the add-files button ("addPlayItemButton", whose sheet is
// "addPlayItemSheet") and the play-list ("tableView", one
// QMMuiscPlayCellView per row). Buttons that show a picture name it in their
// "imageName" property. A double-click on the list plays the row selected
// last. The logic is QMMusicPlayerWindowController's; tips show as sheets.
//
// There is one per process (sharedMusicPlayerWindow). The room window shows
// it as its child window while the user speaks with music and closes it
// otherwise (openAsChildOf, closeAsChild). GUI thread only.
class QMMusicPlayerWindow final : public QWidget, public IMusicPlayerWindowView {
  Q_OBJECT

 public:
  // Everything passed must outlive the window.
  QMMusicPlayerWindow(BaseWindowServices services, QVMusicPlayer& player);
  ~QMMusicPlayerWindow() override;

  // The process's music window, made on first use with these services and
  // player (later calls return it and ignore them). A window that was
  // deleted (by a parent that went) is made again.
  static QMMusicPlayerWindow* sharedMusicPlayerWindow(const BaseWindowServices& services, QVMusicPlayer& player);
  // Deletes the process's music window, if any (at exit).
  static void releaseSharedMusicPlayerWindow();

  // Shows the window as a tool window of `parent`, above it, or closes it
  // and lets go of the parent, so that the window outlives it.
  void openAsChildOf(QWidget* parent);
  void closeAsChild();

  QMMusicPlayerWindowController& controller() { return *mController; }
  QListWidget* tableView() const { return mTable; }
  QMMuiscPlayCellView* row(int index) const;
  // The add-files sheet while it is open.
  MusicFileSheet* addPlayItemSheet() const { return mSheet; }

  // IMusicPlayerWindowView
  void setCurrentPlayName(const std::string& text) override;
  void setCurrentPlayTime(const std::string& text) override;
  void setPlayStatusImage(const std::string& name) override;
  void setMuteImage(const std::string& name) override;
  void reloadData() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void addPlayItem();

  IMainLoop& mLoop;
  QVMusicPlayer& mPlayer;
  QLabel* mName;
  QLabel* mTime;
  QPushButton* mPlay;
  QPushButton* mMute;
  QSlider* mVolume;
  QPushButton* mAdd;
  QListWidget* mTable;
  QPointer<MusicFileSheet> mSheet;
  QtSheetWindow mSheets{this};
  // Last: it works on everything above.
  std::unique_ptr<QMMusicPlayerWindowController> mController;
};

}  // namespace qv::ui
