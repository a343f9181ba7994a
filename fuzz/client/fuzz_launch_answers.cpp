// The answers of the update check and the operator query, as the web-service
// manager reads them (GB18030 first): no crash, no hang, and an operator code
// is always the value of one character.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "client/model/QVUitilyText.h"
#include "client/services/QVWebClientManager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const std::string& text : {std::string(bytes), qv::QVUitilyText::exchangeString(bytes)}) {
    if (const std::optional<qv::QVVersionAnswer> answer = qv::versionAnswerFromText(text)) {
      if (answer->version.size() > text.size()) std::abort();
    }
    if (const std::optional<int> code = qv::operatorCodeFromAnswer(text)) {
      if (*code < 0 || *code > 9) std::abort();
    }
  }
  return 0;
}
