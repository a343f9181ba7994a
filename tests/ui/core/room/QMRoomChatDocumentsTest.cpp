// The room window's three chat logs over recorded widgets: the documents
// with their length lists and cap, the loudspeaker line kinds, the filter of
// the service's own markup, the hand-over to the next room's window, the
// links clicked in the logs and the unread badge.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "client/model/QVUitilyText.h"
#include "tests/client/support/TempDir.h"
#include "tests/ui/support/ChatFixture.h"
#include "tests/ui/support/QuietWindowServices.h"
#include "tests/ui/support/RecordingSheets.h"
#include "tests/ui/support/RoomWindowFixture.h"
#include "tests/ui/support/TestViewUitily.h"
#include "tests/ui/support/ViewUitilyFixture.h"
#include "ui/core/ApplicationImages.h"
#include "ui/core/chat/QVChatHtmlFilter.h"
#include "ui/core/room/QMChatDocument.h"
#include "ui/core/room/QMChatLinkPolicy.h"
#include "ui/core/room/QMRoomWindowController.h"

namespace qv::ui {
namespace {

using C = QMRoomWindowController;
using Kind = ChatDocumentKind;
using testing::RecordingRoomServices;
using testing::RecordingRoomView;

// Head, fragments, tail, as a document must read.
std::string whole(std::string_view head, const std::vector<std::string>& fragments) {
  // Concatenates the fragments after the head and closes with kTail, the exact text a document
  // must hold.
  return std::accumulate(fragments.begin(), fragments.end(), std::string(head)) + std::string(QMChatDocument::kTail);
}

// After 51 adds the document must hold fragments 2 to 51, one length per fragment in bytes, and an
// insert index equal to the head size plus their sum, which is where the next fragment goes before
// the tail.
TEST(QMChatDocumentTest, TheFiftyFirstFragmentCutsExactlyTheOldestByItsRecordedRange) {
  const std::string head = "<html><body>";
  struct Case {
    const char* name;
    std::function<std::string(int)> fragment;
  };
  // The cases check that the cut uses only the recorded lengths: fragments not ending in ">",
  // empty ones of length 0, and multi-byte text whose length is its byte count.
  const std::vector<Case> cases = {
      {"lines", [](int n) { return "<DIV>line " + std::to_string(n) + "</DIV>"; }},
      // An award-like fragment that does not end with ">", and one with no
      // markup at all: the recorded range still cuts exactly it.
      {"no trailing >", [](int n) { return "<div>award " + std::to_string(n) + "</div> and text"; }},
      {"empty every third", [](int n) { return n % 3 == 0 ? std::string() : "<p>" + std::to_string(n) + "</p>"; }},
      {"multi-byte", [](int n) { return "<b>喇叭😀" + std::to_string(n) + "</b>"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QMChatDocument document;
    std::vector<std::string> fragments;
    for (int n = 1; n <= 51; ++n) {
      fragments.push_back(c.fragment(n));
      document.add(head, fragments.back());
    }
    // The fragments expected to remain once the first one is cut.
    const std::vector<std::string> kept(fragments.begin() + 1, fragments.end());
    ASSERT_TRUE(document.text());
    EXPECT_EQ(*document.text(), whole(head, kept));
    ASSERT_EQ(document.lengths().size(), QMChatDocument::kMaxFragments);
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < kept.size(); ++i) {
      EXPECT_EQ(document.lengths()[i], kept[i].size());
      sum += kept[i].size();
    }
    EXPECT_EQ(document.insertIndex(), head.size() + sum);
    EXPECT_TRUE(document.isWhole());
  }
}

// A handed-over state whose text, index and lengths disagree is not whole, and the next add starts
// over with the head, the one new fragment and the tail, so the lengths become {8}, the byte size
// of "<p>3</p>".
TEST(QMChatDocumentTest, AHandOverThatDoesNotAddUpStartsAFreshDocument) {
  QMChatDocument document;
  document.add("<h>", "<p>1</p>");
  document.add("<h>", "<p>2</p>");
  const std::string text = *document.text();

  struct Case {
    const char* name;
    std::optional<std::string> text;
    std::uint64_t index;
    std::vector<std::uint64_t> lengths;
  };
  // The real document here is "<h>" plus two fragments of 8 bytes plus the tail, so its index is 3
  // + 8 + 8 = 19; each case breaks that: an index past the text, lengths summing to 88 past 19, a
  // text without the tail, or an index of 3 with no lengths.
  const std::vector<Case> cases = {
      {"index past the text", text, 9999, {8, 8}},
      {"lengths past the index", text, 19, {8, 80}},
      {"tail missing", "<h><p>1</p>", 11, {8}},
      {"index and lengths of another text", text, 3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QMChatDocument handed;
    handed.setText(c.text);
    handed.setInsertIndex(c.index);
    handed.setLengths(c.lengths);
    EXPECT_FALSE(handed.isWhole());
    handed.add("<h>", "<p>3</p>");
    EXPECT_EQ(*handed.text(), whole("<h>", {"<p>3</p>"}));
    EXPECT_EQ(handed.lengths(), std::vector<std::uint64_t>{8});
  }
}

// chatLinkOf sorts a URL by scheme: file URLs ending in "(QuaverMACUserID)" with a number become
// user links, enterroom URLs with a valid id become room links, http and https go to the browser
// in any letter case, and everything else is refused or ignored.
TEST(QMChatLinkPolicyTest, LinksAreClassifiedByTheirScheme) {
  using K = QMChatLink::Kind;
  struct Case {
    const char* url;
    K kind;
    std::int64_t id;
  };
  // A room id of 0, an empty one or one too large for 64 bits is ignored, as is a user link
  // without a number.
  const std::vector<Case> cases = {
      {"file:///usr/share/quaver/app/42(QuaverMACUserID)", K::kUser, 42},
      {"file:///app/42%28QuaverMACUserID%29(QuaverMACUserID)", K::kUser, 42},
      {"file:///app/(QuaverMACUserID)", K::kRefused, 0},
      {"http://evil.test/42(QuaverMACUserID)", K::kBrowser, 0},
      {"enterroom:7,R", K::kRoom, 7},
      {"enterroom:7,夜话", K::kRoom, 7},
      {"enterroom:77", K::kRoom, 77},
      {"enterroom:7", K::kIgnored, 0},
      {"enterroom:0,R", K::kIgnored, 0},
      {"enterroom:,R", K::kIgnored, 0},
      {"enterroom:99999999999999999999,R", K::kIgnored, 0},
      // Only the scheme makes a room link.
      {"http://evil.test/?enterroom:7,R", K::kBrowser, 0},
      {"https://example.test/a", K::kBrowser, 0},
      {"HTTP://example.test/a", K::kBrowser, 0},
      {"file:///etc/passwd", K::kRefused, 0},
      {"javascript:alert(1)", K::kRefused, 0},
      {"data:text/html,<b>x</b>", K::kRefused, 0},
      {"", K::kRefused, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const QMChatLink link = chatLinkOf(c.url);
    EXPECT_EQ(link.kind, c.kind);
    EXPECT_EQ(link.id, c.id);
    // A browser link carries the URL exactly as given.
    if (c.kind == K::kBrowser) {
      EXPECT_EQ(link.address, c.url);
    }
  }
}

// filterChatHtml keeps only allowed elements and attributes: href only for http and https, img src
// only for an existing file in the art folder's app directory or an http address, and scripts,
// styles, frames, comments and svg are removed with their content.
TEST(QVChatHtmlFilterTest, OnlyTheAllowedElementsAttributesAndAddressesPass) {
  qv::testing::TempDir art;
  std::filesystem::create_directories(art.path() / "app");
  // Creates the picture the first image names, so its relative src is kept while "../../etc/x.png"
  // finds no such file and loses its src.
  std::ofstream(art.path() / "app" / "Icon_bigtrumpet.gif") << "picture";
  struct Case {
    const char* html;
    const char* expected;
  };
  // The cases also show that styles lose their spaces and gain a trailing semicolon, table tags go
  // while their text stays, quotes in text are escaped, and unclosed tags are closed in order.
  const std::vector<Case> cases = {
      {R"h(<font style="color: red; font-size: 12px">恭喜</font><b>x</b><br>)h",
       R"h(<font style="color:red;font-size:12px;">恭喜</font><b>x</b><br>)h"},
      {R"h(<div class="a" id="b" onclick="alert(1)"><p>1</p></div>)h", R"h(<div class="a"><p>1</p></div>)h"},
      {R"h(<a href="https://x.test/?a=1&amp;b=2" target="_blank">go</a>)h",
       R"h(<a href="https://x.test/?a=1&amp;b=2">go</a>)h"},
      {R"h(<a href="javascript:alert(1)">x</a><a href=" jav&#x61;script:alert(1)">y</a>)h", R"h(<a>x</a><a>y</a>)h"},
      {R"h(<a href="file:///etc/passwd">x</a><a href="enterroom:7,R">r</a>)h", R"h(<a>x</a><a>r</a>)h"},
      {R"h(<img src="Icon_bigtrumpet.gif" onerror="alert(1)"><img src="../../etc/x.png"><img src="http://p.test/a.gif">)h",
       R"h(<img src="Icon_bigtrumpet.gif"><img><img src="http://p.test/a.gif">)h"},
      {R"h(<script>alert(1)</script><style>*{}</style><iframe src="http://x"></iframe>ok)h", "ok"},
      {R"h(<table><tr><td>cell <b>b</b></td></tr></table>)h", "cell <b>b</b>"},
      {R"h(<span style="background:url(http://x.test/t.gif)">u</span>)h", "<span>u</span>"},
      {R"h(<span style="color:expression(alert(1))">e</span><span style='font-family:"x"'>q</span>)h",
       "<span>e</span><span>q</span>"},
      {R"h(<!-- c --><svg><script>alert(1)</script></svg>&lt;b&gt; "q" 'a')h", "&lt;b&gt; &quot;q&quot; &#39;a&#39;"},
      {"<b>unclosed <i>x", "<b>unclosed <i>x</i></b>"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(filterChatHtml(c.html, art.path()), c.expected);
  }
  // Nesting deeper than any line is cut off without running out of stack.
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<div>";
  EXPECT_LT(filterChatHtml(deep, art.path()).size(), 1000U);
}

// Only declarations that colour or style text survive; anything that positions, sizes or moves a
// box is dropped, and font sizes are held to 8 to 24 px.
TEST(QVChatHtmlFilterTest, StylesKeepTheLookOfTheTextButNothingThatPlacesOrSizesABox) {
  struct Case {
    const char* style;
    const char* kept;  // empty: no style attribute at all
  };
  // Relative sizes are turned into pixels from a 16 px base: 1.25em is 1.25 × 16 = 20px, while 3em
  // gives 48 and is held to 24; 72pt is held to 24px, and 1px is raised to 8px.
  const std::vector<Case> cases = {
      // Colours, font style, weight, family and decoration stay as written.
      {"COLOR: #ff0000; background-color: yellow; font-style: italic; FONT-WEIGHT: bold",
       "COLOR:#ff0000;background-color:yellow;font-style:italic;FONT-WEIGHT:bold;"},
      {"font-family: 宋体; text-decoration: underline; text-decoration-color: blue",
       "font-family:宋体;text-decoration:underline;text-decoration-color:blue;"},
      // Positioning and stacking, so a line could cover the log.
      {"position: fixed; top: 0; left: 0; right: 0; bottom: 0; z-index: 9999; color: red", "color:red;"},
      {"position:absolute;inset:0;float:left;display:block;transform:scale10", ""},
      // Margins that move a line, and box sizes.
      {"margin-top: -500px; margin: 0 0 0 -300px; padding: 400px; font-weight: 700", "font-weight:700;"},
      {"width: 5000px; height: 5000px; min-height: 900px; line-height: 900px; max-width: 1px", ""},
      // Font sizes: moderate ones as written, the rest held to 8 to 24 px;
      // relative sizes become pixels, since nested they would multiply.
      {"font-size: 12px", "font-size:12px;"},
      {"font-size: 9pt", "font-size:9pt;"},
      {"font-size: x-large", "font-size:x-large;"},
      {"font-size: 24px", "font-size:24px;"},
      {"font-size: 25px", "font-size:24px;"},
      {"font-size: 200px", "font-size:24px;"},
      {"font-size: 72pt", "font-size:24px;"},
      {"font-size: 3em", "font-size:24px;"},
      {"font-size: 1.25em", "font-size:20px;"},
      {"font-size: 1px", "font-size:8px;"},
      {"font-size: xx-large", "font-size:24px;"},
      {"font-size: xxx-large", "font-size:24px;"},
      // Not a size, or one relative to its parent without a number.
      {"font-size: larger", ""},
      {"font-size: 50%", ""},
      {"font-size: -5px", ""},
      {"font-size: 12vw", ""},
      {"font-size: .px", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    const std::string kept(c.kept);
    // When no declaration survives, the style attribute is dropped altogether.
    const std::string expected = kept.empty() ? "<span>x</span>" : "<span style=\"" + kept + "\">x</span>";
    // An empty art folder is passed, since only styles are tested here.
    EXPECT_EQ(filterChatHtml("<span style=\"" + std::string(c.style) + "\">x</span>", {}), expected);
  }
}

// The pictures folder the lines name, and the chat style sheet.
struct ArtFolder {
  ArtFolder() {
    std::filesystem::create_directories(art.path() / "app");
    std::ofstream(art.path() / "app" / "Icon_user_seller.png") << "picture";
  }
  qv::testing::TempDir art;
};

class QMRoomChatDocumentsTest : protected ArtFolder, public testing::ChatFixture {
 protected:
  // Written to the bundle's html_css.htm resource before the window is made; the head is expected
  // to embed it inside a style element.
  static constexpr char kSheet[] = "body{margin:0}";

  QMRoomChatDocumentsTest() : ChatFixture(art.path()) {
    std::ofstream(dir.paths().bundleResource("html_css", "htm")) << kSheet;
    room->setID(8800);
    room->setName("夜话");
    session->setCurrentUserItem(self);
    controller = make();
  }
  // The room delegate is cleared before the controller is destroyed, so the session holds no
  // pointer to a destroyed window, and the view utility goes after the controller that uses it.
  ~QMRoomChatDocumentsTest() override {
    session->setRoomDelegate(nullptr);
    controller.reset();
    viewUitily.reset();
  }

  // Builds a window wired to the fixture's recorders; view.loads is emptied first so the counts
  // start at this window's own loads.
  std::unique_ptr<C> make() {
    RoomWindowEnvironment environment;
    environment.session = session.get();
    environment.services = &services;
    environment.textContext = &context;
    environment.paths = &paths;
    environment.unreadBadge = &badge;
    environment.loginRoomWithName = [this](const std::string& name, std::int64_t id) {
      enteredRooms.push_back(name + "#" + std::to_string(id));
    };
    environment.updateRoomSettings = [this] { ++settingsRefreshes; };
    environment.showRoomTopic = [this] { ++topicShows; };
    view.loads.clear();
    auto made = std::make_unique<C>(sheets, testing::quietWindowServices(loop, *uitily, *viewUitily), view,
                                    std::move(environment));
    // The two load steps run in the order a window runs them, and the chat heads exist only after
    // windowDidLoad.
    made->awakeFromNib();
    made->windowDidLoad();
    // Local tips reach the window as the room manager passes them on.
    session->setRoomDelegate(made.get());
    return made;
  }

  const QMChatDocument& doc(Kind kind) const { return controller->chatDocument(kind); }
  std::size_t fragments(Kind kind) const { return doc(kind).lengths().size(); }
  // The last text loaded into that log's view; call it only after at least one load of that kind.
  const std::string& shown(Kind kind) { return view.loads[kind].back(); }

  // An empty count means no badge; badgeCount reads it as 0.
  struct Badge final : IUnreadBadge {
    std::int64_t badgeCount() const override { return count.value_or(0); }
    void setBadgeCount(std::optional<std::int64_t> value) override { count = value; }
    std::optional<std::int64_t> count;
  };

  QVHTTPClient http{loop};
  testing::TextPictureDecoder decoder;
  testing::RecordingBrowser browser;
  std::unique_ptr<QMViewUitily> viewUitily =
      testing::makeTestViewUitily(loop, notifications, *uitily, http, decoder, browser, std::chrono::seconds(15));
  testing::RecordingSheets sheets;
  RecordingRoomView view;
  RecordingRoomServices services;
  Badge badge;
  const Paths paths = dir.paths();
  std::vector<std::string> enteredRooms;
  int settingsRefreshes = 0;
  int topicShows = 0;
  std::unique_ptr<C> controller;
};

// Opening loads each of the three logs once: public and private start as the shared head plus the
// closing tags, the loudspeaker log has its own head, and an empty document's insert index is the
// head's size.
TEST_F(QMRoomChatDocumentsTest, OpeningLoadsTheThreeLogsWithTheirHeadsLoudspeakerFirst) {
  for (const Kind kind : {Kind::kLoudSpeak, Kind::kPrivate, Kind::kPublic}) {
    ASSERT_EQ(view.loads[kind].size(), 1U);
  }
  // The head must carry the style sheet inline and a Content-Security-Policy.
  const std::string head = controller->privateChatHeadString();
  EXPECT_NE(head.find(std::string("<style>") + kSheet + "</style>"), std::string::npos);
  EXPECT_NE(head.find("Content-Security-Policy"), std::string::npos);
  EXPECT_EQ(shown(Kind::kPublic), head + "</body></html>");
  EXPECT_EQ(shown(Kind::kPrivate), head + "</body></html>");
  EXPECT_EQ(shown(Kind::kLoudSpeak), C::loudSpeakHead() + "</body></html>");
  EXPECT_EQ(doc(Kind::kPublic).insertIndex(), head.size());
  // The recent list starts with a single entry, the one for everyone.
  EXPECT_EQ(view.recentTitles, std::vector<std::string>{"大家"});
}

// Sixty private lines and one award line all go to the private log; the public log stays at its
// first load.
TEST_F(QMRoomChatDocumentsTest, EachLogCountsOnlyItsOwnLinesUpToFifty) {
  for (int n = 0; n < 60; ++n) controller->OnPrivateChatNotify(chat(2, kMing, kSelf, "私" + std::to_string(n), "", false));
  QVAwardPropInfo award;
  award.giftName = "<b>幸运</b>";
  controller->OnAwardPropInfo(award);
  // The private view got 62 loads, its first plus one per line, and the 61 adds mean 61 − 50 = 11
  // of the oldest lines were cut, "私0" to "私10".
  EXPECT_EQ(fragments(Kind::kPrivate), 50U);
  EXPECT_EQ(fragments(Kind::kPublic), 0U);
  EXPECT_EQ(view.loads[Kind::kPublic].size(), 1U);
  EXPECT_EQ(view.loads[Kind::kPrivate].size(), 62U);
  // Each line was added to the shown log, none loaded it again; from the
  // 51st on, each took the oldest one's place.
  EXPECT_EQ(view.fullLoads[Kind::kPrivate], 1);
  // One cut record per add: none for the first 50, one fragment each from the 51st on.
  std::vector<std::size_t> cuts(61, 0);
  std::fill(cuts.begin() + 50, cuts.end(), 1);
  EXPECT_EQ(view.cuts[Kind::kPrivate], cuts);
  EXPECT_EQ(shown(Kind::kPrivate), *doc(Kind::kPrivate).text());
  EXPECT_EQ(shown(Kind::kPrivate).find("私10<"), std::string::npos);  // the oldest eleven are gone
  EXPECT_NE(shown(Kind::kPrivate).find("私11"), std::string::npos);
  // The award's gift name is not passed on as bold markup.
  EXPECT_EQ(shown(Kind::kPrivate).find("<b>幸运"), std::string::npos);

  // Filling the public log leaves the private count where it was.
  for (int n = 0; n < 51; ++n) controller->OnPublicChatNotify(chat(0, kMing, 0, "公" + std::to_string(n)));
  EXPECT_EQ(fragments(Kind::kPublic), 50U);
  EXPECT_TRUE(doc(Kind::kPublic).isWhole());
  EXPECT_EQ(fragments(Kind::kPrivate), 50U);
}

// Loudspeaker lines take a different path for each type.
TEST_F(QMRoomChatDocumentsTest, LoudspeakerLinesByType) {
  const std::string head = C::loudSpeakHead();
  // Type 6 takes a place of length 0.
  controller->OnLoudSpeakerNotify(loud(6, "房间喇叭"));
  // A type 6 line records a place of length 0 and leaves the shown text unchanged.
  EXPECT_EQ(doc(Kind::kLoudSpeak).lengths(), std::vector<std::uint64_t>{0});
  EXPECT_EQ(shown(Kind::kLoudSpeak), head + "</body></html>");

  // The service's markup, filtered.
  controller->OnLoudSpeakerNotify(loud(11, R"h(<font style="color:red">恭喜</font><script>alert(1)</script>)h"));
  EXPECT_EQ(shown(Kind::kLoudSpeak),
            head + R"h(<div><font style="color:red;">恭喜</font></div></body></html>)h");

  // System lines: a red link for a web address, the text alone otherwise,
  // nothing without the separator (and the log shown stays as it is).
  struct Case {
    const char* content;
    std::optional<std::string> anchor;
  };
  // A type 7 line splits at "|": an http or https address after it gives a red link with text and
  // address escaped, another address gives the red text alone, and no separator adds nothing.
  const std::vector<Case> cases = {
      {"活动<开始>|http://act.test/?a=1&b=\"2\"",
       R"h(<a style='color:#f00' href="http://act.test/?a=1&amp;b=&quot;2&quot;" >活动&lt;开始&gt;)h" "\n</a></DIV>"},
      {"|https://act.test/", R"h(<a style='color:#f00' href="https://act.test/" >)h" "\n</a></DIV>"},
      {"文字|httpx:alert(1)", "<span style='color:#f00'>文字\n</span></DIV>"},
      {"没有地址", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    const std::size_t before = fragments(Kind::kLoudSpeak);
    const std::size_t loads = view.loads[Kind::kLoudSpeak].size();
    controller->OnLoudSpeakerNotify(loud(7, c.content));
    if (!c.anchor) {
      // A line that adds nothing also loads nothing.
      EXPECT_EQ(view.loads[Kind::kLoudSpeak].size(), loads);
      EXPECT_EQ(fragments(Kind::kLoudSpeak), before);
      continue;
    }
    EXPECT_EQ(view.loads[Kind::kLoudSpeak].size(), loads + 1);
    EXPECT_EQ(fragments(Kind::kLoudSpeak), before + 1);
    EXPECT_NE(shown(Kind::kLoudSpeak).find("<img align=absmiddle src=Icon_systemTrumpet.gif>" + *c.anchor),
              std::string::npos);
  }
  // The trumpet the system lines name is one of the application's pictures.
  EXPECT_TRUE(applicationImagePath(QV_UI_ART_DIR, "Icon_systemTrumpet.gif"));
  // Other types through the loudspeaker converter, hostile names escaped.
  controller->OnLoudSpeakerNotify(loud(4, "<img src=x onerror=alert(1)>", "", 7, "<R>"));
  EXPECT_EQ(shown(Kind::kLoudSpeak).find("<img src=x"), std::string::npos);
  EXPECT_NE(shown(Kind::kLoudSpeak).find("enterroom:7"), std::string::npos);
}

TEST_F(QMRoomChatDocumentsTest, TheHandedOverLoudspeakerLogShowsAndStillCutsItsOldest) {
  // Fifty lines plus a type 6 place of length 0 make 51 adds, so "旧1" is cut and the log still
  // holds 50 lengths.
  for (int n = 1; n <= 50; ++n) controller->OnLoudSpeakerNotify(loud(7, "旧" + std::to_string(n) + "|http://a.test/"));
  controller->OnLoudSpeakerNotify(loud(6, ""));
  const auto text = controller->loudspeakMutString();
  const auto index = controller->loudSpeakInsertIndex();
  const auto lengths = controller->loudSpeakList();
  ASSERT_EQ(lengths.size(), 50U);
  // Closing drops the public and private documents while the loudspeaker state read above stays
  // available.
  controller->closeRoomView();
  EXPECT_FALSE(doc(Kind::kPublic).exists());
  EXPECT_FALSE(doc(Kind::kPrivate).exists());

  // The next room's window, as the hall hands the log over after opening it.
  auto next = make();
  // The new window replaces the old one, which is then destroyed, so `controller` is the next
  // room's window.
  controller.swap(next);
  next.reset();
  const std::size_t loads = view.loads[Kind::kLoudSpeak].size();
  // Text and lengths alone do not make the document whole; only once the insert index agrees is it
  // loaded, showing exactly the handed-over text.
  controller->setLoudspeakMutString(text);
  controller->setLoudSpeakList(lengths);
  EXPECT_EQ(view.loads[Kind::kLoudSpeak].size(), loads);  // not whole yet
  controller->setLoudSpeakInsertIndex(index);
  ASSERT_EQ(view.loads[Kind::kLoudSpeak].size(), loads + 1);
  EXPECT_EQ(shown(Kind::kLoudSpeak), *text);

  // The next line cuts the oldest, "旧2", so "旧3" becomes the first.
  controller->OnLoudSpeakerNotify(loud(7, "新|http://a.test/"));
  EXPECT_EQ(fragments(Kind::kLoudSpeak), 50U);
  // Shown afresh once whole, then the new line takes the oldest one's place.
  EXPECT_EQ(view.cuts[Kind::kLoudSpeak].back(), 1U);
  EXPECT_EQ(shown(Kind::kLoudSpeak), *controller->loudspeakMutString());
  EXPECT_EQ(shown(Kind::kLoudSpeak).find("旧2<"), std::string::npos);
  EXPECT_NE(shown(Kind::kLoudSpeak).find("旧3"), std::string::npos);
  EXPECT_NE(shown(Kind::kLoudSpeak).find("新"), std::string::npos);
  // The insert index always equals the head size plus the sum of the kept lengths.
  EXPECT_EQ(controller->loudSpeakInsertIndex(),
            C::loudSpeakHead().size() + std::accumulate(controller->loudSpeakList().begin(),
                                                        controller->loudSpeakList().end(), std::uint64_t{0}));
}

// Each case records the rooms entered, the pages opened, the chat partner afterwards and whether a
// user-left tip was added to the private log.
TEST_F(QMRoomChatDocumentsTest, LinksSelectUsersEnterRoomsOpenWebPagesAndRefuseTheRest) {
  const std::string base = "file://" + (art.path() / "app").string() + "/";
  struct Case {
    std::string url;
    std::vector<std::string> rooms;
    std::vector<std::string> opened;
    std::int64_t target;
    bool leftTip;
  };
  // The own id and a system id do nothing, a user not in the room leaves a tip, and a room member
  // becomes the partner and stays so through the later cases; the room link enters room 7 with an
  // empty name.
  const std::vector<Case> cases = {
      {base + std::to_string(kSelf) + "(QuaverMACUserID)", {}, {}, 0, false},
      {base + "8001(QuaverMACUserID)", {}, {}, 0, false},  // a system id
      {base + std::to_string(kStranger) + "(QuaverMACUserID)", {}, {}, 0, true},
      {base + std::to_string(kMing) + "(QuaverMACUserID)", {}, {}, kMing, false},
      {"enterroom:7,R", {"#7"}, {}, kMing, false},
      {"enterroom:7", {}, {}, kMing, false},
      {"enterroom:0,R", {}, {}, kMing, false},
      {"https://act.test/a", {}, {"https://act.test/a"}, kMing, false},
      {"file:///etc/passwd", {}, {}, kMing, false},
      {"javascript:alert(1)", {}, {}, kMing, false},
  };
  ASSERT_TRUE(QVUitilyText::isNotUserItem(8001));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const std::size_t privateLines = fragments(Kind::kPrivate);
    enteredRooms.clear();
    browser.opened.clear();
    controller->openChatLink(c.url);
    // Some link actions are posted to the loop, so it is run before checking.
    loop.runPending();
    EXPECT_EQ(enteredRooms, c.rooms);
    EXPECT_EQ(browser.opened, c.opened);
    EXPECT_EQ(controller->currentUserItem() ? controller->currentUserItem()->ID() : 0, c.target);
    EXPECT_EQ(fragments(Kind::kPrivate), privateLines + (c.leftTip ? 1 : 0));
    if (c.leftTip) {
      EXPECT_NE(shown(Kind::kPrivate).find(C::kUserLeftText), std::string::npos);
    }
  }
  // Choosing the partner by link put him first in the recent list, so entry 1 holds his name and
  // is selected.
  ASSERT_FALSE(room->recentUserList().empty());
  EXPECT_EQ(room->recentUserList().front()->ID(), kMing);
  EXPECT_EQ(view.recentTitles.at(1), "小明");
  EXPECT_EQ(view.recentSelected, 1);
}

// Recent partners are listed newest first after the everyone entry; entry k picks the k-th
// partner, and 0 or any entry past the partners picks nobody.
TEST_F(QMRoomChatDocumentsTest, RecentEntryKPicksItsPartnerAndAUserChosenElsewhereComesFirst) {
  room->addUserItemAtRecentUserList(room->userItemWithId(kMing));
  room->addUserItemAtRecentUserList(room->userItemWithId(kBob));
  controller->OnRecentUserListRefresh();
  EXPECT_EQ(view.recentTitles, (std::vector<std::string>{"大家", "Bob😀", "小明"}));
  EXPECT_EQ(view.recentSelected, 0);
  controller->switchRecentUserItem(2);
  EXPECT_EQ(controller->currentUserItem()->ID(), kMing);
  controller->switchRecentUserItem(1);
  EXPECT_EQ(controller->currentUserItem()->ID(), kBob);
  // A refresh selects the current partner's entry, here 1 for the partner picked from entry 1.
  controller->OnRecentUserListRefresh();
  EXPECT_EQ(view.recentSelected, 1);
  controller->switchRecentUserItem(0);
  EXPECT_EQ(controller->currentUserItem(), nullptr);
  controller->switchRecentUserItem(3);  // beyond the partners: everyone
  EXPECT_EQ(controller->currentUserItem(), nullptr);

  // Picked in the list or on a mic: first among the partners, and entry 1.
  controller->chatWith(room->userItemWithId(kMing));
  EXPECT_EQ(view.recentTitles, (std::vector<std::string>{"大家", "小明", "Bob😀"}));
  EXPECT_EQ(view.recentSelected, 1);
  EXPECT_EQ(controller->currentUserItem()->ID(), kMing);
}

// While minimised each private line adds one to the badge; a notice on an open window removes the
// badge and refreshes the room settings and topic once each.
TEST_F(QMRoomChatDocumentsTest, PrivateLinesCountOnTheBadgeWhileMinimisedAndNoticesRefreshTheRoom) {
  view.miniaturized = true;
  for (int n = 0; n < 3; ++n) controller->OnPrivateChatNotify(chat(2, kMing, kSelf, "私", "", false));
  EXPECT_EQ(badge.count, 3);
  EXPECT_EQ(settingsRefreshes, 0);
  view.miniaturized = false;
  controller->OnPrivateChatNotify(notice(QVPublicNoticeMessageItem::kPlainText, 0, 0, "公告"));
  EXPECT_EQ(badge.count, std::nullopt);
  EXPECT_EQ(settingsRefreshes, 1);
  EXPECT_EQ(topicShows, 1);
  // Award lines leave the badge alone.
  view.miniaturized = true;
  // Award lines leave the badge untouched even while minimised.
  controller->OnAwardPropInfo(QVAwardPropInfo{});
  EXPECT_EQ(badge.count, std::nullopt);
}

}  // namespace
}  // namespace qv::ui
