#pragma once

#include <map>
#include <string>

namespace qv::testing {

// The descriptors of this process that a program started now would inherit
// (no close-on-exec), each with what it is ("socket:[…]", a file's path).
std::map<int, std::string> inheritableDescriptors();

// Those of inheritableDescriptors() that are not in `before` (what the test
// was given when it began), one per line; empty when there are none.
std::string newInheritableDescriptors(const std::map<int, std::string>& before);

}  // namespace qv::testing
