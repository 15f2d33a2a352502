#pragma once
// The logging interface the kit's MP4 muxer writes its messages through. The
// base answers "disabled" and drops everything; an implementation that wants
// the texts overrides both operations.

#include <cstdarg>

class IVSS_MP4MuxerLoggingSupport
{
public:
    virtual ~IVSS_MP4MuxerLoggingSupport() = default;
    // printf-like; formats nothing here.
    virtual void logOutput(char const *format, ...) { (void)format; }
    virtual bool isLogOutputEnable() const { return false; }
    // "[level] text" through logOutput.
    virtual void logVerbose(int level, char *text) { logOutput("[%d] %s", level, text); }
};
