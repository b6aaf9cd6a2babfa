// SPDX-License-Identifier: MIT
// The page has no signals: nothing ends the program from outside but the
// page's own end, which takes the program with it. The break key is the
// page's Ctrl+Break (Ctrl+Pause), noted by the host.
#include "platform/signals.h"

#include "platform/web/host.h"

namespace gearflip::signals {

void Install() {}
bool BreakPending() { return web::BreakPending(); }
void ClearBreak() { web::ClearBreak(); }

// An action's writes go to the file in one writable, which the browser puts
// in place whole or not at all: there is nothing to hold off.
Deferral::Deferral() = default;
Deferral::~Deferral() = default;

}  // namespace gearflip::signals
