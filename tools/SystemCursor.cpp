#include "tools/SystemCursor.h"

#include "platform/CursorSource.h"

#include <mutex>

namespace {

// Opened on first use by the capture thread; tried once. Kept until the
// process ends: closing it at exit would talk to a server that may be gone.
std::mutex g_lock;
CursorSource *g_source = nullptr; // guarded by g_lock
CursorImage g_cursor;                   // guarded by g_lock
bool g_tried = false;                   // guarded by g_lock

} // namespace

bool DrawSystemCursor(SPoint &point, void *bits, int width, int height, int left, int top)
{
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_tried) {
        g_tried = true;
        g_source = CreateCursorSource().release();
    }
    if (!g_source || !g_source->read(g_cursor))
        return true;
    point.x = g_cursor.x;
    point.y = g_cursor.y;
    if (bits)
        BlendCursor(g_cursor, static_cast<uint8_t *>(bits), width, height, left, top);
    return true;
}
