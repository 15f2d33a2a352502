#pragma once
// Stand-in for the desktop-audio half of the capture device layer.

// Restores a normal audio output when a desktop-audio capture device is the
// default; on Linux the output is never switched, so there is nothing to undo.
void UninstallAudioOutputFilter();
