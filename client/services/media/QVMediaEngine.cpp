#include "client/services/media/QVMediaEngine.h"

namespace qv {

const QVMediaEngine& defaultMediaEngine() {
  // The engine is not linked into the client yet: the client runs without
  // audio and video, every engine call failing.
  static const QVMediaEngine engine;
  return engine;
}

}  // namespace qv
