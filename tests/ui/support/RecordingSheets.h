#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ui/core/AlertSheet.h"

namespace qv::ui::testing {

// A window that keeps the sheets begun on it, so the test can answer them.
class RecordingSheets final : public ISheetWindow {
 public:
  struct Sheet {
    Alert alert;
    Ended ended;
  };
  void beginSheet(const Alert& alert, Ended ended) override { sheets.push_back({alert, std::move(ended)}); }
  // Answers the oldest sheet still open with `returnCode`.
  void answer(int returnCode, const std::string& input = {}) {
    ASSERT_FALSE(sheets.empty());
    Sheet sheet = std::move(sheets.front());
    sheets.erase(sheets.begin());
    sheet.ended(returnCode, input);
  }
  // The informative texts of the tips begun, oldest first.
  std::vector<std::string> tipTexts() const {
    std::vector<std::string> texts;
    for (const Sheet& sheet : sheets) {
      if (sheet.alert.kind == Alert::Kind::kTip) texts.push_back(sheet.alert.informativeText);
    }
    return texts;
  }
  std::vector<Sheet> sheets;
};

}  // namespace qv::ui::testing
