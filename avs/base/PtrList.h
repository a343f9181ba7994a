#pragma once

#include <cstddef>
#include <list>

namespace avs {

// The engine's list of channel pointers: O(1) adds and removes at both ends
// and at a node, walks by index and by value. The list owns its nodes, not
// the objects they point to. It has no lock; its owner guards it.
//
// A node is an iterator into the list; `Null()` plays the missing node (the
// answer of a failed search, and the "no position" argument of the inserts).
// A node stays valid until it is removed.
template <typename T>
class CPtrList {
 public:
  using Node = typename std::list<T*>::iterator;
  using ConstNode = typename std::list<T*>::const_iterator;

  Node Null() { return mItems.end(); }
  int GetCount() const { return static_cast<int>(mItems.size()); }
  bool IsEmpty() const { return mItems.empty(); }
  void RemoveAll() { mItems.clear(); }

  Node AddHead(T* apValue) { return mItems.insert(mItems.begin(), apValue); }
  Node AddTail(T* apValue) { return mItems.insert(mItems.end(), apValue); }
  // A null node means the head.
  Node InsertBefore(Node aNode, T* apValue) {
    return aNode == Null() ? AddHead(apValue) : mItems.insert(aNode, apValue);
  }
  // A null node means the tail.
  Node InsertAfter(Node aNode, T* apValue) {
    return aNode == Null() ? AddTail(apValue) : mItems.insert(std::next(aNode), apValue);
  }

  // The value that was at the head (tail), or null when the list is empty.
  T* RemoveHead() { return TakeAt(mItems.begin()); }
  T* RemoveTail() { return mItems.empty() ? nullptr : TakeAt(std::prev(mItems.end())); }
  void RemoveAt(Node aNode) {
    if (aNode != Null()) mItems.erase(aNode);
  }

  T* GetAt(Node aNode) const { return *aNode; }
  // The node at position `aiIndex` from the head; null when the index is
  // negative or not below the count.
  Node FindIndex(int aiIndex) {
    if (aiIndex < 0 || aiIndex >= GetCount()) return Null();
    return std::next(mItems.begin(), aiIndex);
  }
  // The first node holding `apValue` after `aStart`, or from the head when
  // `aStart` is null; null when there is none.
  Node Find(const T* apValue, Node aStart) {
    Node node = aStart == Null() ? mItems.begin() : std::next(aStart);
    for (; node != Null(); ++node) {
      if (*node == apValue) return node;
    }
    return Null();
  }
  Node Find(const T* apValue) { return Find(apValue, Null()); }

  // Copies every value of `aOther` (which may be this list) to the head,
  // keeping its order, or to the tail of this list.
  void AddHeadList(const CPtrList& aOther) {
    std::list<T*> copy = aOther.mItems;
    mItems.splice(mItems.begin(), copy);
  }
  void AddTailList(const CPtrList& aOther) {
    std::list<T*> copy = aOther.mItems;
    mItems.splice(mItems.end(), copy);
  }

  // Walks from the head.
  Node begin() { return mItems.begin(); }
  Node end() { return mItems.end(); }
  ConstNode begin() const { return mItems.begin(); }
  ConstNode end() const { return mItems.end(); }

 private:
  T* TakeAt(Node aNode) {
    if (aNode == Null()) return nullptr;
    T* value = *aNode;
    mItems.erase(aNode);
    return value;
  }

  std::list<T*> mItems;
};

}  // namespace avs
