#pragma once

#include <memory>
#include <string_view>

namespace qv::ui {

// A decoded picture. Only the toolkit knows what is inside; the core carries
// it from a download to the views that wait for it.
class Picture {
 public:
  virtual ~Picture() = default;
};

// Turns bytes into a picture. The window layer passes the toolkit's decoder;
// tests pass one of their own. Any thread: downloads decode on their
// workers.
class IImageDecoder {
 public:
  virtual ~IImageDecoder() = default;
  // The picture the bytes hold; null when they hold none.
  virtual std::shared_ptr<const Picture> decode(std::string_view bytes) const = 0;
};

}  // namespace qv::ui
