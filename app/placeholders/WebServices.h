#pragma once
// Stand-in for the web view factory. The web client itself is
// web/APIModule.h, the usage analytics web/MixPanel.h.

#include "web/APIModule.h"

class WebViewController
{
public:
    enum WebViewMode { Mode0 = 0 };
    explicit WebViewController(WebViewMode mode) : m_mode(mode) {}
    WebViewMode mode() const { return m_mode; }

private:
    WebViewMode m_mode;
};

