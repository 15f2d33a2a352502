#pragma once
// WebViewController: the one factory of the embedded web views. The core
// makes one controller (mode 0) while it starts and keeps it; a window asks
// it for a view, places the view in itself and connects the view's two
// signals. Mode 0 gives WebViewClientChild views; any other mode gives none,
// and the windows then show no web view.
//
// Making the controller switches on, for every view of the process, the
// settings the pages rely on: scripts, plug-ins and script-opened windows.
// (There is no Java in the engine; that setting has no counterpart.)
//
// Main thread only.

#include <Qt>

class QWidget;
class WebViewClientBase;

class WebViewController
{
public:
    enum WebViewMode { Mode0 = 0 };

    explicit WebViewController(WebViewMode mode);
    virtual ~WebViewController();

    WebViewMode mode() const { return m_mode; }

    // The new view, owned by parent, or null in a mode without views. The
    // caller sets its geometry and connects WebLoadFinished/WebLinkClicked.
    WebViewClientBase *CreateWebViewClientWindow(QWidget *parent, Qt::WindowFlags flags);

private:
    WebViewMode m_mode;
};

// Empties the HTTP cache (memory or disk) of the profile every view uses, so
// that the next load of a page fetches it again. Main thread only.
void ClearWebViewCaches();
