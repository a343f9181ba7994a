#pragma once

// The base sub-kernel (id 100) as the client sees it: the room session, chat,
// flowers, user management and room properties. Its requests are added here
// in slot order as the room records that carry them are built.
class IBaseKernel {
 protected:
  // Owned by the room kernel; never deleted through this face.
  ~IBaseKernel() = default;
};
