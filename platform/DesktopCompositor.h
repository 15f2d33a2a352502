#pragma once
// Whether a compositing manager runs on the desktop. Without one the X
// server shows a window's clear pixels in black, so skinned windows need a
// shape there.
//
// Threads: any; every call asks the display server afresh.

// False without a display or without a compositing manager.
bool DesktopCompositorRunning();
