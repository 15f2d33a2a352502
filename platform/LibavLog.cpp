#include "platform/LibavLog.h"

#include "Control/DebugLog.h"

#include <QtGlobal>

#include <cstdarg>
#include <mutex>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

namespace {

void LibavLine(void *object, int level, const char *format, va_list args)
{
    level &= 0xff; // the rest may carry a colour
    if (level > AV_LOG_INFO)
        return;
    // libav may hand a line over in pieces; each thread gathers its own.
    thread_local std::string pending;
    thread_local int printPrefix = 1;
    char piece[1024];
    av_log_format_line2(object, level, format, args, piece, int(sizeof piece), &printPrefix);
    pending += piece;
    if (pending.empty() || pending.back() != '\n')
        return;
    pending.pop_back();
    if (level <= AV_LOG_WARNING)
        qWarning("libav: %s", pending.c_str());
    else
        DebugLog("libav: %s", pending);
    pending.clear();
}

} // namespace

void RouteLibavLogToOurLog()
{
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_INFO);
        av_log_set_callback(&LibavLine);
    });
}
