/*
 * Checks how QMControlTextModel reads a control string of runs separated by ';', with an optional
 * '|' section of faces, and builds an attribution list from it, and how mutStringPieces pairs that
 * list with the message text to give text and face pieces. Each test gets a model built on the
 * FaceFixture context, whose face table decides which faces are listed. describe flattens pieces
 * into one line so that each expectation reads as a string. The cases cover run lengths, faces
 * that split a run, faces the table does not list, and runs that reach past the text.
 */
#include "ui/core/input/QMControlTextModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ui/core/richtext/RichTextTestSupport.h"
#include "tests/ui/support/FaceFixture.h"

namespace qv::ui {
namespace {

using testing::describe;

// The face folder address the fixture context is expected to hand out: a face the table does not
// list gets this plus its name as its download address.
constexpr const char* kFaces = "http://faces.test/zell/EmotionsImage/";

// The pieces in short: text in quotes, faces as <imageName WxH>.
std::string describe(const std::vector<QMControlTextPiece>& pieces) {
  // Pieces are joined by single spaces. A piece with no text is taken to hold a face, and its size
  // is cast to int so that 25.0 prints as "25".
  std::string text;
  for (const QMControlTextPiece& piece : pieces) {
    if (!text.empty()) text += ' ';
    if (piece.text) {
      text += "\"" + *piece.text + "\"";
    } else {
      text += "<" + piece.face->imageName + " " + std::to_string(static_cast<int>(piece.face->size.width)) + "x" +
              std::to_string(static_cast<int>(piece.face->size.height)) + ">";
    }
  }
  return text;
}

// FaceFixture supplies context, the face table and picture(), which gives the bundled picture for
// a file name.
class QMControlTextModelTest : public ::testing::Test, protected testing::FaceFixture {
 protected:
  // One model per test. The run-length cases reparse this same model, so each parse must replace
  // the previous list rather than add to it.
  QMControlTextModel model{context};
};

TEST_F(QMControlTextModelTest, ATextOfTwoLettersAndAListedFaceComesBackAsTheLettersAndThatFace) {
  // The run "2:,,," covers "ab". After the '|', "2:5.gif" puts a face at position 2, where the
  // placeholder sits. 5.gif is listed, so it becomes 5.png at 25x25 and the list reads T(0,2)
  // I2[5.png].
  const auto pieces = model.mutStringPieces("ab\x02", "2:,,,;|2:5.gif");
  EXPECT_EQ(describe(pieces), "\"ab\" <5.png 25x25>");
  const QMFaceAttachment& face = *pieces[1].face;
  EXPECT_EQ(face.picture, picture("5.png")) << "a listed face shows its bundled picture";
  EXPECT_EQ(face.fileType, "png");
  EXPECT_FALSE(face.downloadAddress);
  EXPECT_EQ(describe(model.attributionList()), "T(0,2) I2[5.png]");
}

TEST_F(QMControlTextModelTest, RunsAreDecimalAlwaysReadAndKeptWhenEmpty) {
  struct Case {
    const char* control;
    const char* attributions;
  };
  const Case cases[] = {
      {"2:,,,;3:,,,", "T(0,2) T(2,3)"},     // no "|": text runs only
      {"10:Sys,B,0,ff0000", "T(0,10)"},     // decimal, not hexadecimal
      {"2,Sys,B,0,0;1", "T(0,2) T(2,1)"},   // "," separates when no ":" is left
      {"0:,,,;2:,,,", "T(0,0) T(0,2)"},     // a run of 0 is kept
      {"2:,,,;;3:,,,", "T(0,2) T(0,3)"},    // an empty piece adds nothing and ends the chain
      {"x:,,,;2", "T(0,0) T(0,2)"},         // no digits: length 0
      {"-4:,,,;2", "T(0,0) T(0,2)"},        // a negative length covers nothing
      {"", ""},
      {"|", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    // Each case starts from whatever the previous case left, so an exact match also shows that
    // nothing carries over between parses.
    model.parse(std::string(c.control));
    EXPECT_EQ(describe(model.attributionList()), c.attributions);
  }
  // No control string at all clears both the list and the current text attribution.
  model.parse(std::nullopt);
  EXPECT_TRUE(model.attributionList().empty());
  EXPECT_EQ(model.currentTextAtt(), nullptr);
}

TEST_F(QMControlTextModelTest, AFaceInsideARunLeavesATailOfColourZeroOnly) {
  // The face at 3 takes one position inside the 6-unit run. The run splits into T(0,3), then the
  // image at 3, then a tail of 6 - 3 - 1 = 2 units starting at 4.
  model.parse(std::string("6:Sys,B,0,ff0000|3:12.gif"));
  EXPECT_EQ(describe(model.attributionList()), "T(0,3) I3[12.png] T(4,2)");
  // The tail keeps none of the run's font or its ff0000 colour, only colour "0".
  const auto& tail = static_cast<const YXAttributionText&>(*model.attributionList()[2]);
  EXPECT_EQ(tail.textColor, "0");
  EXPECT_FALSE(tail.fontName);
  EXPECT_FALSE(tail.fontSize);
  EXPECT_FALSE(tail.text);

  // The pieces are the text around the face, without its placeholder.
  EXPECT_EQ(describe(model.mutStringPieces("abc\x02" "de", std::string("6:,,,|3:12.gif"))),
            "\"abc\" <12.png 25x25> \"de\"");
}

TEST_F(QMControlTextModelTest, AFaceTheTableLacksComesFromItsEmotionAddressAt30) {
  // 99.gif is not in the table, so it keeps its .gif name and size 30x30 and points at the face
  // folder to be fetched.
  const auto pieces = model.mutStringPieces("a\x02", "1:,,,|1:99.gif");
  EXPECT_EQ(describe(pieces), "\"a\" <99.gif 30x30>");
  const QMFaceAttachment& face = *pieces[1].face;
  EXPECT_EQ(face.downloadAddress, std::string(kFaces) + "99.gif");
  EXPECT_EQ(face.picture, picture("IM_default_chatFace.png")) << "the default until the download comes";
  const auto& image = static_cast<const YXAttributionImage&>(*model.attributionList()[1]);
  EXPECT_EQ(image.imagePath, "99.gif");
  EXPECT_EQ(image.imageDownPath, std::string(kFaces) + "99.gif");
  EXPECT_EQ(image.defaultImagePath, "IM_default_chatFace.png");

  // A peer's name stays a name: it neither picks another bundled picture
  // nor leaves the face folder.
  const auto odd = model.mutStringPieces("\x02\x02\x02", "|0:Icon_notFound.png;1:../x.gif;2:..");
  // Three placeholders but two pieces: ".." names no face. "../x.gif" is shown as x.gif, and
  // Icon_notFound.png gets the default picture although a picture of that name is bundled.
  ASSERT_EQ(describe(odd), "<Icon_notFound.png 30x30> <x.gif 30x30>");
  EXPECT_EQ(odd[0].face->picture, picture("IM_default_chatFace.png"));
  // The slash is percent-encoded, so the address stays inside the face folder.
  EXPECT_EQ(odd[1].face->downloadAddress, std::string(kFaces) + "..%2Fx.gif");
}

TEST_F(QMControlTextModelTest, RunsReachingPastTheTextAreCutAndRunsBeyondItGiveNothing) {
  struct Case {
    const char* text;
    const char* control;
    const char* pieces;
  };
  const Case cases[] = {
      {"abc", "10:,,,", "\"abc\""},
      {"abc", "3:,,,;4:,,,", "\"abc\""},
      {"abc", "1:,,,;0:,,,;2:,,,", "\"a\" \"bc\""},
      // Positions count UTF-16 units: the emoji is two.
      {"\xF0\x9F\x98\x80xy", "2:,,,;2:,,,", "\"\xF0\x9F\x98\x80\" \"xy\""},
      {"abc", "|9:5.gif", "<5.png 25x25>"},
      {"abc", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    // Runs are clipped to the text, and a run that starts at or past its end yields nothing. In
    // the emoji case the first 2-unit run covers the whole emoji. A face at 9 in "abc" still
    // yields its piece.
    EXPECT_EQ(describe(model.mutStringPieces(c.text, std::string(c.control))), c.pieces);
  }
}

}  // namespace
}  // namespace qv::ui
