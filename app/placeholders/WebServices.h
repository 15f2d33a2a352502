#pragma once
// Stand-ins for the broadcast record, the analytics client and the web view
// factory. The web client itself is web/APIModule.h.

#include <QString>

#include "web/APIModule.h"

// The service's broadcast record; APIModule hands out none yet.
class WebBroadcast
{
};

namespace MixPanel {
// Usage analytics: nothing is sent from this build.
void DoMixpanelEvent(const QString &event, int detail);
} // namespace MixPanel

class WebViewController
{
public:
    enum WebViewMode { Mode0 = 0 };
    explicit WebViewController(WebViewMode mode) : m_mode(mode) {}
    WebViewMode mode() const { return m_mode; }

private:
    WebViewMode m_mode;
};

