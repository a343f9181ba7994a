/*
 * Checks two free functions of the face panel: faceListAddresses, which turns a face table into
 * picture addresses in panel order, and facePanelEventAction, which decides from a key and whether
 * the event is in the panel if the panel closes and if the key is swallowed.
 */
#include "ui/core/input/QMFaceList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/model/QVFaceTable.h"

namespace qv::ui {
namespace {

TEST(QMFaceListTest, AddressesFollowTheFaceNamesNumbersByValueFirst) {
  // Names made only of digits sort by numeric value, so 2 comes before 007 and 007 before 10. The
  // 30-digit name, far beyond 64 bits, still sorts after 10. Other names follow the numbers.
  const QVFaceTable table{{{"10", "/a"}, {"2", "/b"}, {"rose", "/c"}, {"0", "/d"}, {"007", "/e"}, {"Bye", "/f"},
                           {"123456789012345678901234567890", "/g"}}};
  const std::string base = "http://127.0.0.1:8080/zell/EmotionsImage/";
  // Each address is the host, the fixed folder path, the face name and ".gif". The table's second
  // field does not appear.
  const std::vector<std::string> expected = {base + "0.gif",   base + "2.gif",    base + "007.gif",
                                             base + "10.gif",  base + "123456789012345678901234567890.gif",
                                             base + "Bye.gif", base + "rose.gif"};
  EXPECT_EQ(faceListAddresses(table, "http://127.0.0.1:8080"), expected);
  EXPECT_TRUE(faceListAddresses(QVFaceTable(), "http://127.0.0.1:8080").empty());
}

TEST(QMFaceListTest, EscapeAndReturnCloseInThePanelAnythingElsewhereClosesAndPassesOn) {
  struct Case {
    bool inPanel;
    FacePanelKey key;
    bool close;
    bool swallow;
  };
  // In the panel, only Escape and Return close it, and they are swallowed. Any other key does
  // neither. Outside the panel every key closes it and none is swallowed.
  const Case cases[] = {
      {true, FacePanelKey::kEscape, true, true},   {true, FacePanelKey::kReturn, true, true},
      {true, FacePanelKey::kOther, false, false},  {true, FacePanelKey::kNone, false, false},
      {false, FacePanelKey::kEscape, true, false}, {false, FacePanelKey::kOther, true, false},
      {false, FacePanelKey::kNone, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.inPanel << " " << static_cast<int>(c.key));
    const FacePanelEventAction action = facePanelEventAction(c.inPanel, c.key);
    EXPECT_EQ(action.close, c.close);
    EXPECT_EQ(action.swallow, c.swallow);
  }
}

}  // namespace
}  // namespace qv::ui
