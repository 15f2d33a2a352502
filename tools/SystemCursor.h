#pragma once
// The mouse cursor for the screen grabbers.

struct SPoint
{
    int x = 0;
    int y = 0;
};

// point := the pointer position in screen pixels, origin at the top left of
// the screen. When bits is not null, also draws the current cursor picture
// source-over into that frame of width x height 32-bit pixels (bytes blue,
// green, red, alpha; width * 4 bytes per row; top row first) showing the
// screen area whose top-left corner is (left, top), the cursor's hot spot on
// the pointer, clipped at the frame's edges. Always true; without an X
// display point stays as it was and nothing is drawn.
//
// Threads: the screen-capture thread (any one thread at a time). Per-frame
// path: allocates nothing while the cursor shape stays the same; its lock is
// never taken by the main thread.
bool DrawSystemCursor(SPoint &point, void *bits, int width, int height, int left, int top);
