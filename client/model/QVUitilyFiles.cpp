/*
 * Maps file operations onto the Resource tree below the data folder. Name checks and a
 * resolved-tree check guard every write and removal, files are written atomically, and found paths
 * come back as text. Archived lists take one of two ways to the disk: the purchase records are
 * written before the call returns, while every other list goes to the write-behind writer and into
 * a name-keyed cache under a lock, which reads consult before the disk. The temporary folder is
 * purged by a stamp kept in the shared defaults.
 */
#include "client/model/QVUitilyFiles.h"

#include <chrono>

#include "client/model/QVArchive.h"
#include "client/model/QVSettingsKeys.h"
#include "client/model/QVUitilyDelegate.h"
#include "client/model/QVUserDefaults.h"
#include "client/platform/AtomicFile.h"
#include "client/platform/Log.h"
#include "client/platform/MainLoop.h"

namespace qv {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kImages = "ResourceImages";
constexpr std::string_view kTemporary = "ResourceTemporary";
constexpr std::string_view kUserPhoto = "userPhoto";
constexpr std::string_view kEmotions = "EmotionsImage";
// The temporary folder lives at least this long after its stamp.
constexpr auto kTemporaryLifetime = std::chrono::seconds(86400);

// Refuses, with a log line, a name that could leave its folder.
bool checkName(std::string_view name) {
  // Every public operation that takes a name passes through here first, so a refused name makes it
  // return false or nothing.
  if (isPlainFileName(name)) return true;
  Log("refused file name \"%.*s\": not a plain file name", static_cast<int>(name.size()), name.data());
  return false;
}

// Whether `path` lies in a resolved folder tree: without a home folder the
// tree's paths are relative, and nothing may be made or removed in whatever
// folder the process runs in.
bool inResolvedTree(const fs::path& path) {
  // An empty resourceDir gives relative paths such as ResourceImages/x, and refusing them keeps
  // writes out of the working folder.
  if (path.is_absolute()) return true;
  Log("no data folder: %s is not touched", path.c_str());
  return false;
}

// The purchase records: a payment goes ahead only once they are on disk.
bool writtenAtOnce(std::string_view name) {
  // Names listed here skip both the write-behind writer and the cache in
  // recodeListAtApplicationResource.
  return name == archives::kProductList || name == archives::kTransactionList;
}

bool makeFolder(const fs::path& folder) {
  if (!inResolvedTree(folder)) return false;
  std::error_code error;
  fs::create_directories(folder, error);
  // Gives true when the folder was made or already stands as a directory, even if
  // create_directories reported an error, so an existing folder counts as success.
  return !error || fs::is_directory(folder);
}

}  // namespace

QVUitilyFiles::QVUitilyFiles(const Paths& paths, QVUserDefaults& defaults, ISecretStore& secrets,
                             const IMainLoop& clock)
    : mPaths(paths),
      mDefaults(defaults),
      mClock(clock),
      mSavedAccounts(paths.resourceDir() / archives::kAccountList, secrets) {}

// Both folders sit below resourceDir, so they too are relative when there is no data folder.
fs::path QVUitilyFiles::imagesDir() const { return resourceDir() / kImages; }
fs::path QVUitilyFiles::temporaryDir() const { return resourceDir() / kTemporary; }

std::optional<std::string> QVUitilyFiles::existing(const fs::path& folder, std::string_view name) const {
  // Also gives nothing when the folder is relative, that is, when there is no data folder. An
  // error from exists counts as missing.
  if (!checkName(name) || !folder.is_absolute()) return std::nullopt;
  const fs::path file = folder / name;
  std::error_code error;
  if (!fs::exists(file, error)) return std::nullopt;
  return file.string();
}

std::string QVUitilyFiles::resourcePath() const { return resourceDir().string(); }

void QVUitilyFiles::createFileAtApplicationResource() {
  Log("resource folder: %s", resourceDir().c_str());
  if (!makeFolder(resourceDir())) Log("cannot create the resource folder %s", resourceDir().c_str());
}

bool QVUitilyFiles::createFileAtApplicationResourceWithName(std::string_view name) {
  if (!checkName(name)) return false;
  const fs::path folder =
      name == kUserPhoto || name == kEmotions ? imagesDir() / name : resourceDir() / name;
  return makeFolder(folder);
}

bool QVUitilyFiles::save(const fs::path& folder, std::string_view data, std::string_view name) {
  // The old file is replaced in one step, so a failed write keeps it.
  if (!checkName(name) || !makeFolder(folder)) return false;
  return writeFileAtomically(folder / name, data);
}

bool QVUitilyFiles::saveFileAtApplicationResource(std::string_view data, std::string_view name) {
  return save(imagesDir(), data, name);
}

bool QVUitilyFiles::saveFileAtApplicationResourceFace(std::string_view data, std::string_view name) {
  return save(imagesDir() / kEmotions, data, name);
}

bool QVUitilyFiles::saveFileAtApplicationResourceUserPhoto(std::string_view data, std::string_view name) {
  return save(imagesDir() / kUserPhoto, data, name);
}

bool QVUitilyFiles::deleteFileAtResource(std::string_view name) {
  if (!checkName(name) || !inResolvedTree(imagesDir())) return false;
  std::error_code error;
  // fs::remove reports no error for a missing file, so a name with no file still returns true.
  fs::remove(imagesDir() / name, error);
  return !error;
}

std::optional<std::string> QVUitilyFiles::PathAtApplicationResource(std::string_view name) const {
  return existing(imagesDir(), name);
}

std::optional<std::string> QVUitilyFiles::PathAtApplicationResourceFace(std::string_view name) const {
  return existing(imagesDir() / kEmotions, name);
}

std::optional<std::string> QVUitilyFiles::PathAtApplicationResourceUserPhoto(std::string_view name) const {
  return existing(imagesDir() / kUserPhoto, name);
}

bool QVUitilyFiles::moveFileToApplicationResourceWithPath(const std::optional<std::string>& source,
                                                          std::optional<std::string_view> name) {
  if (!source || !name || !checkName(*name)) return false;
  const fs::path target = imagesDir() / *name;
  std::error_code error;
  // The existence test comes first, so an existing target is never overwritten and the source is
  // not even read. An error from exists counts as absent.
  if (fs::exists(target, error)) return false;
  const std::optional<std::string> bytes = readWholeFile(*source);
  if (!bytes) {
    Log("cannot read %s", source->c_str());
    return false;
  }
  // The whole source is held in memory and written with the same one-step write as saved files.
  return makeFolder(imagesDir()) && writeFileAtomically(target, *bytes);
}

bool QVUitilyFiles::saveFileAtTemporary(std::string_view data, std::string_view name) {
  if (!checkName(name)) return false;
  // The stamp is set before the folder and the write, so it stands even when this write then
  // fails.
  if (!mDefaults.dateForKey(keys::kPreviousDeleteTemporary)) {
    mDefaults.setDate(keys::kPreviousDeleteTemporary, mClock.wallNow());
  }
  if (!makeFolder(temporaryDir())) return false;
  return writeFileAtomically(temporaryDir() / name, data);
}

std::optional<std::string> QVUitilyFiles::PathAtTemporary(std::string_view name) const {
  return existing(temporaryDir(), name);
}

void QVUitilyFiles::deleteFileAtTemporary() {
  const WallTime now = mClock.wallNow();
  const std::optional<WallTime> stamp = mDefaults.dateForKey(keys::kPreviousDeleteTemporary);
  if (!stamp) {
    mDefaults.setDate(keys::kPreviousDeleteTemporary, now);
    return;
  }
  // Worked example: with a stamp at noon, a call at noon the next day gives exactly 86400 seconds,
  // which is not more than the lifetime, so nothing is removed. One second later the folder goes.
  if (now - *stamp <= kTemporaryLifetime || !inResolvedTree(temporaryDir())) return;
  std::error_code error;
  fs::remove_all(temporaryDir(), error);
  // A new day starts with this purge, so the folder is not removed again at
  // every launch and quit.
  mDefaults.setDate(keys::kPreviousDeleteTemporary, now);
}

std::string QVUitilyFiles::pathWithName(std::string_view name, std::string_view type) const {
  // Looks in the application bundle through Paths, not in the Resource tree.
  return mPaths.bundleResource(name, type).string();
}

std::string QVUitilyFiles::pathListWithName(std::string_view name) const {
  return (resourceDir() / name).string();
}

bool QVUitilyFiles::recodeListAtApplicationResource(const nlohmann::json& object, std::string_view name) {
  if (object.is_null() || !checkName(name)) return false;
  if (name == archives::kAccountList) {
    // The saved accounts' own writer owns that file (savedAccounts()).
    Log("refused to archive %.*s: only the saved accounts write it", static_cast<int>(name.size()), name.data());
    return false;
  }
  // The folder is made before either way to the disk, so a missing Resource folder, or no data
  // folder at all, fails the call before the object is serialized.
  if (!makeFolder(resourceDir())) return false;
  std::string bytes = archiveBytes(object);
  // One way to the disk per name: an older write behind can never land after
  // a newer immediate one, nor a read see bytes the disk has been given
  // newer ones for.
  if (writtenAtOnce(name)) return writeFileAtomically(resourceDir() / name, bytes);
  std::lock_guard lock(mArchivesLock);
  // Under the lock, so that the writer gets the lists in the order reads saw
  // them.
  mArchiveWriter.replace(resourceDir() / name, bytes);
  // Cache entries are never erased, so after the first hand-off every read of this name comes from
  // memory. Purchase-record names never reach the cache because they returned above.
  mArchives.insert_or_assign(std::string(name), std::move(bytes));
  return true;
}

std::optional<nlohmann::json> QVUitilyFiles::localListWithFileName(std::string_view name) const {
  if (!checkName(name)) return std::nullopt;
  {
    std::lock_guard lock(mArchivesLock);
    // A cached entry wins over the disk. It is parsed while the lock is held, and the file's path
    // is passed along with the bytes.
    if (const auto handed = mArchives.find(name); handed != mArchives.end()) {
      return parseArchive(handed->second, resourceDir() / name);
    }
  }
  // Without a cache entry, as for the purchase records or a list not handed in this run, the file
  // is read after the lock is released.
  return readArchive(resourceDir() / name);
}

// Blocks until the writer's queue is on disk and returns the writer's own result.
bool QVUitilyFiles::flushArchives() { return mArchiveWriter.flush(); }

std::string QVUitilyFiles::pathFlowNumItem() const { return pathListWithName(archives::kFlowNumItem); }
std::optional<nlohmann::json> QVUitilyFiles::localFlowNumItem() const {
  return localListWithFileName(archives::kFlowNumItem);
}
bool QVUitilyFiles::recodeSaveFlowNumItemAtApplicationResource(const nlohmann::json& item) {
  return recodeListAtApplicationResource(item, archives::kFlowNumItem);
}

std::string QVUitilyFiles::pathProductList() const { return pathListWithName(archives::kProductList); }
std::optional<nlohmann::json> QVUitilyFiles::localProductList() const {
  return localListWithFileName(archives::kProductList);
}
bool QVUitilyFiles::recodeProductListAtApplicationResource(const nlohmann::json& list) {
  return recodeListAtApplicationResource(list, archives::kProductList);
}

std::string QVUitilyFiles::pathTransactionList() const {
  return pathListWithName(archives::kTransactionList);
}
std::optional<nlohmann::json> QVUitilyFiles::localTransactionList() const {
  return localListWithFileName(archives::kTransactionList);
}
bool QVUitilyFiles::recodeTransactionListAtApplicationResource(const nlohmann::json& list) {
  return recodeListAtApplicationResource(list, archives::kTransactionList);
}

std::string QVUitilyFiles::pathGiftList() const { return pathListWithName(archives::kGiftList); }
std::optional<nlohmann::json> QVUitilyFiles::localGiftList() const {
  return localListWithFileName(archives::kGiftList);
}
bool QVUitilyFiles::recodeGiftListAtApplicationResource(const nlohmann::json& list) {
  // json::empty() is also true for null and for an object with no members, so any of these keeps
  // the last list on disk.
  if (list.empty()) return false;
  return recodeListAtApplicationResource(list, archives::kGiftList);
}

std::string QVUitilyFiles::pathRecentRoomList() const {
  return pathListWithName(archives::kRecentRoomList);
}

std::optional<std::vector<QVSavedAccount>> QVUitilyFiles::getAccountUserList() const {
  // Without a delegate this passes 0, the same id the default delegate reports while no one is
  // signed in.
  return mSavedAccounts.sortedAccounts(mDelegate != nullptr ? mDelegate->currentUserID() : 0);
}

}  // namespace qv
