#pragma once

#include <cstddef>
#include <deque>
#include <utility>

// A first-in first-out list of values, used for the socket's send and receive
// queues. Not locked: its owner guards it.
template <typename T>
class O_List {
 public:
  O_List() = default;
  O_List(const O_List&) = delete;
  O_List& operator=(const O_List&) = delete;

  // Appends `aValue` at the end. Always true.
  bool PushBack(T aValue) {
    mItems.push_back(std::move(aValue));
    return true;
  }
  // Puts `aValue` back in front, to be taken first.
  void PushFront(T aValue) { mItems.push_front(std::move(aValue)); }
  // Moves the first value into `*apOut` and removes it; false when empty.
  bool PopFront(T* apOut) {
    if (mItems.empty()) {
      return false;
    }
    *apOut = std::move(mItems.front());
    mItems.pop_front();
    return true;
  }
  bool IsEmpty() const { return mItems.empty(); }
  std::size_t Size() const { return mItems.size(); }
  void Clear() { mItems.clear(); }

 private:
  std::deque<T> mItems;
};
