#pragma once
// libavcodec's messages in the program's log instead of on the console.
//
// libav writes its lines (the AAC encoder's closing "Qavg:" figures among
// them) to standard error by default. Once routed, its warnings and errors
// become the log's warnings (which the console shows too) and its
// informational lines plain log lines; its verbose and debug lines are
// dropped. Process-wide and idempotent: every libav user calls it before
// opening a codec; libav may call back on any thread.

void RouteLibavLogToOurLog();
