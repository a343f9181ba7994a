#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/services/media/QVMusicPlayer.h"
#include "ui/core/QMBaseWindowController.h"

namespace qv::ui {

// "-" and the remaining time: minutes and seconds below an hour, hours,
// minutes and seconds from an hour on, no field padded ("-2:5", "-1:2:5").
// A negative time shows as 0.
std::string remainingTimeText(std::int64_t seconds);

// What a play-list entry shows as its name: the last component of its path.
// An entry written as a "file:" address has its percent escapes decoded
// (as UTF-8); a plain path is shown as it stands, so a file whose name holds
// a "%" keeps it. The text is for a plain-text field, never for markup.
std::string musicDisplayName(std::string_view entry);

// The music window's widgets as its controller drives them. The Qt window
// implements it; tests record. Main thread only.
class IMusicPlayerWindowView {
 public:
  virtual ~IMusicPlayerWindowView() = default;
  virtual void setCurrentPlayName(const std::string& text) = 0;
  virtual void setCurrentPlayTime(const std::string& text) = 0;
  // Application pictures by name.
  virtual void setPlayStatusImage(const std::string& name) = 0;
  virtual void setMuteImage(const std::string& name) = 0;
  // The play-list table reads its rows again.
  virtual void reloadData() = 0;
};

// The music window's logic: the play-list of the music player, adding
// files, play and pause, choosing a track, the music volume and its mute,
// and the track playing with its remaining time. It is the player's view
// delegate while it lives.
//
// Main thread, but for the view-delegate calls: a call that arrives on
// another thread is queued to the main loop (and dropped if the controller
// is gone by then), so widgets are only touched on the main thread.
class QMMusicPlayerWindowController final : public QMBaseWindowController, public QVMusicPlayerViewDelegate {
 public:
  static constexpr char kPlayingPrefix[] = "正在播放：";
  static constexpr char kMissingFileTip[] = "不存在的音频文件！";
  static constexpr char kUnsupportedTip[] = "不支持的音频格式！";
  static constexpr char kPlayImage[] = "Btn_muisc_play";
  static constexpr char kPauseImage[] = "Btn_muisc_pause";
  static constexpr char kVolumeImage[] = "Btn_room_play_volume.png";
  static constexpr char kVolumeMutedImage[] = "Btn_room_play_volume_close.png";

  // `window`, `view` and `player` must outlive the controller. Takes the
  // player's play-list and its last index; becomes its view delegate.
  QMMusicPlayerWindowController(ISheetWindow& window, BaseWindowServices services, IMusicPlayerWindowView& view,
                                QVMusicPlayer& player);
  // Stops being the player's view delegate.
  ~QMMusicPlayerWindowController() override;

  // The table.
  std::size_t numberOfRows() const { return mPlayMuiscList.size(); }
  std::optional<std::string> objectValue(std::size_t row) const;
  // The user selected `row`: remembered for the double-click.
  bool shouldSelectRow(std::size_t row);
  std::uint64_t currentSelectedPlay() const { return mCurrentSelectedPlay; }
  bool isMute() const { return mIsMute; }

  // Actions.
  // The add-files sheet ended with OK and these files and folders.
  void addPlayItems(const std::vector<std::string>& paths);
  void playMuisc();
  // A double-click; only one on the table plays.
  void musicDoubleAction(bool fromTable);
  void switchVolume(float value);
  void switchMute();

  // QVMusicPlayerViewDelegate.
  void OnMusicPlayerErrorResult(int code) override;
  void OnMusicStartPlay(std::uint64_t index) override;
  void OnMusicPausePlay(std::uint64_t index) override;
  void OnMusicEndPlay(std::uint64_t index) override;
  void OnMusicPlayRemainTimeChange(std::int64_t seconds) override;
  void OnMusicPlayListChange() override;

 private:
  // True when the caller is on the main thread; otherwise `call` is queued.
  bool onMainThread(std::function<void(QMMusicPlayerWindowController&)> call);
  void reload();

  IMusicPlayerWindowView& mView;
  QVMusicPlayer& mPlayer;
  std::vector<std::string> mPlayMuiscList;
  bool mIsMute = false;
  std::uint64_t mCurrentSelectedPlay = 0;
};

// One row of the play-list as its logic drives it. The Qt row implements it;
// tests record. Main thread only.
class IMusicPlayCellView {
 public:
  virtual ~IMusicPlayCellView() = default;
  virtual void setNameText(const std::string& text) = 0;
  // An application picture by name; empty clears the image.
  virtual void setStatusImage(const std::string& name) = 0;
};

// A play-list row's logic: the file's name, and the status image, which
// animates (a step every 0.3 s) while the row's file plays and stands still
// while it is paused. A row that gets another file, or goes, stops its
// animation. Main thread only.
class QMMuiscPlayCell {
 public:
  static constexpr auto kStepInterval = std::chrono::milliseconds(300);
  static constexpr int kImageCount = 3;
  static constexpr char kStatusImageFormat[] = "Icon_muisc_play_status";

  // `loop`, `player` and `view` must outlive the cell.
  QMMuiscPlayCell(IMainLoop& loop, QVMusicPlayer& player, IMusicPlayCellView& view);
  ~QMMuiscPlayCell();
  QMMuiscPlayCell(const QMMuiscPlayCell&) = delete;
  QMMuiscPlayCell& operator=(const QMMuiscPlayCell&) = delete;

  void setObjectValue(const std::string& url);
  const std::string& playUrl() const { return mPlayUrl; }
  bool isStartPlayImage() const { return mIsStartPlayImage; }
  int currentPlayImageStatusIndex() const { return mCurrentPlayImageStatusIndex; }

  // The row's buttons.
  void switchPlayMuisc();
  void removePlayItemMuisc();

  static std::string statusImageName(int index);

 private:
  void startPlayStatusImage();
  void stopPlayStatusImage();

  IMainLoop& mLoop;
  QVMusicPlayer& mPlayer;
  IMusicPlayCellView& mView;
  std::string mPlayUrl;
  int mCurrentPlayImageStatusIndex = 0;
  bool mIsStartPlayImage = false;
};

}  // namespace qv::ui
