#include "tools/Mp4FileName.h"

void Mp4FileName::BuildFullName()
{
    // One pass over the pattern: replacing marker by marker would substitute
    // again inside a part that itself contains "%3".
    fullName = QStringLiteral("%1/%2-%3_%4.mp4").arg(folder, prefix, timeStamp, bitrate);
}
