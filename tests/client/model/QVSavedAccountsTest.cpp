/*
 * Checks the saved account list kept by the utility object: a fixed capacity with
 * least-recently-used eviction, blanking and removal, the order used for display, and that
 * passwords go only to the secret store and never to a file. It also pins how an unusable list
 * file is handled: a damaged file is moved aside under a free name before anything is written,
 * while an unreadable one, or one that cannot be moved, makes saves fail without touching it. The
 * list is read again on later calls instead of being given up for the run. Assertions made after
 * restart() read what the new objects find stored.
 */
#include "client/model/QVSavedAccounts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/model/QVSettingsKeys.h"
#include "client/model/QVUitilyDelegate.h"
#include "client/platform/AtomicFile.h"
#include "tests/client/support/UitilyFixture.h"

namespace qv {
namespace {

using QVSavedAccountsTest = testing::UitilyFixture;

// Builds a test account whose name, nick, photo number and user ID are all derived from n, so
// account(2) has user ID 1002.
QVSavedAccount account(int n, std::string password = "") {
  return QVSavedAccount{"user" + std::to_string(n), std::move(password), "nick" + std::to_string(n),
                        false, n, 1000 + n};
}

TEST_F(QVSavedAccountsTest, SavingAListedAccountReplacesItInPlace) {
  QVSavedAccounts& list = uitily->savedAccounts();
  // Ten accounts fill the list, so the resave below checks that an existing name is not treated as
  // a new one and evicts nothing.
  for (int n = 1; n <= 10; ++n) ASSERT_TRUE(list.saveAccount(account(n, "pw" + std::to_string(n))));
  QVSavedAccount changed = account(4, "new-pw");
  changed.Name = "renamed";
  changed.chirrup = true;
  ASSERT_TRUE(list.saveAccount(changed));
  restart();
  const auto all = uitily->savedAccounts().accounts();
  EXPECT_EQ(all.size(), 10u) << "a full list keeps every account when one is saved again";
  // The resaved entry replaces the old one under the same key, with its name, flag and password,
  // while the other entries keep their passwords.
  EXPECT_EQ(all.at("user4"), changed);
  EXPECT_EQ(all.at("user1").Password, "pw1");
}

TEST_F(QVSavedAccountsTest, ANewAccountOnAFullListEvictsTheLeastRecentlyUsed) {
  QVSavedAccounts& list = uitily->savedAccounts();
  for (int n = 1; n <= 10; ++n) ASSERT_TRUE(list.saveAccount(account(n, "pw" + std::to_string(n))));
  ASSERT_TRUE(list.saveAccount(account(1, "pw1")));  // user1 is used again; user2 is now the oldest
  // After user1's reuse, saving 11 evicts user2 and saving 12 evicts user3, the two oldest in
  // order of use, and the list stays at capacity.
  ASSERT_TRUE(list.saveAccount(account(11)));
  ASSERT_TRUE(list.saveAccount(account(12)));
  const auto all = list.accounts();
  EXPECT_EQ(all.size(), QVSavedAccounts::kCapacity);
  EXPECT_TRUE(all.contains("user1"));
  EXPECT_FALSE(all.contains("user2"));
  EXPECT_FALSE(all.contains("user3"));
  EXPECT_TRUE(all.contains("user12"));
  EXPECT_FALSE(secrets.secrets().contains(QVSavedAccounts::secretKey("user2")))
      << "an evicted account's password goes with it";
}

TEST_F(QVSavedAccountsTest, BlankingAPasswordKeepsTheEntryAndIgnoresUnlistedNames) {
  QVSavedAccounts& list = uitily->savedAccounts();
  ASSERT_TRUE(list.saveAccount(account(1, "pw1")));
  // Blanking an unlisted name reports success and adds no entry.
  EXPECT_TRUE(list.blankPassword("nobody"));
  EXPECT_EQ(list.accounts().size(), 1u);
  EXPECT_TRUE(list.blankPassword("user1"));
  const std::optional<QVSavedAccount> kept = list.account("user1");
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->Password, "");
  EXPECT_EQ(kept->Name, "nick1");
  // Removal takes the entry out entirely, unlike blanking.
  EXPECT_TRUE(list.removeAccount("user1"));
  EXPECT_EQ(list.account("user1"), std::nullopt);
}

TEST_F(QVSavedAccountsTest, TheListIsSortedWithTheSignedInUserFirstThenById) {
  // With no saved accounts the list is absent rather than empty.
  EXPECT_EQ(uitily->getAccountUserList(), std::nullopt) << "an empty list is nothing";
  QVSavedAccounts& list = uitily->savedAccounts();
  for (int n : {3, 1, 2}) ASSERT_TRUE(list.saveAccount(account(n)));
  // A delegate reporting 1002 as the current user lifts that account to the front, and the rest
  // follow by ascending user ID whatever the save order of 3, 1, 2.
  struct SignedIn : QVUitilyDelegate {
    std::int64_t currentUserID() const override { return 1002; }
  } signedIn;
  uitily->setDelegate(&signedIn);
  const auto sorted = uitily->getAccountUserList();
  // The delegate is cleared before the local struct goes out of scope, because it was handed over
  // by address.
  uitily->setDelegate(nullptr);
  ASSERT_TRUE(sorted.has_value());
  std::vector<std::int64_t> ids;
  for (const QVSavedAccount& a : *sorted) ids.push_back(a.UserID);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{1002, 1001, 1003}));
}

// Whatever path a password takes (the last login, a saved account, the
// microblog's), no file the client writes holds it.
TEST_F(QVSavedAccountsTest, NoPasswordEverReachesAFile) {
  const std::string password = "Pa55-never-on-disk";
  uitily->applyFirstLaunchDefaults();
  QVUserDefaults& defaults = uitily->userDefaults();
  defaults.setString(keys::kUDID, "someone");
  defaults.setString(keys::kPassword, password);
  defaults.setString(keys::kChirrupPassword, password + "-chirrup");
  // Twelve saves also run eviction, and user5 is blanked, so the password passes through the save,
  // evict and blank paths.
  for (int n = 1; n <= 12; ++n) uitily->savedAccounts().saveAccount(account(n, password));
  uitily->savedAccounts().blankPassword("user5");
  uitily->recodeListAtApplicationResource({{"last", "info"}}, "account_prious_info");
  uitily->saveFileAtTemporary("data", "t.tmp");
  restart();
  // After restart the password can still be read back, so it was kept, only not in any file
  // checked below.
  EXPECT_EQ(uitily->savedAccounts().account("user12")->Password, password);
  EXPECT_EQ(uitily->userDefaults().stringForKey(keys::kPassword), password);

  // Requiring at least one written file keeps the check below from passing on an empty folder.
  ASSERT_FALSE(dir.files().empty());
  EXPECT_TRUE(dir.filesContaining(password).empty());
}

TEST_F(QVSavedAccountsTest, WithoutAKeyringAccountsAreSavedWithoutPasswords) {
  // With the secret store unavailable the account is still saved, but its password is dropped
  // instead of being written into the list.
  secrets.setAvailable(false);
  ASSERT_TRUE(uitily->savedAccounts().saveAccount(account(1, "pw1")));
  EXPECT_EQ(uitily->savedAccounts().account("user1")->Password, "");
  EXPECT_TRUE(dir.filesContaining("pw1").empty());
}

// A list that cannot be understood may still hold the user's accounts: it is
// kept aside, never written over, and the list starts afresh beside it.
TEST_F(QVSavedAccountsTest, ADamagedListIsKeptAsideAndNeverWrittenOver) {
  const std::filesystem::path file = uitily->pathListWithName(archives::kAccountList);
  std::filesystem::path aside = file;
  aside += ".corrupt";
  // Damaged forms: truncated JSON, a JSON array where an object is expected, bytes that are not
  // UTF-8, and an empty file. Each reads as an empty list and is found aside once the first save
  // has been flushed. The aside file is removed at the end so the next form finds the name free.
  for (const char* damaged : {"{\"user1\": {\"UDID\": \"user1\"", "[\"user1\"]", "\xff\xfe", ""}) {
    SCOPED_TRACE(damaged);
    ASSERT_TRUE(writeFileAtomically(file, damaged));
    restart();
    EXPECT_TRUE(uitily->savedAccounts().accounts().empty());
    ASSERT_TRUE(uitily->savedAccounts().saveAccount(account(5, "pw5")));
    ASSERT_TRUE(uitily->savedAccounts().flush());
    EXPECT_EQ(readWholeFile(aside), damaged) << "kept as it was";
    restart();
    EXPECT_EQ(uitily->savedAccounts().accounts().size(), 1u) << "and the new list works";
    std::filesystem::remove(aside);
  }
}

// A list damaged again while an earlier damaged copy is kept is kept too,
// under a name of its own, and the accounts are saved again.
TEST_F(QVSavedAccountsTest, ADamagedListIsKeptBesideAnEarlierDamagedCopy) {
  const std::filesystem::path file = uitily->pathListWithName(archives::kAccountList);
  std::filesystem::path aside = file;
  aside += ".corrupt";
  // The first aside name is already taken, so the newly damaged list must go under .corrupt-2
  // while the older copy stays untouched.
  ASSERT_TRUE(writeFileAtomically(aside, "an older damaged list"));
  ASSERT_TRUE(writeFileAtomically(file, "{\"user1\""));
  restart();
  ASSERT_TRUE(uitily->savedAccounts().saveAccount(account(5, "pw5")));
  ASSERT_TRUE(uitily->savedAccounts().flush());
  std::filesystem::path second = file;
  second += ".corrupt-2";
  EXPECT_EQ(readWholeFile(second), "{\"user1\"");
  EXPECT_EQ(readWholeFile(aside), "an older damaged list");
  restart();
  EXPECT_EQ(uitily->savedAccounts().accounts().size(), 1u);
}

// A list that cannot be read (the failure may pass), or that is damaged and
// cannot be moved aside (every name for it is taken), is not written over, and
// the failure is not kept for the run: once the file reads, its accounts are
// there.
TEST_F(QVSavedAccountsTest, AListThatCannotBeReadIsNotWrittenOverAndIsReadAgainLater) {
  const std::filesystem::path file = uitily->pathListWithName(archives::kAccountList);
  std::filesystem::path aside = file;
  aside += ".corrupt";
  struct Case {
    const char* what;
    bool asideTaken;
  };
  std::vector<std::filesystem::path> asides{aside};
  // Collects every aside name, .corrupt and then .corrupt-2 up to kDamagedCopies, so the second
  // case can take all of them.
  for (int copy = 2; copy <= kDamagedCopies; ++copy) {
    asides.push_back(file);
    asides.back() += ".corrupt-" + std::to_string(copy);
  }
  for (const Case& c : {Case{"unreadable", false}, Case{"damaged, with every aside name taken", true}}) {
    SCOPED_TRACE(c.what);
    if (c.asideTaken) {
      ASSERT_TRUE(writeFileAtomically(file, "{\"user1\""));
      for (const auto& taken : asides) ASSERT_TRUE(writeFileAtomically(taken, "an older damaged list"));
    } else {
      // Root reads any file whatever its mode: the file that cannot be read
      // is a folder in its place.
      std::filesystem::create_directories(file);
    }
    restart();
    QVSavedAccounts& list = uitily->savedAccounts();
    EXPECT_TRUE(list.accounts().empty());
    // Saving and removing both fail while the file cannot be used, yet flush still succeeds.
    EXPECT_FALSE(list.saveAccount(account(1, "pw1")));
    EXPECT_FALSE(list.removeAccount("user7"));
    EXPECT_TRUE(list.flush());
    if (c.asideTaken) {
      EXPECT_EQ(readWholeFile(file), "{\"user1\"") << "nothing was written over it";
      EXPECT_EQ(readWholeFile(aside), "an older damaged list");
    } else {
      EXPECT_TRUE(std::filesystem::is_directory(file)) << "nothing was written over it";
      EXPECT_FALSE(std::filesystem::exists(aside)) << "a failed read moves nothing";
    }
    EXPECT_TRUE(secrets.secrets().empty()) << "nor the password of an account that was not saved";

    // The failure passes (the list a moment later, written by the last run).
    std::filesystem::remove(file);
    ASSERT_TRUE(writeFileAtomically(
        file, R"({"user7": {"UDID": "user7", "Name": "nick7", "chirrup": false, "photoNum": 7, "UserID": 1007}})"));
    ASSERT_TRUE(list.account("user7").has_value());
    ASSERT_TRUE(list.saveAccount(account(8)));
    ASSERT_TRUE(list.flush());
    restart();
    EXPECT_EQ(uitily->savedAccounts().accounts().size(), 2u);
    std::filesystem::remove(file);
    for (const auto& taken : asides) std::filesystem::remove(taken);
  }
}

// sortAccount returns -1, 0 or 1. A signed-in ID of 9 puts b first although its ID is higher, and
// 0 falls back to ascending IDs.
TEST(QVSavedAccountsSortTest, SortAccountComparesTheSignedInUserFirstThenIds) {
  const QVSavedAccount a{"a", "", "", false, 0, 5};
  const QVSavedAccount b{"b", "", "", false, 0, 9};
  EXPECT_EQ(QVSavedAccounts::sortAccount(a, b, 0), -1);
  EXPECT_EQ(QVSavedAccounts::sortAccount(b, a, 0), 1);
  EXPECT_EQ(QVSavedAccounts::sortAccount(b, a, 9), -1);
  EXPECT_EQ(QVSavedAccounts::sortAccount(a, b, 9), 1);
  EXPECT_EQ(QVSavedAccounts::sortAccount(a, a, 0), 0);
}

}  // namespace
}  // namespace qv
