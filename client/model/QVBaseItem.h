#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "client/model/QVLockedFields.h"
#include "client/model/QVXmlDocument.h"

namespace qv {

// The base of most model items. An item can fill itself from an XML reply:
// it keeps the reply's bytes, runs an event-driven reader over them and
// remembers the element that is open, so that a subclass only says which
// element's text goes into which field (foundCharacters reads elementName()).
//
// The reader never touches the network and never expands an entity the
// reply declares. Character data may arrive in several pieces, each under
// the same element name; CDATA sections are not reported.
//
// Parsing is for one thread at a time. The fields lock guards a subclass's
// fields where other threads read them.
class QVBaseItem : protected QVLockedFields {
 public:
  QVBaseItem() = default;
  // Keeps the reply; does not parse it.
  explicit QVBaseItem(std::string data) : mReceivedData(std::move(data)) {}
  virtual ~QVBaseItem() = default;
  QVBaseItem(const QVBaseItem&) = delete;
  QVBaseItem& operator=(const QVBaseItem&) = delete;

  const std::optional<std::string>& receivedData() const { return mReceivedData; }
  void setReceivedData(std::optional<std::string> data) { mReceivedData = std::move(data); }

  // Reads receivedData from its start; each run reads the same bytes again.
  // True when the whole document was read. False without data (nothing
  // runs), when the reply is not well-formed (the run ends at the first
  // error; what the handlers stored before it stays) and after stop().
  bool parse();
  // Ends the run under way after the current event; nothing otherwise.
  void stop();

  // The element open at this moment of a run; nothing between elements and
  // outside a run.
  const std::optional<std::string>& elementName() const { return mElementName; }

 protected:
  // Events of a run, in document order. The base keeps elementName() up to
  // date around them: set before didStartElement, cleared before
  // didEndElement.
  virtual void didStartElement(std::string_view /*name*/, const QVXmlAttributes& /*attributes*/) {}
  virtual void didEndElement(std::string_view /*name*/) {}
  virtual void foundCharacters(std::string_view /*characters*/) {}


 private:
  struct Events;
  friend struct Events;

  std::optional<std::string> mReceivedData;
  std::optional<std::string> mElementName;
  void* mParser = nullptr;  // the run's reader, while one runs
};

}  // namespace qv
