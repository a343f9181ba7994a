/*
 * Holds the logic of the music window and of its play-list rows. The controller keeps a copy of
 * the player's entry list that the table reads through numberOfRows and objectValue, and reload
 * refreshes it. The controller is the player's view delegate from construction to destruction.
 * Delegate calls may arrive off the main thread; onMainThread re-posts them through later so each
 * widget update runs on the main loop. Each row reads the player's state in setObjectValue and
 * animates its status image with self-rescheduling delayed calls, keyed by the row and
 * kStatusStepKey, which stop and the destructor cancel.
 */
#include "ui/core/music/QMMusicPlayerWindowController.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "client/platform/MainLoop.h"

namespace qv::ui {

namespace {

constexpr std::string_view kFileScheme = "file:";
constexpr std::string_view kStatusStepKey = "playStatusStep";

// The decoded length comes from the output parameter, so bytes after an escaped NUL are kept; on
// failure the text is returned undecoded.
std::string percentDecoded(std::string_view text) {
  int length = 0;
  // The handle is not needed for decoding.
  std::unique_ptr<char, decltype(&curl_free)> decoded(
      curl_easy_unescape(nullptr, text.data(), static_cast<int>(text.size()), &length), &curl_free);
  if (!decoded) return std::string(text);
  return std::string(decoded.get(), static_cast<std::size_t>(length));
}

}  // namespace

std::string remainingTimeText(std::int64_t seconds) {
  // Negative times clamp to 0 and show as "-0:0".
  seconds = std::max<std::int64_t>(seconds, 0);
  // E.g. 3725 s gives minutes (3725 % 3600) / 60 = 2 and rest 5, so "-1:2:5"; 125 s gives "-2:5".
  const std::int64_t minutes = (seconds % 3600) / 60;
  const std::int64_t rest = seconds % 60;
  if (seconds < 3600) return "-" + std::to_string(minutes) + ":" + std::to_string(rest);
  return "-" + std::to_string(seconds / 3600) + ":" + std::to_string(minutes) + ":" + std::to_string(rest);
}

std::string musicDisplayName(std::string_view entry) {
  // Only entries that begin with "file:" are cut at a query or fragment and percent-decoded.
  const bool isAddress = entry.starts_with(kFileScheme);
  std::string_view path = entry;
  // Whatever follows the path in an address is not part of the name.
  if (isAddress) path = path.substr(0, path.find_first_of("?#"));
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return isAddress ? percentDecoded(name) : std::string(name);
}

// ---- The window ----

QMMusicPlayerWindowController::QMMusicPlayerWindowController(ISheetWindow& window, BaseWindowServices services,
                                                             IMusicPlayerWindowView& view, QVMusicPlayer& player)
    : QMBaseWindowController(window, std::move(services)),
      mView(view),
      mPlayer(player),
      mPlayMuiscList(player.playerUrlLiset()),
      mCurrentSelectedPlay(player.lastPlayerIndex()) {
  // The destructor clears this again, so the player never calls into a destroyed controller.
  mPlayer.setViewDelegate(this);
}

QMMusicPlayerWindowController::~QMMusicPlayerWindowController() { mPlayer.setViewDelegate(nullptr); }

std::optional<std::string> QMMusicPlayerWindowController::objectValue(std::size_t row) const {
  // A row past the copied list gives none.
  if (row >= mPlayMuiscList.size()) return std::nullopt;
  return mPlayMuiscList[row];
}

bool QMMusicPlayerWindowController::shouldSelectRow(std::size_t row) {
  // Selection is only remembered; playback starts in musicDoubleAction.
  mCurrentSelectedPlay = row;
  return true;
}

void QMMusicPlayerWindowController::addPlayItems(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  // The player takes the paths; reload then copies its list back and refreshes the table.
  mPlayer.addPlayerMuiscWithList(paths);
  reload();
}

void QMMusicPlayerWindowController::playMuisc() { mPlayer.switchPauseMuisc(); }

void QMMusicPlayerWindowController::musicDoubleAction(bool fromTable) {
  // Plays the row selected last, or the player's last index when nothing was selected since
  // construction.
  if (fromTable) mPlayer.switchPlayIndex(static_cast<std::int64_t>(mCurrentSelectedPlay));
}

void QMMusicPlayerWindowController::switchVolume(float value) {
  mPlayer.setVolumeValue(value);
  // Moving the volume while muted unmutes, both in the image and in the player.
  if (!mIsMute) return;
  mIsMute = false;
  mView.setMuteImage(kVolumeImage);
  mPlayer.setMute(false);
}

void QMMusicPlayerWindowController::switchMute() {
  mIsMute = !mIsMute;
  mView.setMuteImage(mIsMute ? kVolumeMutedImage : kVolumeImage);
  mPlayer.setMute(mIsMute);
}

bool QMMusicPlayerWindowController::onMainThread(std::function<void(QMMusicPlayerWindowController&)> call) {
  // On the main thread the caller goes on; otherwise the same call is posted and the caller must
  // return.
  if (services().loop->isMainThread()) return true;
  later([call = std::move(call)](QMBaseWindowController& self) {
    call(static_cast<QMMusicPlayerWindowController&>(self));
  });
  return false;
}

void QMMusicPlayerWindowController::OnMusicPlayerErrorResult(int code) {
  if (!onMainThread([code](auto& self) { self.OnMusicPlayerErrorResult(code); })) return;
  addTipView(code == QVMusicPlayer::kErrorNoAudio ? kMissingFileTip : kUnsupportedTip);
}

void QMMusicPlayerWindowController::OnMusicStartPlay(std::uint64_t index) {
  if (!onMainThread([index](auto& self) { self.OnMusicStartPlay(index); })) return;
  const std::vector<std::string> list = mPlayer.playerUrlLiset();
  // An index beyond the list leaves the name empty, so the label shows the prefix only.
  const std::string name = index < list.size() ? musicDisplayName(list[index]) : std::string();
  mView.setCurrentPlayName(kPlayingPrefix + name);
  // While a track plays, the button shows the pause picture.
  mView.setPlayStatusImage(kPauseImage);
  reload();
}

void QMMusicPlayerWindowController::OnMusicPausePlay(std::uint64_t index) {
  if (!onMainThread([index](auto& self) { self.OnMusicPausePlay(index); })) return;
  mView.setPlayStatusImage(kPlayImage);
  reload();
}

void QMMusicPlayerWindowController::OnMusicEndPlay(std::uint64_t index) {
  if (!onMainThread([index](auto& self) { self.OnMusicEndPlay(index); })) return;
  // The name is cleared when the track ends, leaving the prefix.
  mView.setCurrentPlayName(kPlayingPrefix);
  mView.setPlayStatusImage(kPlayImage);
  reload();
}

void QMMusicPlayerWindowController::OnMusicPlayRemainTimeChange(std::int64_t seconds) {
  if (!onMainThread([seconds](auto& self) { self.OnMusicPlayRemainTimeChange(seconds); })) return;
  mView.setCurrentPlayTime(remainingTimeText(seconds));
}

void QMMusicPlayerWindowController::OnMusicPlayListChange() {
  if (!onMainThread([](auto& self) { self.OnMusicPlayListChange(); })) return;
  reload();
}

void QMMusicPlayerWindowController::reload() {
  // The copy is refreshed before reloadData so the table reads the new rows.
  mPlayMuiscList = mPlayer.playerUrlLiset();
  mView.reloadData();
}

// ---- A row ----

QMMuiscPlayCell::QMMuiscPlayCell(IMainLoop& loop, QVMusicPlayer& player, IMusicPlayCellView& view)
    : mLoop(loop), mPlayer(player), mView(view) {}

// Cancels any pending step, since that call captures this.
QMMuiscPlayCell::~QMMuiscPlayCell() { mLoop.cancelAllDelayed(this); }

// E.g. index 2 gives "Icon_muisc_play_status2".
std::string QMMuiscPlayCell::statusImageName(int index) { return kStatusImageFormat + std::to_string(index); }

void QMMuiscPlayCell::setObjectValue(const std::string& url) {
  mPlayUrl = url;
  mView.setNameText(musicDisplayName(url));
  const std::vector<std::string> list = mPlayer.playerUrlLiset();
  const std::uint64_t current = mPlayer.lastPlayerIndex();
  // The row is current when its entry equals the one at the player's last index; an index out of
  // range makes no row current.
  const bool isCurrent = current < list.size() && list[current] == url;
  if (isCurrent && mPlayer.startPlayerMusicStatu()) {
    if (!mPlayer.isPause()) {
      // A row shown again while it animates keeps one step pending.
      mLoop.cancelDelayed(this, kStatusStepKey);
      mIsStartPlayImage = true;
      startPlayStatusImage();
      return;
    }
    // Paused: the animation stops and the image holds the step index reached so far.
    stopPlayStatusImage();
    mView.setStatusImage(statusImageName(mCurrentPlayImageStatusIndex));
    return;
  }
  stopPlayStatusImage();
  // Not the current entry, or the player has not started: the empty name clears the image.
  mView.setStatusImage({});
}

void QMMuiscPlayCell::startPlayStatusImage() {
  // stopPlayStatusImage clears the flag, so a step that still runs ends here without rescheduling.
  if (!mIsStartPlayImage) return;
  mView.setStatusImage(statusImageName(mCurrentPlayImageStatusIndex));
  // The index cycles 0, 1, 2, 0 over the three images.
  mCurrentPlayImageStatusIndex = (mCurrentPlayImageStatusIndex + 1) % kImageCount;
  // Reschedules itself under the same key every 300 ms, so cancelDelayed with that key stops the
  // chain.
  mLoop.postDelayed(this, std::string(kStatusStepKey), kStepInterval, [this] { startPlayStatusImage(); });
}

void QMMuiscPlayCell::stopPlayStatusImage() {
  mIsStartPlayImage = false;
  mLoop.cancelDelayed(this, kStatusStepKey);
}

// The row acts on its entry rather than its index, so it still names the right file after the list
// changes.
void QMMuiscPlayCell::switchPlayMuisc() { mPlayer.playMusicWithUrl(mPlayUrl); }

void QMMuiscPlayCell::removePlayItemMuisc() { mPlayer.removePlayMusicWithUrl(mPlayUrl); }

}  // namespace qv::ui
