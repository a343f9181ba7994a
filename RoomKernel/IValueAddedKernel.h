#pragma once

// The value-added sub-kernel (id 300) as the client sees it: gifts,
// loudspeakers, fireworks and awards. Its requests are added here in slot
// order as the room records that carry them are built.
class IValueAddedKernel {
 protected:
  // Owned by the room kernel; never deleted through this face.
  ~IValueAddedKernel() = default;
};
