#pragma once

#include "ui/core/input/QMFaceAttachment.h"

namespace qv::ui {

class QMFaceListViewController;

// The process's face table, generated pictures and emotion-image server, as
// the input views take them.
const QMFaceContext& processFaceContext();

// The one face panel, made on first use over the process's view utility and
// face context; it lasts until the application quits. GUI thread only.
QMFaceListViewController& sharedfaceListViewController();

}  // namespace qv::ui
