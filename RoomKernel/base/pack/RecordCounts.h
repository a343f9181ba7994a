#pragma once

#include <cstdint>

#include "RoomKernel/base/pack/StandardSerialize.h"

namespace roomkernel {

// Reading a list or block whose count travelled before it: a count that is
// negative, or whose entries (at least `aiMinEntryBytes` each) cannot all fit
// in what is left of the body, fails the record before anything is taken
// for it. Returns false then; always true when writing.
inline bool AcceptCount(CStandardSerialize& aSerializer, std::int64_t ai64Count,
                        int aiMinEntryBytes) {
  if (!aSerializer.IsLoading()) {
    return true;
  }
  if (ai64Count < 0 || ai64Count * aiMinEntryBytes > aSerializer.Remaining()) {
    aSerializer.Fail();
    return false;
  }
  return true;
}

}  // namespace roomkernel
