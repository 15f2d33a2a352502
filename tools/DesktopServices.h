#pragma once
// Opening web addresses and the window helpers of the screen-area frames.
// Main thread.

class QWidget;

// Opens an http or https address in the user's default browser; true when
// the desktop accepted it. Any other address (file, javascript, mailto, a
// program's own scheme, no host) is refused with a log line: the text comes
// from web pages and messages, and must not start local programs.
bool openUrl(const char *url);

// The frame windows bracket their re-layout with these. The X11 desktop
// draws each window on its own, so there is nothing to freeze.
void WindowDisableUpdate();
void WindowEnableUpdate();

// Frame windows carry no shadow. X11 window managers draw none for the
// frameless tool windows they are, so there is nothing to turn off.
void WidgetDisableShadow(QWidget *widget);
