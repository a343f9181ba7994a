/*
 * Checks how QVChatControl turns face codes in chat text into placeholder bytes plus a control
 * string, and how it builds the default and received controls. encodeFaces is traced against a
 * small face table, with each face's position counted in UTF-16 units and written in hexadecimal
 * after a fixed "ff:,B,0,0|" head. QVStringCategory's shifter must read those positions back in
 * either letter case.
 */
#include "client/model/QVChatControl.h"

#include <gtest/gtest.h>

#include "client/model/QVFaceTable.h"
#include "client/model/QVStringCategory.h"

namespace qv {
namespace {

// Faces are matched by code and named in the control by their key, so "/wx" becomes "5.gif"; "bad"
// has a code without a leading slash and never matches.
const QVFaceTable kFaces({{"smile", "/smile"}, {"cry", "/cry"}, {"5", "/wx"}, {"bad", "wx"}});

TEST(QVChatControlTest, FacesBecomePlaceholdersWithTheirPositions) {
  struct Case {
    const char* content;
    const char* encoded;
    std::optional<std::string> control;
  };
  // Positions are offsets in the encoded text: in "1/2 and /cry" the "/2" is no face, so the
  // placeholder sits at unit 8; "中" counts one unit, so "/wx" lands at 1; several faces join with
  // ";".
  const Case cases[] = {
      {"no faces at all", "no faces at all", std::nullopt},
      {"", "", std::nullopt},
      {"/smile/cry", "\x02\x02", "ff:,B,0,0|0:smile.gif;1:cry.gif"},
      {"1/2 and /cry", "1/2 and \x02", "ff:,B,0,0|8:cry.gif"},
      {"/nope/", "/nope/", std::nullopt},
      // A character outside the BMP counts two before the face.
      {"😀/smile", "😀\x02", "ff:,B,0,0|2:smile.gif"},
      {"中/wx", "中\x02", "ff:,B,0,0|1:5.gif"},
      // Codes that do not begin with "/" are never faces.
      {"wx", "wx", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    const QVChatControl::EncodedFaces encoded = QVChatControl::encodeFaces(c.content, kFaces);
    EXPECT_EQ(encoded.content, c.encoded);
    EXPECT_EQ(encoded.control, c.control);
  }
}

TEST(QVChatControlTest, PositionsAreWrittenInUpperCaseHexadecimal) {
  // Twenty-six x's put the face at offset 26, which is written as 1A.
  const std::string content = std::string(26, 'x') + "/cry";
  const auto encoded = QVChatControl::encodeFaces(content, kFaces);
  EXPECT_EQ(encoded.control, "ff:,B,0,0|1A:cry.gif");
  // The shifter reads it back, whichever case.
  EXPECT_EQ(QVStringCategory::backwardControlImageLocation(*encoded.control, 0, true), *encoded.control);
  EXPECT_EQ(QVStringCategory::backwardControlImageLocation("ff:,B,0,0|1a:cry.gif", 0, true),
            "ff:,B,0,0|1A:cry.gif");
}

TEST(QVChatControlTest, OfCodesThatBeginAlikeTheFirstListedWins) {
  // Matching takes the first listed code that fits, so "/sm" listed first eats the front of
  // "/smile" and leaves "ile" as plain text.
  const QVFaceTable shortFirst({{"a", "/sm"}, {"b", "/smile"}});
  const QVFaceTable longFirst({{"b", "/smile"}, {"a", "/sm"}});
  const auto s = QVChatControl::encodeFaces("/smile", shortFirst);
  EXPECT_EQ(s.content, "\x02ile");
  EXPECT_EQ(s.control, "ff:,B,0,0|0:a.gif");
  const auto l = QVChatControl::encodeFaces("/smile", longFirst);
  EXPECT_EQ(l.content, "\x02");
  EXPECT_EQ(l.control, "ff:,B,0,0|0:b.gif");
}

TEST(QVChatControlTest, WithoutAFaceTableNothingChanges) {
  const auto encoded = QVChatControl::encodeFaces("/smile", QVFaceTable());
  EXPECT_EQ(encoded.content, "/smile");
  EXPECT_EQ(encoded.control, std::nullopt);
}

TEST(QVChatControlTest, TheDefaultControlCoversTheWholeText) {
  // The run length is the text's UTF-16 length in lower-case hex: twelve characters give c, "中文😀"
  // gives 1 + 1 + 2 = 4, and 255 gives ff.
  EXPECT_EQ(QVChatControl::defaultControl("hello world!"), "c:,B,0,0");
  EXPECT_EQ(QVChatControl::defaultControl(""), "0:,B,0,0");
  EXPECT_EQ(QVChatControl::defaultControl("中文😀"), "4:,B,0,0");
  EXPECT_EQ(QVChatControl::defaultControl(std::string(255, 'a')), "ff:,B,0,0");
}

TEST(QVChatControlTest, ReceivedControlsGainTheRunsOfTheirHead) {
  // For type 0, six runs come first: the second holds the head's length ("abcd" is 4, "😀" is 2)
  // and the fifth the body's ("abcdefghijk" is 11, written b, and "" is 0). Type 2 adds one fixed
  // run only when the flag is false, and any other type returns the received control unchanged.
  const std::string received = "ff:,B,0,0|3:5.gif";
  EXPECT_EQ(QVChatControl::receivedControl(0, false, "abcd", "abcdefghijk", received),
            "3:,,,;4:,,,;3:,,,;3:,,,;b:,,,;3:,,,;" + received);
  EXPECT_EQ(QVChatControl::receivedControl(0, true, "😀", "", received),
            "3:,,,;2:,,,;3:,,,;3:,,,;0:,,,;3:,,,;" + received);
  EXPECT_EQ(QVChatControl::receivedControl(2, false, "a", "b", received), "9:,,,;" + received);
  EXPECT_EQ(QVChatControl::receivedControl(2, true, "a", "b", received), received);
  for (std::int64_t type : {1, 4, 5, 7}) {
    EXPECT_EQ(QVChatControl::receivedControl(type, false, "a", "b", received), received) << type;
  }
  EXPECT_EQ(QVChatControl::receivedControl(2, false, "a", "b", ""), "9:,,,;");
}

}  // namespace
}  // namespace qv
