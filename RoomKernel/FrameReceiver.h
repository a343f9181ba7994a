#pragma once

#include <cstdint>
#include <deque>
#include <vector>

class CNetPack;

// The receive side of one connection: a cache of received bytes that the
// frame codec takes whole frames off, and the list of bodies taken so far.
// Kept apart from the socket so that the extraction can be driven with any
// byte stream. Not thread-safe: its owner serialises every call.
class CFrameReceiver {
 public:
  // The cache holds one full receive (10240 bytes) behind any partial frame
  // left over; a frame never exceeds the body maximum plus its overhead.
  static constexpr int kCacheSize = 13240;
  // Bodies decoded into a buffer of this size, as the peers allow.
  static constexpr int kMaxBodyLength = 2560;

  enum class EResult {
    kOk,            // every complete frame was taken; a partial one may wait
    kBadFrame,      // the codec refused the frame at the front
    kFrameTooLarge  // the frame at the front can never fit in the cache
  };

  // `apPack` must outlive this receiver.
  explicit CFrameReceiver(CNetPack* apPack);
  CFrameReceiver(const CFrameReceiver&) = delete;
  CFrameReceiver& operator=(const CFrameReceiver&) = delete;

  // Where the next receive writes, and how many bytes it may write there.
  char* WritePointer() { return mCache.data() + miLength; }
  int FreeSpace() const { return kCacheSize - miLength; }

  // Takes `aiCount` bytes just written at WritePointer() (at most
  // FreeSpace()) and extracts every complete frame into the body list. After
  // a result other than kOk the stream cannot be resynchronised: the owner
  // closes the connection.
  EResult Commit(int aiCount);
  // Copies bytes into the cache in pieces that fit and commits each; stops at
  // the first result other than kOk.
  EResult Append(const char* apData, int aiLength);

  // Moves the oldest decoded body into `apBody`; false when none waits.
  bool PopBody(std::vector<char>* apBody);
  std::size_t PendingBodies() const { return mBodies.size(); }
  int CachedBytes() const { return miLength; }
  // The codec's result for the frame that broke the stream (a NetPackResult).
  int LastCodecResult() const { return miLastCodecResult; }

  // Forgets cached bytes and undelivered bodies.
  void Clear();

 private:
  CNetPack* const mpPack;
  std::vector<char> mCache;  // kCacheSize bytes; the first miLength hold data
  int miLength = 0;
  int miLastCodecResult = 0;
  std::deque<std::vector<char>> mBodies;
};
