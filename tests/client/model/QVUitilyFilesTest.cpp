/*
 * Exercises QVUitily's file handling through UitilyFixture. The cases cover the daily purge of the
 * ResourceTemporary folder, JSON archives that are written behind their changes and then flushed,
 * and files saved, found and deleted by name under the resource folder. They also cover names
 * refused because they could leave their folder, the one-time copy of the shipped word file, and
 * behaviour with no data folder at all. restart() checks what a later launch reads back, and
 * loop.advance moves the wall time that the purge compares with its stamp in the settings.
 */
#include "client/model/QVUitilyFiles.h"

#include <gtest/gtest.h>

#include "client/model/QVSettingsKeys.h"
#include "client/platform/AtomicFile.h"
#include "tests/client/support/UitilyFixture.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using QVUitilyFilesTest = testing::UitilyFixture;

TEST_F(QVUitilyFilesTest, TheTemporaryFolderGoesOnlyAfterMoreThanADayAndTheDayStartsAgain) {
  const WallTime start = loop.wallNow();
  ASSERT_TRUE(uitily->saveFileAtTemporary("t", "a.tmp"));
  EXPECT_EQ(uitily->userDefaults().dateForKey(keys::kPreviousDeleteTemporary), start)
      << "the first temporary file stamps the day";
  const auto temporary = fs::path(uitily->resourcePath()) / "ResourceTemporary";

  loop.advance(86400s);
  uitily->deleteFileAtTemporary();
  EXPECT_TRUE(uitily->PathAtTemporary("a.tmp").has_value()) << "exactly one day: kept";

  // At 86401 seconds the purge removes the whole folder, not only the old files, and moves the
  // stamp to the current time.
  loop.advance(1s);
  uitily->deleteFileAtTemporary();
  EXPECT_FALSE(fs::exists(temporary)) << "one second more: removed";
  EXPECT_EQ(uitily->userDefaults().dateForKey(keys::kPreviousDeleteTemporary), loop.wallNow());

  // A file saved right after the purge survives the next launch and quit.
  ASSERT_TRUE(uitily->saveFileAtTemporary("t", "b.tmp"));
  loop.advance(1h);
  // One hour after the purge, the restarted object's purge keeps b.tmp, because the day is counted
  // from the stamp kept in the saved settings, not from the launch.
  restart();
  uitily->deleteFileAtTemporary();
  EXPECT_TRUE(uitily->PathAtTemporary("b.tmp").has_value());
  // The time is now one hour plus 86400 seconds past the stamp, which is more than a day, so b.tmp
  // goes.
  loop.advance(86400s);
  uitily->deleteFileAtTemporary();
  EXPECT_FALSE(uitily->PathAtTemporary("b.tmp").has_value());
}

TEST_F(QVUitilyFilesTest, WithoutAStampThePurgeOnlyStamps) {
  ASSERT_TRUE(uitily->saveFileAtTemporary("t", "a.tmp"));
  // Removing the stamp models settings that never had one. The purge then only writes the stamp
  // and deletes nothing, however old the file is.
  uitily->userDefaults().removeObjectForKey(keys::kPreviousDeleteTemporary);
  loop.advance(100 * 24h);
  uitily->deleteFileAtTemporary();
  EXPECT_TRUE(uitily->PathAtTemporary("a.tmp").has_value());
  EXPECT_EQ(uitily->userDefaults().dateForKey(keys::kPreviousDeleteTemporary), loop.wallNow());
}

TEST_F(QVUitilyFilesTest, ArchivesRoundTripAndUnreadableOnesReadAsNothing) {
  // Each archive kind has its own writer and file name, and after the restart below all four must
  // read back equal.
  const nlohmann::json rooms = nlohmann::json::array({{{"1001", "大厅"}}, {{"1002", "room"}}});
  EXPECT_TRUE(uitily->recodeListAtApplicationResource(rooms, "path_recentRoomList"));
  EXPECT_TRUE(uitily->recodeSaveFlowNumItemAtApplicationResource({{"dayNum", 12}}));
  EXPECT_TRUE(uitily->recodeProductListAtApplicationResource({{"com.quaver.z60", "123"}}));
  EXPECT_TRUE(uitily->recodeTransactionListAtApplicationResource({{"t1", {{"state", 1}}}}));
  // A null list is refused with false, so path_activityList is never written and reads back as
  // nullopt after the restart.
  EXPECT_FALSE(uitily->recodeListAtApplicationResource(nullptr, "path_activityList"))
      << "nothing to archive writes nothing";
  restart();
  EXPECT_EQ(uitily->localListWithFileName("path_recentRoomList"), rooms);
  EXPECT_EQ(uitily->pathRecentRoomList(), uitily->pathListWithName("path_recentRoomList"));
  EXPECT_EQ(uitily->localFlowNumItem(), (nlohmann::json{{"dayNum", 12}}));
  EXPECT_EQ(uitily->localProductList(), (nlohmann::json{{"com.quaver.z60", "123"}}));
  EXPECT_EQ(uitily->localTransactionList(), (nlohmann::json{{"t1", {{"state", 1}}}}));
  EXPECT_EQ(uitily->localListWithFileName("path_activityList"), std::nullopt);
  EXPECT_EQ(uitily->pathFlowNumItem(), (fs::path(uitily->resourcePath()) / "path_flowNumItem").string());

  // A truncated JSON file written straight to disk must read as nullopt, not as partial data.
  ASSERT_TRUE(writeFileAtomically(uitily->pathProductList(), "{\"half"));
  EXPECT_EQ(uitily->localProductList(), std::nullopt);
}

// The archives are written behind their changes: a list read right after it
// was handed in is the new one, even before the disk has it, so a run of
// read-change-write steps loses nothing; the flush at quit puts it on disk.
TEST_F(QVUitilyFilesTest, AnArchiveReadsBackAtOnceAndReachesTheDiskByTheFlush) {
  for (int gift = 1; gift <= 5; ++gift) {
    // Each pass reads the list the previous pass handed in, even before it is on disk, so five
    // passes build five entries instead of overwriting one another.
    nlohmann::json list = uitily->localGiftList().value_or(nlohmann::json::array());
    list.push_back({{"giftId", gift}});
    ASSERT_TRUE(uitily->recodeGiftListAtApplicationResource(list));
  }
  const nlohmann::json all = uitily->localGiftList().value_or(nullptr);
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all.back(), (nlohmann::json{{"giftId", 5}}));
  EXPECT_TRUE(uitily->flushArchives());
  // The file holds the compact dump of the list, the same text json::dump() gives with no indent.
  EXPECT_EQ(readWholeFile(uitily->pathGiftList()), all.dump());

  const nlohmann::json rooms = nlohmann::json::array({{{"1001", "大厅"}}});
  ASSERT_TRUE(uitily->recodeListAtApplicationResource(rooms, "path_recentRoomList"));
  restart();
  EXPECT_EQ(uitily->localListWithFileName("path_recentRoomList"), rooms) << "written as the owner closed";
}

// A name has one way to the disk. The purchase records are on disk when
// their call returns, through whichever call writes them, so an older one can
// never be left pending to land after a newer one; the saved accounts' file
// has a writer of its own, which nothing else races.
TEST_F(QVUitilyFilesTest, EachNameHasOneWayToTheDiskSoAnOlderWriteNeverLandsLast) {
  const nlohmann::json older = {{"com.quaver.z60", "1"}};
  const nlohmann::json newer = {{"com.quaver.z60", "1"}, {"com.quaver.z120", "2"}};
  // Written through the generic call, the one-entry list is on disk before the two-entry list is
  // handed in. After the flush and a restart, only the two-entry list is seen.
  ASSERT_TRUE(uitily->recodeListAtApplicationResource(older, "path_productList"));
  EXPECT_EQ(readWholeFile(uitily->pathProductList()), older.dump()) << "on disk at once";
  ASSERT_TRUE(uitily->recodeProductListAtApplicationResource(newer));
  EXPECT_TRUE(uitily->flushArchives());
  EXPECT_EQ(readWholeFile(uitily->pathProductList()), newer.dump());
  EXPECT_EQ(uitily->localProductList(), newer);
  restart();
  EXPECT_EQ(uitily->localProductList(), newer);

  ASSERT_TRUE(uitily->savedAccounts().saveAccount({"ann", "", "Ann", false, 1, 41}));
  // The generic call refuses more_accountList, so after the restart the saved accounts still hold
  // only "ann".
  EXPECT_FALSE(uitily->recodeListAtApplicationResource({{"bob", {{"UDID", "bob"}}}}, "more_accountList"));
  restart();
  ASSERT_EQ(uitily->savedAccounts().accounts().size(), 1u);
  EXPECT_TRUE(uitily->savedAccounts().account("ann").has_value());
}

TEST_F(QVUitilyFilesTest, AnEmptyGiftListLeavesTheLastOne) {
  const nlohmann::json gifts = nlohmann::json::array({{{"giftId", 7}}});
  ASSERT_TRUE(uitily->recodeGiftListAtApplicationResource(gifts));
  // An empty array is refused with false, and the one-entry list stays as what is read back.
  EXPECT_FALSE(uitily->recodeGiftListAtApplicationResource(nlohmann::json::array()));
  EXPECT_EQ(uitily->localGiftList(), gifts);
  // pathGiftList is pathListWithName with the fixed name path_giftList.
  EXPECT_EQ(uitily->pathGiftList(), uitily->pathListWithName("path_giftList"));
}

TEST_F(QVUitilyFilesTest, ImagesAreSavedFoundReplacedAndDeletedByName) {
  EXPECT_EQ(uitily->PathAtApplicationResource("a.png"), std::nullopt);
  // Deleting a name that does not exist counts as success, while looking it up gives nullopt.
  EXPECT_TRUE(uitily->deleteFileAtResource("a.png")) << "nothing to delete is fine";
  ASSERT_TRUE(uitily->saveFileAtApplicationResource("one", "a.png"));
  // A second save under the same name replaces the content, as the read of "two" shows.
  ASSERT_TRUE(uitily->saveFileAtApplicationResource("two", "a.png"));
  const std::optional<std::string> path = uitily->PathAtApplicationResource("a.png");
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(readWholeFile(*path), "two");
  EXPECT_TRUE(uitily->deleteFileAtResource("a.png"));
  EXPECT_EQ(uitily->PathAtApplicationResource("a.png"), std::nullopt);

  // The userPhoto and EmotionsImage folders are created under ResourceImages. The photo lookup and
  // the face lookup each resolve names inside their own folder, and a missing face gives nullopt.
  ASSERT_TRUE(uitily->createFileAtApplicationResourceWithName("userPhoto"));
  ASSERT_TRUE(uitily->createFileAtApplicationResourceWithName("EmotionsImage"));
  const fs::path images = fs::path(uitily->resourcePath()) / "ResourceImages";
  ASSERT_TRUE(writeFileAtomically(images / "userPhoto" / "5_1.png", "p"));
  ASSERT_TRUE(writeFileAtomically(images / "EmotionsImage" / "3.gif", "f"));
  EXPECT_EQ(uitily->PathAtApplicationResourceUserPhoto("5_1.png"), (images / "userPhoto" / "5_1.png").string());
  EXPECT_EQ(uitily->PathAtApplicationResourceFace("3.gif"), (images / "EmotionsImage" / "3.gif").string());
  EXPECT_EQ(uitily->PathAtApplicationResourceFace("4.gif"), std::nullopt);
}

// Names reach these calls from downloaded addresses: none may leave its folder.
TEST_F(QVUitilyFilesTest, NamesThatCouldLeaveTheirFolderAreRefused) {
  ASSERT_TRUE(uitily->saveFileAtApplicationResource("keep", "victim"));
  // The names try parent steps, a separator or an empty name. Every call must refuse each of them,
  // and the file saved at the resource root must keep its content.
  for (const char* name : {"../victim", "../../outside", "a/b", "..", ""}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(uitily->saveFileAtApplicationResource("x", name));
    EXPECT_FALSE(uitily->saveFileAtTemporary("x", name));
    EXPECT_FALSE(uitily->deleteFileAtResource(name));
    EXPECT_FALSE(uitily->recodeListAtApplicationResource(nlohmann::json::array({1}), name));
    EXPECT_EQ(uitily->PathAtTemporary(name), std::nullopt);
  }
  EXPECT_EQ(readWholeFile(*uitily->PathAtApplicationResource("victim")), "keep");
  EXPECT_FALSE(fs::exists(dir.path() / "outside"));
}

TEST_F(QVUitilyFilesTest, TheWordFileIsCopiedInOnceAndTheShippedOneStays) {
  // The test writes the shipped copy itself at the bundle path, so the calls below see known
  // content.
  const fs::path shipped = dir.paths().bundleResource("Word_410", "zlw");
  ASSERT_TRUE(writeFileAtomically(shipped, "words"));
  // A missing source, a missing name or a source path that does not exist each return false and
  // copy nothing.
  EXPECT_FALSE(uitily->moveFileToApplicationResourceWithPath(std::nullopt, "Word_410.zlw"));
  EXPECT_FALSE(uitily->moveFileToApplicationResourceWithPath(shipped.string(), std::nullopt));
  EXPECT_FALSE(uitily->moveFileToApplicationResourceWithPath((dir.path() / "none").string(), "Word_410.zlw"));
  EXPECT_TRUE(uitily->moveFileToApplicationResourceWithPath(shipped.string(), "Word_410.zlw"));
  EXPECT_EQ(readWholeFile(*uitily->PathAtApplicationResource("Word_410.zlw")), "words");
  // The shipped file is still there, so the call copies rather than moves.
  EXPECT_TRUE(fs::exists(shipped));
  EXPECT_FALSE(uitily->moveFileToApplicationResourceWithPath(shipped.string(), "Word_410.zlw"))
      << "a file already there is kept";
  // pathWithName resolves to the shipped file in the bundle, not to the copy in the resource
  // folder.
  EXPECT_EQ(uitily->pathWithName("Word_410", "zlw"), shipped.string());
}

TEST(QVUitilyFilesNoHomeTest, WithoutADataFolderPathsAreRelative) {
  testing::TempDir dir;
  ManualMainLoop loop;
  testing::MemorySecretStore secrets;
  testing::FakeInterfaceLister interfaces;
  testing::FakeNetworkMonitor network;
  NotificationCenter notifications(loop);
  // The two empty Paths arguments leave no data or bundle folder. resourcePath() is then empty,
  // and list paths are bare relative names.
  QVUitily uitily(QVUitilyEnvironment{Paths(dir.path() / "config", {}, {}), &loop, &secrets,
                                      &interfaces, &network, &notifications});
  EXPECT_EQ(uitily.resourcePath(), "");
  EXPECT_EQ(uitily.pathListWithName("path_giftList"), "path_giftList");
  EXPECT_TRUE(fs::path(uitily.pathGiftList()).is_relative());

  // Nothing is made, written or purged relative to wherever the process
  // runs: a folder of that name there is someone else's.
  const fs::path before = fs::current_path();
  // A ResourceTemporary folder in the working directory holds a file that does not belong to the
  // client, and every call below must leave it alone.
  fs::create_directories(dir.path() / "cwd" / "ResourceTemporary");
  ASSERT_TRUE(writeFileAtomically(dir.path() / "cwd" / "ResourceTemporary" / "theirs", "keep"));
  // Only EXPECT checks run while the working directory is changed, so a failure cannot return
  // early and leave the process in this directory for later tests.
  fs::current_path(dir.path() / "cwd");
  uitily.createFileAtApplicationResource();
  EXPECT_FALSE(uitily.saveFileAtTemporary("t", "a.tmp"));
  EXPECT_FALSE(uitily.saveFileAtApplicationResource("i", "a.png"));
  EXPECT_FALSE(uitily.recodeListAtApplicationResource(nlohmann::json::array({1}), "path_giftList"));
  EXPECT_FALSE(uitily.deleteFileAtResource("theirs"));
  // A 48-hour-old stamp makes the purge due under the one-day rule, yet the folder of that name
  // here must survive it.
  uitily.userDefaults().setDate(keys::kPreviousDeleteTemporary, loop.wallNow() - 48h);
  uitily.deleteFileAtTemporary();
  fs::current_path(before);
  EXPECT_EQ(readWholeFile(dir.path() / "cwd" / "ResourceTemporary" / "theirs"), "keep");
  std::vector<fs::path> made;
  // Counting every entry under cwd catches anything that createFileAtApplicationResource or the
  // refused writes made there.
  for (const auto& entry : fs::recursive_directory_iterator(dir.path() / "cwd")) made.push_back(entry.path());
  EXPECT_EQ(made.size(), 2u) << "only the folder and its file";
}

}  // namespace
}  // namespace qv
