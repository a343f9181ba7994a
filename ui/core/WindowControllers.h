#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qv::ui {

// A window's place on the screen in points, origin top left, y growing
// downwards (the toolkit's coordinates).
struct WindowFrame {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const WindowFrame&, const WindowFrame&) = default;
};

// The top edge, counted down from the top of a container `containerHeight`
// high (the toolkit's way), of an item `height` high whose bottom edge lies
// `bottomUpY` above the container's bottom. The same turns a top edge back
// into the bottom edge's height.
constexpr int flippedY(int bottomUpY, int height, int containerHeight) {
  return containerHeight - bottomUpY - height;
}

// What the application delegate does with a window. The Qt library
// implements it over a top-level widget; tests record the calls.
class IWindow {
 public:
  virtual ~IWindow() = default;

  // Shows the window, raises it above the others and gives it the keyboard.
  // With `animated`, through the toolkit's animation of the change.
  virtual void makeKeyAndOrderFront(bool animated) = 0;
  virtual bool isKeyWindow() const = 0;
  // Opacity from 0 (clear) to 1 (opaque); with `animated` the window fades
  // to it over the standard animation time.
  virtual void setAlphaValue(double alpha, bool animated) = 0;
  virtual WindowFrame frame() const = 0;
  virtual void setFrame(const WindowFrame& frame, bool animated) = 0;
  virtual void close() = 0;
};

// A window controller: owns its window, which lives as long as it does.
class IWindowController {
 public:
  virtual ~IWindowController() = default;
  // The controller's window; null when it has none.
  virtual IWindow* window() = 0;
};

// The login window's controller as the delegate needs it.
class ILoginWindowController : public IWindowController {
 public:
  // Reloads the remembered account's switches (remember password, sign in
  // automatically).
  virtual void updateSaveInfo() = 0;
  // Shows `text` as a tip sheet on the window.
  virtual void addTipView(const std::string& text) = 0;
};

// Makes each window controller on demand. The login and hall windows come
// from their own libraries; the application fills this in.
struct WindowFactories {
  std::function<std::unique_ptr<ILoginWindowController>()> login;
  std::function<std::unique_ptr<IWindowController>()> hall;
  std::function<std::unique_ptr<IWindowController>()> settings;
  std::function<std::unique_ptr<IWindowController>()> about;
};

}  // namespace qv::ui
