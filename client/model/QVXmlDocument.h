#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

// An element's attributes in document order, names as written.
using QVXmlAttributes = std::vector<std::pair<std::string, std::string>>;

// One element of an XML reply, detached from its document: its name, its
// attributes and its text (the character data of the element and of every
// element inside it, in document order). Texts are UTF-8.
struct QVXmlElement {
  std::string name;
  QVXmlAttributes attributes;
  std::string text;

  // The first attribute of that name; nothing when there is none.
  std::optional<std::string> attribute(std::string_view attributeName) const;
  // An attribute read as a number the way the service's lists give them (the
  // leading integer of the text; 0 when missing or not a number).
  std::int64_t longLongAttribute(std::string_view attributeName) const;
  std::int32_t intAttribute(std::string_view attributeName) const;
  // An attribute read as a boolean text ("true", "YES", "1"; anything else
  // and a missing one are false).
  bool boolAttribute(std::string_view attributeName) const;
};

// The first attribute of that name among `attributes`.
std::optional<std::string> findAttribute(const QVXmlAttributes& attributes, std::string_view name);

// An XML reply read into a document tree, to be queried with XPath. Reading
// never touches the network and never loads or expands an entity the
// document declares (a DTD is ignored); a reply that is not well-formed
// gives nothing.
class QVXmlDocument {
 public:
  static std::optional<QVXmlDocument> parse(std::string_view bytes);

  // The elements the XPath expression selects, in document order; empty when
  // it selects none or is not a valid expression.
  std::vector<QVXmlElement> elements(std::string_view xpath) const;

 private:
  struct Tree;
  explicit QVXmlDocument(std::shared_ptr<Tree> tree) : mTree(std::move(tree)) {}

  std::shared_ptr<Tree> mTree;
};

// libxml2's own set-up, once per process; every reader calls it first.
void initXmlLibrary();

// A text read as a boolean the way the platform reads one: after blanks, a
// sign and leading zeros, true when it starts with "Y", "y", "T", "t" or a
// digit 1 to 9.
bool boolValue(std::string_view text);

}  // namespace qv
