#pragma once

// The push-server kernel (id 400) as the client sees it. The client calls it
// on its main thread.
class IMpsKernel {
 public:
  // Keeps the push server (a dotted IPv4 address, or a host name starting
  // with a letter, resolved here on the calling thread) and, once the user is
  // set (a user id other than 0), connects to it and logs in. The connection
  // is then kept: lost connections and refused logins are retried after a
  // pause that grows with each failure. A host that does not resolve, or an
  // address or port that is not valid, leaves the kernel unconnected.
  // A null or empty host names the push server of the kernel's endpoints
  // ("push.host", "push.port"; the product's unless the endpoints setting
  // overrides them), and `aiPort` is then not used.
  virtual void ConnectMps(const char* apHost, int aiPort) = 0;
  // Closes the push connection and stops retrying it.
  virtual void CloseMps() = 0;
  // The client type the next login carries (3 until set; the client sets 34).
  virtual void SetClientType(int aiType) = 0;

 protected:
  // Owned by the kernel object; never deleted through this face.
  ~IMpsKernel() = default;
};
