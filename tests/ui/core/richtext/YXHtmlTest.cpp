/*
 * Tests the yxhtml helpers that decide what of a given string may reach HTML. escape and
 * styleValue rewrite their input, dropping or replacing characters, while linkTarget and
 * imageSource either return the value to write or refuse it with nullopt, and closeUnbalancedTags
 * appends missing closing tags. Each table runs under SCOPED_TRACE so a failure names its input.
 */
#include "ui/core/richtext/YXHtml.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/client/support/TempDir.h"

namespace qv::ui::yxhtml {
namespace {

TEST(YXHtmlTest, EscapesTheFiveCharactersThatEndTextOrAValue) {
  // Only these five characters change; multibyte UTF-8 passes as it is, and "&" is escaped even
  // when it already starts an entity, so "&lt;" stays visible as typed.
  EXPECT_EQ(escape(R"(a<b & "x" 'y' >)"), "a&lt;b &amp; &quot;x&quot; &#39;y&#39; &gt;");
  EXPECT_EQ(escape("&lt;"), "&amp;lt;");  // typed entities show as typed
  EXPECT_EQ(escape("😀 说"), "😀 说");
}

TEST(YXHtmlTest, StyleValuesKeepOnlyWhatColoursSizesAndFamiliesNeed) {
  EXPECT_EQ(styleValue("318dd9"), "318dd9");
  EXPECT_EQ(styleValue("Noto Sans CJK SC"), "Noto Sans CJK SC");
  EXPECT_EQ(styleValue("宋体"), "宋体");
  // Characters are dropped, not the whole value: semicolon, colon, parentheses, slashes, quotes,
  // backslash, braces, angle brackets, control bytes and the invalid byte go, while letters,
  // digits, dots, spaces and CJK stay.
  EXPECT_EQ(styleValue("0;background:url(http://evil.test/x)"), "0backgroundurlhttpevil.testx");
  EXPECT_EQ(styleValue(R"(a"b'c\d{e}<f>)"), "abcdef");
  EXPECT_EQ(styleValue("a\nb\x01" "c\xff"), "abc");
}

TEST(YXHtmlTest, LinksAreWrittenOnlyForTheWebAndUsers) {
  struct Case {
    const char* link;
    bool written;
  };
  // A link is kept unchanged only as http or https (any case) followed by "//" with no leading
  // space, or as an optionally signed decimal number followed by the "(QuaverMACUserID)" suffix
  // with nothing after it; "(QuaverMACUserID)" with no digits, or with a letter among the digits,
  // is refused.
  const Case cases[] = {
      {"http://quaver.test/a?b=c", true},
      {"HTTPS://quaver.test/", true},
      {"42(QuaverMACUserID)", true},
      {"-7(QuaverMACUserID)", true},
      {"(QuaverMACUserID)", false},
      {"42(QuaverMACUserID)x", false},
      {"4a2(QuaverMACUserID)", false},
      {"", false},
      {"javascript:alert(1)", false},
      {"JavaScript:alert(1)", false},
      {" http://quaver.test/", false},
      {"data:text/html,<script>alert(1)</script>", false},
      {"file:///etc/passwd", false},
      {"//evil.test/", false},
      {"http:evil", false},
      {"enterroom:7,R", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    const std::optional<std::string> target = linkTarget(c.link);
    EXPECT_EQ(target, c.written ? std::optional<std::string>(c.link) : std::nullopt);
  }
}

TEST(YXHtmlTest, ImageSourcesAreTheWebOrBundledPictures) {
  qv::testing::TempDir art;
  // folder.png is made a directory so that a case can show only regular files resolve, and
  // secret.png sits outside app so "../secret.png" shows a name cannot reach above that folder
  // even when the file exists.
  std::filesystem::create_directories(art.path() / "app" / "folder.png");
  std::ofstream(art.path() / "app" / "Icon_user_seller.png") << "png";
  std::ofstream(art.path() / "app" / "Icon_bigtrumpet.gif") << "gif";
  std::ofstream(art.path() / "secret.png") << "png";

  struct Case {
    const char* source;
    std::optional<std::string> written;
  };
  // Web URLs pass as they are; a bare name is looked up in <dir>/app and, given without an
  // extension, resolves to its ".png" file there; other schemes, "..", empty names and missing
  // files give nullopt.
  const Case cases[] = {
      {"http://img.test/zell/EmotionsImage/5.gif", "http://img.test/zell/EmotionsImage/5.gif"},
      {"https://img.test/g.png", "https://img.test/g.png"},
      {"Icon_user_seller.png", "Icon_user_seller.png"},
      {"Icon_user_seller", "Icon_user_seller.png"},
      {"Icon_bigtrumpet.gif", "Icon_bigtrumpet.gif"},
      {"missing.png", std::nullopt},
      {"folder.png", std::nullopt},
      {"../secret.png", std::nullopt},
      {"..", std::nullopt},
      {"", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"data:image/png;base64,AAAA", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"42(QuaverMACUserID)", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(imageSource(c.source, art.path()), c.written);
  }
  // With an empty directory no bundled name resolves, even one present in the temp folder.
  EXPECT_EQ(imageSource("Icon_user_seller.png", {}), std::nullopt);  // no pictures known
}

TEST(YXHtmlTest, UnbalancedTableAndCentreTagsAreClosedOnce) {
  struct Case {
    const char* fragment;
    const char* expected;
  };
  // A closing tag is appended only when its open tag appears and its close does not, once per tag
  // whatever the number of opens, so "<table a></table><table b>" stays as it is. Closes go tr,
  // tbody, table, then center, and only all-lower or all-upper tags match: "<Table>" is left
  // alone.
  const Case cases[] = {
      {"<table a><table b>", "<table a><table b></table>"},
      {"<table a></table><table b>", "<table a></table><table b>"},
      {"<TR>x</TR>", "<TR>x</TR>"},
      {"<TR>x", "<TR>x</TR>"},
      {"<TABLE><TBODY><TR>", "<TABLE><TBODY><TR></TR></TBODY></TABLE>"},
      {"<table><tbody><tr><center>", "<table><tbody><tr><center></tr></tbody></table></center>"},
      {"<Table>", "<Table>"},  // case counts
      {"</table>", "</table>"},
      {"plain", "plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fragment);
    EXPECT_EQ(closeUnbalancedTags(c.fragment), c.expected);
  }
}

}  // namespace
}  // namespace qv::ui::yxhtml
