#include "ui/core/input/QMFaceAttachment.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/ui/support/FaceFixture.h"

namespace qv::ui {
namespace {

constexpr const char* kObject = "\xEF\xBF\xBC";
constexpr const char* kEmoji = "\xF0\x9F\x98\x80";  // two UTF-16 units

class QMFaceAttachmentTest : public ::testing::Test, protected testing::FaceFixture {};

TEST_F(QMFaceAttachmentTest, FacesAreReplacedInPlaceByTheirCodesAndUnknownOnesDropped) {
  struct Case {
    std::string text;
    std::vector<std::optional<std::string>> attachments;
    std::string sent;
  };
  const std::string o = kObject;
  const Case cases[] = {
      {"a" + o + "b" + o + "c", {"5.gif", "12.gif"}, "a/coolb/kissc"},
      {o + o, {"0.png", "3"}, "/smile/wink"},   // the type does not matter, nor its absence
      {"x" + o + "y", {"99.gif"}, "xy"},          // not in the table
      {"x" + o + "y", {std::nullopt}, "xy"},      // an attachment without a name
      {"x" + o + o, {"5.gif"}, "x/cool"},         // more characters than attachments
      {std::string(kEmoji) + "/cool", {}, std::string(kEmoji) + "/cool"},
      {"", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    EXPECT_EQ(textWithFaceCodes({c.text, c.attachments}, table), c.sent);
  }
}

TEST_F(QMFaceAttachmentTest, TheLimitNeverCutsACharacterInHalf) {
  const std::string fortyNine(49, 'a');
  struct Case {
    std::string text;
    std::size_t kept;
  };
  const Case cases[] = {
      {std::string(60, 'a'), 50},
      {std::string(50, 'a'), 50},
      {"abc", 3},
      {"", 0},
      {fortyNine + kEmoji + "b", 49},          // the pair would be split at 50
      {fortyNine + "b" + kEmoji, 50},          // it would not
      {std::string(48, 'a') + kEmoji + "b", 50},
      {fortyNine + kObject + "b", 50},         // a face is one unit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(limitedLength(c.text, 50), c.kept);
  }
}

TEST_F(QMFaceAttachmentTest, AFaceFromTheFacePanelTakesItsBundledPictureAndNameFromTheAddress) {
  const auto face = faceAttachmentForAddress(context, "http://faces.test/zell/EmotionsImage/12.gif", "png", {25, 25});
  ASSERT_TRUE(face);
  EXPECT_EQ(face->imageName, "12.gif");
  EXPECT_EQ(face->picture, picture("12.png"));
  EXPECT_EQ(face->fileType, "png");
  EXPECT_EQ(face->size, (YXSize{25, 25}));
  EXPECT_FALSE(face->downloadAddress) << "nothing is fetched for a listed face";

  // Not listed: the default picture, whatever else is bundled under its name.
  EXPECT_EQ(faceAttachmentForAddress(context, "http://faces.test/x/Icon_notFound.gif", "png", {})->picture,
            picture("IM_default_chatFace.png"));
  // No name to give it.
  for (const char* address : {"http://faces.test/", "http://faces.test/zell/%2E%2E", "not an address"}) {
    SCOPED_TRACE(address);
    EXPECT_FALSE(faceAttachmentForAddress(context, address, "png", {}));
  }
}

}  // namespace
}  // namespace qv::ui
