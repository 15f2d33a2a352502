#pragma once
// What several tests of the main window family share: a window fixture whose
// web client talks to the program's loopback fake of the web service, and a
// real key for the main window's go-live hot key on a private X server.

#include "support/ServiceWindowFixture.h"
#include "tools/HotKeyControllerMac.h"
#include "ui/main/MainDialogCommander.h"
#include "support/MainDialogInside.h"

#include <memory>

// Xlib last: its macros clash with Qt and GoogleTest names.
#include "support/XvfbServer.h"
#undef Status // an Xlib type macro; the fake's answers use the name

// The shared service fixture with the service's web site at
// "https://site.test".
class MainServiceFixture : public ServiceWindowFixture
{
protected:
    using ServiceWindowFixture::ServiceWindowFixture;

    void SetUp() override
    {
        ServiceWindowFixture::SetUp();
        if (!HasFatalFailure())
            global()->Set(settings::gkey::WebSite, QStringLiteral("https://site.test"));
    }
};

// Gives the go-live hot key (slot 1) a key on a private X server, so that
// its registration shows; false when Xvfb is not installed (the key checks
// are then left out). The server must outlive the controller's keys.
inline bool GiveGoLiveAKey(std::unique_ptr<XvfbServer> &xvfb, settings::GlobalSettings &global,
                           MainDialogCommander &dialog)
{
    if (!XvfbServer::installed())
        return false;
    xvfb = std::make_unique<XvfbServer>();
    if (!xvfb->start()) {
        ADD_FAILURE() << "Xvfb did not start";
        return false;
    }
    global.WriteShKey("SH_RECORD", ShortCutParameters{111, uint32_t(Qt::ControlModifier | Qt::ShiftModifier), 111,
                                                      uint32_t(Qt::ControlModifier | Qt::ShiftModifier)});
    dialog.LoadHotkey();
    return true;
}

// Whether the go-live key is registered now; it stays released.
inline bool GoLiveKeyRegistered(MainDialogCommander &dialog)
{
    return Inside(&dialog).m_hotKeyController->unregisterHotKey(1);
}
