#pragma once

#include <string>
#include <utility>
#include <vector>

#include "ui/core/WindowControllers.h"

namespace qv::ui::testing {

using Trace = std::vector<std::string>;

// A window that records what is done to it as "<name>: <verb>".
class RecordingWindow final : public IWindow {
 public:
  RecordingWindow(Trace& trace, std::string name) : mTrace(trace), mName(std::move(name)) {}
  void makeKeyAndOrderFront(bool animated) override {
    note(animated ? "front animated" : "front");
    key = true;
  }
  bool isKeyWindow() const override { return key; }
  void setAlphaValue(double value, bool animated) override {
    note("alpha " + std::to_string(value).substr(0, 3) + (animated ? " animated" : ""));
    alpha = value;
  }
  WindowFrame frame() const override { return place; }
  void setFrame(const WindowFrame& frame, bool animated) override {
    note("frame y " + std::to_string(frame.y) + (animated ? " animated" : ""));
    place = frame;
  }
  void close() override { note("close"); }

  bool key = false;
  double alpha = 1.0;
  WindowFrame place{100, 200, 640, 480};

 private:
  void note(const std::string& verb) { mTrace.push_back(mName + ": " + verb); }
  Trace& mTrace;
  std::string mName;
};

// A login (or any) window controller over a recording window; its own
// calls go to the trace as "<name>: <call>".
class FakeController : public ILoginWindowController {
 public:
  FakeController(Trace& trace, std::string name) : mTrace(trace), mName(name), mWindow(trace, std::move(name)) {}
  IWindow* window() override { return &mWindow; }
  void updateSaveInfo() override { mTrace.push_back(mName + ": updateSaveInfo"); }
  void addTipView(const std::string& text) override { mTrace.push_back(mName + ": tip " + text); }
  RecordingWindow& recorder() { return mWindow; }

 private:
  Trace& mTrace;
  std::string mName;
  RecordingWindow mWindow;
};

}  // namespace qv::ui::testing
