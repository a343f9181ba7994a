#pragma once

#include <mutex>
#include <utility>

namespace qv {

// The fields of a model item that several threads read and write: each is
// copied out and written under one lock, so that a reader never sees half a
// string or a torn value. Items derive from this to use it.
class QVLockedFields {
 protected:
  QVLockedFields() = default;
  ~QVLockedFields() = default;

  // A copy of a field read under the fields lock, and a field written under it.
  template <typename T>
  T locked(const T& field) const {
    std::lock_guard lock(mFieldsLock);
    return field;
  }
  template <typename T, typename V>
  void assign(T& field, V&& value) {
    std::lock_guard lock(mFieldsLock);
    field = std::forward<V>(value);
  }

  mutable std::mutex mFieldsLock;
};

}  // namespace qv
