// The image download queue and the image view's loader against the fake web
// services on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "client/model/QVGiftItem.h"
#include "client/platform/AtomicFile.h"
#include "tests/ui/support/ViewUitilyFixture.h"
#include "ui/core/ImageCache.h"
#include "ui/core/QVImageViewLoader.h"

namespace qv::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testbed::WebReply;
using testing::pictureText;

// What one address's notification brought, in order.
class Heard {
 public:
  // The observer turns each notification's object into its picture's text, or "?" when the object
  // is not a shared picture, so a wrong payload still shows up in the comparisons instead of being
  // dropped.
  Heard(NotificationCenter& centre, const std::string& address)
      : mToken(centre.addObserver(address, [this](const Notification& notification) {
          // A pointer any_cast gives null rather than throwing when the object holds some other
          // type.
          const auto* picture = std::any_cast<std::shared_ptr<const Picture>>(&notification.object);
          pictures.push_back(picture != nullptr ? pictureText(*picture) : "?");
        })) {}
  // In arrival order; the tests compare whole vectors, so a second announcement of the same
  // address fails them.
  std::vector<std::string> pictures;

 private:
  // Declared after pictures, so it is built after and destroyed before the vector its observer
  // writes into.
  ObserverToken mToken;
};

// A loader with a record of what its view was asked to show.
struct LoadedView {
  // The loader gets two sinks, one for a cached file and one for a downloaded picture; each writes
  // a line, "file <path>" or "picture <text> of <address>", that the tests compare word for word.
  explicit LoadedView(QMViewUitily& viewUitily)
      : loader(viewUitily, {[this](const std::string& path) { shown.push_back("file " + path); },
                            [this](const std::shared_ptr<const Picture>& picture, const std::string& address) {
                              shown.push_back("picture " + pictureText(picture) + " of " + address);
                            }}) {}
  std::vector<std::string> shown;
  // Declared after shown, so the vector outlives the loader whose sinks append to it.
  QVImageViewLoader loader;
};

class ImageDownloadTest : public testing::ViewUitilyFixture {
 protected:
  // The time-out defaults to 15s; StalledHostTest passes 1500ms so that its hanging request ends
  // within the test's waits.
  explicit ImageDownloadTest(std::chrono::milliseconds timeOut = 15s) : ViewUitilyFixture(timeOut) {}

  fs::path resource() const { return uitily->resourcePath(); }
  // True once the view utility stops reporting the address as downloading, within waitFor's limit.
  bool idle(const std::string& address) { return waitFor([&] { return !viewUitily->isDownloading(address); }); }
};

TEST_F(ImageDownloadTest, OneAddressAskedTwiceIsFetchedOnceAndEveryObserverHearsIt) {
  // A hanging reply keeps the first request open until ReleaseHung, so the repeated ask below
  // lands while it is still in flight.
  server.Route("/room/7.png", WebReply::Hang());
  const std::string address = url("/room/7.png");
  Heard first(notifications, address);
  Heard second(notifications, address);
  viewUitily->addDownImageWithImageUrl(address, save_type::kTemporary);
  // Wait for the request to reach the server, so that the second ask meets a download already
  // under way.
  ASSERT_TRUE(server.WaitForRequests(1, 20s));
  viewUitily->addDownImageWithImageUrl(address, save_type::kTemporary);
  // An empty address is asked for as well; the checks below expect it to add no request and no
  // announcement.
  viewUitily->addDownImageWithImageUrl("", save_type::kTemporary);

  ASSERT_TRUE(server.ReleaseHung(0, WebReply::Ok("PIC room 7")));
  ASSERT_TRUE(waitFor([&] { return !first.pictures.empty() && !second.pictures.empty(); }));
  EXPECT_EQ(first.pictures, std::vector<std::string>{"PIC room 7"});
  EXPECT_EQ(second.pictures, std::vector<std::string>{"PIC room 7"});
  // Two asks and two observers, yet exactly one request reached the server.
  EXPECT_EQ(server.RequestsTo("/room/7.png").size(), 1U);
  // The cached name comes from the whole address through imageCacheFileName, in the temporary
  // folder for kTemporary.
  const fs::path cached = resource() / "ResourceTemporary" / *imageCacheFileName(address);
  EXPECT_EQ(readWholeFile(cached), "PIC room 7");
  EXPECT_EQ(viewUitily->cachedImagePath(address, save_type::kTemporary), cached.string());
}

// Five bad replies: an HTML page, an empty body, a 404 whose body looks like a picture, a body of
// kMaxImageBytes plus the three bytes of "PIC", and a closed connection.
TEST_F(ImageDownloadTest, AFailedDownloadAnnouncesAndKeepsNothingAndTheNextRequestFetchesAgain) {
  const struct {
    const char* path;
    WebReply reply;
  } cases[] = {
      {"/bad/page.png", WebReply::Ok("<html>not found</html>")},
      {"/bad/empty.png", WebReply::Ok("")},
      {"/bad/missing.png", WebReply::Status(404, "PIC but 404")},
      {"/bad/huge.png", WebReply::Ok("PIC" + std::string(QMViewUitily::kMaxImageBytes, 'x'))},
      {"/bad/closed.png", WebReply::Close()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    server.Route(c.path, c.reply);
    const std::string address = url(c.path);
    Heard heard(notifications, address);
    // Each address is asked twice; the second request only reaches the server if the first left
    // neither a cached copy nor a download still pending.
    for (std::size_t attempt = 1; attempt <= 2; ++attempt) {
      viewUitily->addDownImageWithImageUrl(address, save_type::kResourceImages);
      ASSERT_TRUE(waitFor([&] { return server.RequestsTo(c.path).size() == attempt; }));
      // Wait until the address is no longer downloading before the next attempt, since the queue
      // takes each address once at a time.
      ASSERT_TRUE(idle(address));
    }
    EXPECT_TRUE(heard.pictures.empty());
    EXPECT_FALSE(viewUitily->cachedImagePath(address, save_type::kResourceImages));
  }
  // Not even the 404 or oversized bodies, which contain "PIC", were written anywhere under the
  // test folder.
  EXPECT_TRUE(dir.filesContaining("PIC").empty());
}

class StalledHostTest : public ImageDownloadTest {
 protected:
  // A short time-out so the stalled host gives up well inside the waits of the test.
  StalledHostTest() : ImageDownloadTest(1500ms) {}
};

// The stalled address takes one worker; b and c must both arrive through the other while it hangs,
// then the stalled one ends with no announcement, and asking again sends a second request.
TEST_F(StalledHostTest, AHangingHostTimesOutWhileTheOtherWorkerServesTheRest) {
  server.Route("/stalled.png", WebReply::Hang());
  server.Route("/b.png", WebReply::Ok("PIC b"));
  server.Route("/c.png", WebReply::Ok("PIC c"));
  const std::string stalled = url("/stalled.png");
  Heard stalledHeard(notifications, stalled);
  Heard b(notifications, url("/b.png"));
  Heard c(notifications, url("/c.png"));
  viewUitily->addDownImageWithImageUrl(stalled, save_type::kTemporary);
  viewUitily->addDownImageWithImageUrl(url("/b.png"), save_type::kTemporary);
  viewUitily->addDownImageWithImageUrl(url("/c.png"), save_type::kTemporary);

  // c waited for a free worker and got the one b left.
  ASSERT_TRUE(waitFor([&] { return !b.pictures.empty() && !c.pictures.empty(); }));
  // Checked after b and c arrived, which shows they did not wait behind the stalled host.
  EXPECT_TRUE(viewUitily->isDownloading(stalled)) << "still waiting for the stalled host";

  // Waits for the time-out to end the stalled download.
  ASSERT_TRUE(idle(stalled));
  EXPECT_TRUE(stalledHeard.pictures.empty());
  viewUitily->addDownImageWithImageUrl(stalled, save_type::kTemporary);
  EXPECT_TRUE(waitFor([&] { return server.RequestsTo("/stalled.png").size() == 2; }));
}

// Paths with dot segments, encoded slashes and backslashes, an encoded NUL, a hidden file name and
// the bare root, each fetched under four save types.
TEST_F(ImageDownloadTest, HostileNamesAreShownAndKeptOnlyUnderADigestOfTheirAddress) {
  const char* const paths[] = {
      "/a/..",          "/a/%2e%2e",   "/a/..%2F..%2F..%2Fevil.png", "/a/%2F..%2Fevil.png",
      "/a/.hidden.png", "/a/b%5Cc.png", "/a/b%00c.png",              "/",
  };
  std::vector<std::unique_ptr<Heard>> heard;
  for (const char* path : paths) {
    server.Route(path, WebReply::Ok(std::string("PIC hostile ") + path));
    // Types 1 to 4, each expected to land in one of the four folders listed below.
    for (std::int32_t type = 1; type <= 4; ++type) {
      // One address per type: the queue takes each address once at a time.
      const std::string address = url(path) + "?t=" + std::to_string(type);
      heard.push_back(std::make_unique<Heard>(notifications, address));
      viewUitily->addDownImageWithImageUrl(address, type);
    }
  }
  ASSERT_TRUE(waitFor([&] {
    return std::all_of(heard.begin(), heard.end(), [](const auto& h) { return h->pictures.size() == 1; });
  })) << "every picture is shown all the same";

  // No name an address carries reaches the disk: each picture is kept in its
  // type's folder under hex digits alone (none of these names has a plain
  // extension).
  const std::set<fs::path> folders = {resource() / "ResourceImages", resource() / "ResourceTemporary",
                                      resource() / "ResourceImages" / "userPhoto",
                                      resource() / "ResourceImages" / "EmotionsImage"};
  const auto kept = dir.filesContaining("PIC hostile");
  // Eight paths times four types gives 32 files, one per address.
  EXPECT_EQ(kept.size(), std::size(paths) * 4);
  for (const fs::path& file : kept) {
    EXPECT_TRUE(folders.contains(file.parent_path())) << file;
    // Lower-case hex digits only, so no dot, slash or extension from the address survives into the
    // file name.
    EXPECT_EQ(file.filename().string().find_first_not_of("0123456789abcdef"), std::string::npos) << file;
  }
  // The traversal paths wrote nothing beside the test folder.
  EXPECT_FALSE(fs::exists(dir.path().parent_path() / "evil.png"));
}

// Each known type keeps its picture in its own folder and creates the folder on first use; types 0
// and 9 have none, so their picture is still announced but nothing is kept.
TEST_F(ImageDownloadTest, EachSaveTypeKeepsItsOwnFolderAndMakesIt) {
  // The emotions folder is absent at the start, so the download has to create it.
  ASSERT_FALSE(fs::exists(resource() / "ResourceImages" / "EmotionsImage"));
  const std::map<std::int32_t, fs::path> folders = {
      {save_type::kResourceImages, resource() / "ResourceImages"},
      {save_type::kTemporary, resource() / "ResourceTemporary"},
      {save_type::kUserPhoto, resource() / "ResourceImages" / "userPhoto"},
      {save_type::kEmotions, resource() / "ResourceImages" / "EmotionsImage"},
      {0, fs::path()},
      {9, fs::path()},
  };
  std::vector<std::unique_ptr<Heard>> heard;
  for (const auto& [type, folder] : folders) {
    const std::string path = "/face/" + std::to_string(type) + ".gif";
    server.Route(path, WebReply::Ok("PIC type " + std::to_string(type)));
    heard.push_back(std::make_unique<Heard>(notifications, url(path)));
    viewUitily->addDownImageWithImageUrl(url(path), type);
  }
  ASSERT_TRUE(waitFor([&] {
    return std::all_of(heard.begin(), heard.end(), [](const auto& h) { return !h->pictures.empty(); });
  }));
  for (const auto& [type, folder] : folders) {
    SCOPED_TRACE(type);
    const std::string address = url("/face/" + std::to_string(type) + ".gif");
    const std::string name = imageCacheFileName(address).value_or("");
    const std::optional<std::string> cached = viewUitily->cachedImagePath(address, type);
    // An unknown type leaves neither a cached path nor a file, though its observer still heard the
    // picture.
    if (folder.empty()) {
      EXPECT_FALSE(cached);
      EXPECT_TRUE(dir.filesContaining("PIC type " + std::to_string(type)).empty());
    } else {
      EXPECT_EQ(cached, (folder / name).string());
      EXPECT_EQ(readWholeFile(folder / name), "PIC type " + std::to_string(type));
    }
  }
}

// The list starts with an archived gift 100; gifts 1 to 7 are kept as resource images and gift 8
// only as temporary, so the list must end as exactly 100 and 1 to 7.
TEST_F(ImageDownloadTest, KeptGiftThumbnailsAllJoinTheLocalGiftList) {
  auto archived = std::make_shared<QVGiftItem>();
  archived->setId(100, "旧礼物", 10);
  ASSERT_TRUE(uitily->recodeGiftListAtApplicationResource(nlohmann::json::array({archived->encodeWithCoder()})));

  std::vector<std::unique_ptr<Heard>> heard;
  std::set<std::int64_t> expected = {100};
  for (std::int64_t id = 1; id <= 8; ++id) {
    auto gift = std::make_shared<QVGiftItem>();
    gift->setId(id, "礼物" + std::to_string(id), 100);
    const std::string path = "/zell/thumbnail/" + gift->giftImageDocPath();
    // Overlapping answers, so both workers finish around the same time.
    WebReply reply = WebReply::Ok("PIC gift " + std::to_string(id));
    // A 50ms delay makes the answers overlap, so both workers finish and add to the gift list at
    // about the same time.
    reply.mDelay = 50ms;
    server.Route(path, reply);
    heard.push_back(std::make_unique<Heard>(notifications, url(path)));
    // Only kept thumbnails (type 1) join the list.
    const std::int32_t type = id == 8 ? save_type::kTemporary : save_type::kResourceImages;
    if (type == save_type::kResourceImages) expected.insert(id);
    viewUitily->addDownImageWithImageUrl(url(path), type, gift);
  }
  ASSERT_TRUE(waitFor([&] {
    return std::all_of(heard.begin(), heard.end(), [](const auto& h) { return !h->pictures.empty(); });
  }));
  const std::optional<nlohmann::json> list = uitily->localGiftList();
  ASSERT_TRUE(list && list->is_array());
  std::set<std::int64_t> ids;
  for (const nlohmann::json& entry : *list) ids.insert(QVGiftItem::initWithCoder(entry)->ID());
  EXPECT_EQ(ids, expected);
  // The size check catches a duplicate entry that the set of ids would hide.
  EXPECT_EQ(list->size(), expected.size());
  // Gift 3's thumbnail, fetched by its address, is in the resource images cache.
  EXPECT_TRUE(viewUitily->cachedImagePath(url("/zell/thumbnail/3_a_t.png"), save_type::kResourceImages));
}

// Both addresses end in logo.png; their cached names come from the whole address, so neither file
// overwrites the other.
TEST_F(ImageDownloadTest, TwoAddressesEndingInTheSameFileNameKeepTheirOwnPictures) {
  server.Route("/room/1/logo.png", WebReply::Ok("PIC room one"));
  server.Route("/room/2/logo.png", WebReply::Ok("PIC room two"));
  const std::string one = url("/room/1/logo.png");
  const std::string two = url("/room/2/logo.png");
  Heard heardOne(notifications, one);
  Heard heardTwo(notifications, two);
  viewUitily->addDownImageWithImageUrl(one, save_type::kTemporary);
  viewUitily->addDownImageWithImageUrl(two, save_type::kTemporary);
  ASSERT_TRUE(waitFor([&] { return !heardOne.pictures.empty() && !heardTwo.pictures.empty(); }));

  const std::optional<std::string> cachedOne = viewUitily->cachedImagePath(one, save_type::kTemporary);
  const std::optional<std::string> cachedTwo = viewUitily->cachedImagePath(two, save_type::kTemporary);
  ASSERT_TRUE(cachedOne && cachedTwo);
  EXPECT_NE(*cachedOne, *cachedTwo);
  EXPECT_EQ(readWholeFile(*cachedOne), "PIC room one");
  EXPECT_EQ(readWholeFile(*cachedTwo), "PIC room two");
  // A view shown the second address later gets its own picture from the
  // cache, not the first one's.
  LoadedView view(*viewUitily);
  // Already cached, so the loader shows the file at once through its file sink, and it is the
  // second address's file.
  view.loader.setImageViewWithPath(two, save_type::kTemporary);
  EXPECT_EQ(view.shown, std::vector<std::string>{"file " + *cachedTwo});
}

// A file saved under the digest of an address never routed to the server is shown from disk at
// once; an unseen address is shown only when its download arrives.
TEST_F(ImageDownloadTest, AViewShowsACachedFileAtOnceAndOtherwiseTheDownload) {
  const std::string name = *imageCacheFileName(url("/x/cached.png"));
  ASSERT_TRUE(uitily->saveFileAtTemporary("PIC cached", name));
  server.Route("/new.png", WebReply::Ok("PIC new"));
  LoadedView view(*viewUitily);

  view.loader.setImageViewWithPath(url("/x/cached.png"), save_type::kTemporary);
  EXPECT_EQ(view.shown, std::vector<std::string>{"file " + (resource() / "ResourceTemporary" / name).string()});
  // Nothing is pending after a cache hit.
  EXPECT_EQ(view.loader.waitingFor(), "");
  view.loader.setImageViewWithPath("", save_type::kTemporary);
  EXPECT_EQ(view.shown.size(), 1U) << "an empty address changes nothing";

  view.loader.setImageViewWithPath(url("/new.png"), save_type::kTemporary);
  ASSERT_TRUE(waitFor([&] { return view.shown.size() == 2; }));
  EXPECT_EQ(view.shown.back(), "picture PIC new of " + url("/new.png"));
  // The cached address was never requested from the server.
  EXPECT_TRUE(server.RequestsTo("/x/cached.png").empty());
}

// The view asks for a hanging a, then for the cached b; when a's picture comes, its observers hear
// it but the view keeps only b's file.
TEST_F(ImageDownloadTest, AViewGivenAnotherAddressIgnoresTheFirstWhenItArrives) {
  server.Route("/a.png", WebReply::Hang());
  const std::string b = *imageCacheFileName(url("/b.png"));
  ASSERT_TRUE(uitily->saveFileAtTemporary("PIC b", b));
  LoadedView view(*viewUitily);
  Heard a(notifications, url("/a.png"));

  view.loader.setImageViewWithPath(url("/a.png"), save_type::kTemporary);
  ASSERT_TRUE(server.WaitForRequests(1, 20s));
  view.loader.setImageViewWithPath(url("/b.png"), save_type::kTemporary);
  ASSERT_TRUE(server.ReleaseHung(0, WebReply::Ok("PIC a")));
  // Waiting for a's announcement proves it was sent before checking that the view ignored it.
  ASSERT_TRUE(waitFor([&] { return !a.pictures.empty(); }));
  EXPECT_EQ(view.shown, std::vector<std::string>{"file " + (resource() / "ResourceTemporary" / b).string()});
}

// Two views ask for one hanging address and one is destroyed mid-download; the one that stays must
// get the picture from a single request.
TEST_F(ImageDownloadTest, AViewThatWentAwayIsNeverReachedByItsDownload) {
  server.Route("/late.png", WebReply::Hang());
  LoadedView stays(*viewUitily);
  // Were the gone view's loader still observing, its sink would touch a dead
  // object (the sanitizer build reports it).
  auto goes = std::make_unique<LoadedView>(*viewUitily);
  goes->loader.setImageViewWithPath(url("/late.png"), save_type::kTemporary);
  stays.loader.setImageViewWithPath(url("/late.png"), save_type::kTemporary);
  ASSERT_TRUE(server.WaitForRequests(1, 20s));
  // Destroyed while the shared request is still in flight.
  goes.reset();

  ASSERT_TRUE(server.ReleaseHung(0, WebReply::Ok("PIC late")));
  ASSERT_TRUE(waitFor([&] { return !stays.shown.empty(); }));
  EXPECT_EQ(stays.shown, std::vector<std::string>{"picture PIC late of " + url("/late.png")});
  EXPECT_EQ(server.RequestsTo("/late.png").size(), 1U);
}

}  // namespace
}  // namespace qv::ui
