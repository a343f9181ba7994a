#pragma once

#include <cstdint>
#include <memory>
#include <string>

class Task;

// The signed-in user as the inner kernels need it. The clear password is
// never kept, only the digest slice that the room login carries.
struct STRU_KERNEL_USER_INFO {
  std::uint64_t muiUserId = 0;  // 0 until set (a visitor id after the visitor answer)
  std::uint16_t musPhotoNum = 0;
  std::string mstrName;            // GB18030 bytes as the client passed them
  std::string mstrPasswordDigest;  // characters 5..28 of the lower-case hex MD5 of the password
};

// The kernel object as the room and push-server kernels see it. Any thread
// may call it unless an operation says otherwise.
class IKernelService {
 public:
  virtual void SetLastError(std::uint32_t auiCode) = 0;
  // A copy of the user block, taken under the kernel's lock: the network
  // thread and the main thread both read it while the client may change it.
  virtual STRU_KERNEL_USER_INFO GetUserInfo() = 0;
  // The visitor identity the room server granted replaces the user's id, name
  // and photo number; the digest slice stays as it was.
  virtual void SetVisitorUserInfo(std::uint64_t auiUserId, const char* apName,
                                  std::uint16_t ausPhotoNum) = 0;

  // Queues `apTask` for the thread that calls `RunTasks` and pokes the
  // process object; without a process object the task still waits in the
  // queue. The queue owns the task from here on.
  virtual void PostTask(std::unique_ptr<Task> apTask) = 0;

  // Frames `apBody` and queues it on the room-server connection. False when
  // the frame cannot be built, the connection is not open or the connection
  // broke.
  virtual bool SendRoomData(const char* apBody, std::uint16_t ausLength) = 0;
  // Opens the room-server connection to a dotted IPv4 address (null means
  // 0.0.0.0), closing any earlier one first. False when the connect could not
  // even be started; the failure is then reported like a lost connection.
  virtual bool ConnectRoom(const char* apIp, std::uint16_t ausPort) = 0;
  // Closes the room-server connection and drops what it had queued. Returns
  // how many connections stay open.
  virtual std::uint32_t CloseRoom() = 0;

  virtual bool SendMpsData(const char* apBody, std::uint16_t ausLength) = 0;
  // As `ConnectRoom` for the push server, but only while that connection is
  // closed; otherwise nothing happens.
  virtual void ConnectMps(const char* apIp, std::uint16_t ausPort) = 0;
  virtual std::uint32_t CloseMps() = 0;

 protected:
  ~IKernelService() = default;
};
