/*
 * Checks QVBaseItem's event-driven XML run and QVXmlDocument's path selection. Two QVBaseItem
 * subclasses override the handlers: one records every event as a string, the other keeps field
 * text as the reply parsers do. The tests parse small documents and compare what was recorded.
 * They cover the fact that elementName() is cleared by any end tag and not restored to the outer
 * element, entity references splitting text into pieces, stop() ending a run, and a declared GBK
 * encoding reaching the handlers as UTF-8. Both readers are also checked with entity-declaring
 * documents, which must not be loaded or multiplied.
 */
#include "client/model/QVBaseItem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "client/model/QVUitilyText.h"
#include "client/model/QVXmlDocument.h"
#include "tests/client/support/TempDir.h"

namespace qv {
namespace {

// Writes down every event with the element name that was open when it came.
class RecordingItem : public QVBaseItem {
 public:
  using QVBaseItem::QVBaseItem;

  // Each entry is "<name k=v>", "</name>" or "element:text", with "-" when no element is open.
  std::vector<std::string> events;
  std::string stopAfter;  // an element whose end stops the run

 protected:
  void didStartElement(std::string_view name, const QVXmlAttributes& attributes) override {
    // Attributes follow the name in the order given, with their entities already resolved, so
    // k="v&amp;w" records as k=v&w.
    std::string line = "<" + std::string(name);
    for (const auto& [key, value] : attributes) line += " " + key + "=" + value;
    events.push_back(line + ">");
  }
  void didEndElement(std::string_view name) override {
    // The suffix shows whether a name is still open while an end is reported; the expected lists
    // never show it.
    events.push_back("</" + std::string(name) + ">" + (elementName() ? " open" : ""));
    // The run ends after this handler returns, and parse() then returns false.
    if (name == stopAfter) stop();
  }
  void foundCharacters(std::string_view characters) override {
    events.push_back(elementName().value_or("-") + ":" + std::string(characters));
  }
};

// Stores an element's text the way the reply parsers do: the last piece wins.
class FieldItem : public QVBaseItem {
 public:
  using QVBaseItem::QVBaseItem;
  std::string userID;
  std::string password;

 protected:
  void foundCharacters(std::string_view characters) override {
    // Assignment, not appending: "bob&amp;co" arrives as "bob", "&", "co", so only "co" is kept.
    if (elementName() == "user_id") userID = characters;
    if (elementName() == "password") password = characters;
  }
};

// A document that declares an external entity: a local file holding a secret.
std::string externalEntityDocument(const std::filesystem::path& secretFile) {
  // A reader that loaded external entities would put the secret file's TOP-SECRET into a's text.
  return "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY xxe SYSTEM \"file://" + secretFile.string() +
         "\">]>\n<r><a>&xxe;</a></r>";
}

// The classic nest of entities that multiply, in a text and an attribute.
std::string multiplyingDocument() {
  std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n<!ENTITY l0 \"lol\">\n";
  // Each level holds ten references to the one below, so l12 would grow to 10^12 copies of "lol",
  // about 3×10^12 bytes.
  for (int level = 1; level <= 12; ++level) {
    xml += "<!ENTITY l" + std::to_string(level) + " \"";
    for (int copy = 0; copy < 10; ++copy) xml += "&l" + std::to_string(level - 1) + ";";
    xml += "\">\n";
  }
  return xml + "]>\n<r><b>&l12;</b><a k=\"&l12;\"/></r>";
}

std::filesystem::path writeSecret(const testing::TempDir& dir) {
  const std::filesystem::path file = dir.path() / "secret.txt";
  std::ofstream(file) << "TOP-SECRET";
  return file;
}

TEST(QVBaseItemTest, ReportsEachTextUnderTheElementOpenAtThatMoment) {
  RecordingItem item("<r><a>x</a>\n<b k=\"v&amp;w\" n=\"1\">y &lt; z</b><o>one<i>two</i>three</o></r>");
  ASSERT_TRUE(item.parse());
  // "&lt;" comes as a piece of its own, splitting "y < z" into three texts under b.
  const std::vector<std::string> expected = {
      "<r>", "<a>", "a:x", "</a>", "-:\n", "<b k=v&w n=1>", "b:y ", "b:<", "b: z", "</b>",
      "<o>", "o:one", "<i>", "i:two", "</i>",
      "-:three",  // the inner end tag closed the name: the outer text that follows has none
      "</o>", "</r>"};
  EXPECT_EQ(item.events, expected);
  EXPECT_FALSE(item.elementName().has_value());
}

TEST(QVBaseItemTest, AHandlerThatAssignsKeepsTheLastPieceAndASecondRunReadsTheSameBytesAgain) {
  FieldItem item("<a><user_id>bob&amp;co</user_id><password>pw</password></a>");
  ASSERT_TRUE(item.parse());
  EXPECT_EQ(item.userID, "co") << "the entity splits the text into three pieces";
  EXPECT_EQ(item.password, "pw");
  item.password.clear();
  // The second run reads the same bytes again, so the cleared field is filled once more.
  ASSERT_TRUE(item.parse());
  EXPECT_EQ(item.password, "pw");
}

TEST(QVBaseItemTest, AMalformedReplyEndsTheRunAndKeepsWhatCameBeforeIt) {
  // The end tag </pass> does not match <password>, so the run fails there; user_id was already
  // stored.
  FieldItem item("<a><user_id>kept</user_id><password>lost</pass></a>");
  EXPECT_FALSE(item.parse());
  EXPECT_EQ(item.userID, "kept");
  EXPECT_FALSE(item.elementName().has_value());

  FieldItem empty;
  // An item built with no data has nothing to run, so parse() returns false.
  EXPECT_FALSE(empty.parse()) << "no data, no run";
  FieldItem nothing("");
  EXPECT_FALSE(nothing.parse());
}

TEST(QVBaseItemTest, StopEndsTheRunAfterTheCurrentEvent) {
  RecordingItem item("<r><a>1</a><b>2</b></r>");
  item.stopAfter = "a";
  EXPECT_FALSE(item.parse());
  EXPECT_EQ(item.events, (std::vector<std::string>{"<r>", "<a>", "a:1", "</a>"}));
  item.stop();  // outside a run: nothing happens
}

TEST(QVBaseItemTest, ADeclaredEncodingIsReadAndHandlersGetUtf8) {
  const std::string name = *QVUitilyText::exchangeC("房间名");
  // The name's bytes come from exchangeC, and the prolog declares them GBK.
  RecordingItem item("<?xml version=\"1.0\" encoding=\"GBK\"?><n t=\"" + name + "\">" + name + "</n>");
  ASSERT_TRUE(item.parse());
  EXPECT_EQ(item.events, (std::vector<std::string>{"<n t=房间名>", "n:房间名", "</n>"}));
}

TEST(QVBaseItemTest, EntitiesTheReplyDeclaresAreNeitherLoadedNorExpanded) {
  testing::TempDir dir;
  const auto start = std::chrono::steady_clock::now();
  for (const std::string& xml : {externalEntityDocument(writeSecret(dir)), multiplyingDocument()}) {
    RecordingItem item(xml);
    // Both documents use entities the reader leaves unexpanded, so the run ends early.
    EXPECT_FALSE(item.parse()) << "an entity the reader does not know ends the run";
    for (const std::string& event : item.events) {
      EXPECT_EQ(event.find("SECRET"), std::string::npos) << event;
      // An expanded l12 would run to trillions of bytes; 100 is far below even a single level of
      // expansion.
      EXPECT_LT(event.size(), 100u) << "no entity was multiplied";
    }
  }
  // Loading a file or multiplying entities would push the run past this time bound.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(QVXmlDocumentTest, SelectsElementsWithTheirAttributesAndText) {
  const auto document = QVXmlDocument::parse(
      "<list><table_list_index><service>"
      "<node id=\"7\" name=\"A&amp;B\" order=\"2\"/><x><node id=\"8\"/></x>"
      "</service></table_list_index><node id=\"9\"/>"
      "<pic>http://p/\n1.jpg<![CDATA[?v=1]]></pic></list>");
  ASSERT_TRUE(document);
  // "//" matches at any depth, so node 8 inside x counts, while node 9 outside table_list_index
  // does not.
  const std::vector<QVXmlElement> nodes = document->elements("//table_list_index//service//node");
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].name, "node");
  EXPECT_EQ(nodes[0].attribute("name"), "A&B");
  EXPECT_EQ(nodes[0].intAttribute("order"), 2);
  EXPECT_EQ(nodes[1].longLongAttribute("id"), 8);
  EXPECT_FALSE(nodes[1].attribute("name"));
  // A missing attribute reads as 0 through the number accessors, though attribute() gives nothing.
  EXPECT_EQ(nodes[1].longLongAttribute("name"), 0);

  const std::vector<QVXmlElement> pictures = document->elements("//pic");
  ASSERT_EQ(pictures.size(), 1u);
  // The text keeps its newline and joins the CDATA content on after it.
  EXPECT_EQ(pictures[0].text, "http://p/\n1.jpg?v=1");
  EXPECT_TRUE(document->elements("//missing").empty());
  EXPECT_TRUE(document->elements("//[").empty()) << "an invalid expression selects nothing";

  EXPECT_FALSE(QVXmlDocument::parse("<a><b></a>"));
  EXPECT_FALSE(QVXmlDocument::parse(""));
}

TEST(QVXmlDocumentTest, EntitiesTheReplyDeclaresAreNeitherLoadedNorExpanded) {
  testing::TempDir dir;
  const auto document = QVXmlDocument::parse(externalEntityDocument(writeSecret(dir)));
  ASSERT_TRUE(document);
  const std::vector<QVXmlElement> found = document->elements("//a");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].text, "") << "the reference stays a reference";

  // The multiplying nest is refused by the reader, or read without expanding.
  const auto start = std::chrono::steady_clock::now();
  // Either the reader refuses the document and the loop is skipped, or every text and k attribute
  // stays short.
  if (const auto multiplying = QVXmlDocument::parse(multiplyingDocument())) {
    for (const QVXmlElement& element : multiplying->elements("//*")) {
      EXPECT_LT(element.text.size(), 100u);
      EXPECT_LT(element.attribute("k").value_or("").size(), 100u);
    }
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(QVXmlDocumentTest, BooleanTextsReadAsThePlatformReadsThem) {
  // The cases show the rule: leading blanks and a sign are skipped, then t, T, y, Y or a digit 1–9
  // (after any zeros) reads true, so "+0012" and "y9" are true while "-0" and "abc" are false.
  for (const char* yes : {"true", "YES", "1", "  +0012", "t", "y9"}) EXPECT_TRUE(boolValue(yes)) << yes;
  for (const char* no : {"", "false", "NO", "0", "-0", "abc", " "}) EXPECT_FALSE(boolValue(no)) << no;
}

}  // namespace
}  // namespace qv
