#pragma once

#include <cstdint>

namespace qv {

// What the settings object needs of the signed-in user, who lives with the
// web-service manager. Every method has a harmless default, for the time
// before anyone signs in.
class QVUitilyDelegate {
 public:
  virtual ~QVUitilyDelegate() = default;
  // Keep the signed-in user's login (name, password, saved-account entry);
  // nothing while no one is signed in.
  virtual void saveCurrentUserLogIn() {}
  // The signed-in user's id; 0 while no one is signed in.
  virtual std::int64_t currentUserID() const { return 0; }
};

}  // namespace qv
