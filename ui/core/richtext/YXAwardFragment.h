#pragma once

#include <string>

#include "client/services/room/QVRoomWebClientDelegate.h"

namespace qv::ui {

// The chat fragment of the user's lucky-gift awards: the gift icon, three
// badges with the counts of the 10-fold, 50-fold and top awards, and the
// sentence that sums them up. Every text in it, the gift's name first, is
// written through the rich-text HTML writer, so whatever the catalogue
// holds stays text.
std::string awardPropFragment(const QVAwardPropInfo& award);

}  // namespace qv::ui
