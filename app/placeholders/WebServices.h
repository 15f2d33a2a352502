#pragma once
// Stand-ins for the analytics client and the web view factory. The web
// client itself is web/APIModule.h.

#include <QString>

#include "web/APIModule.h"

namespace MixPanel {
// Usage analytics: nothing is sent from this build.
void DoMixpanelEvent(const QString &event, int detail);
} // namespace MixPanel

