#include "RTMP/RtmpSecret.h"

std::string MaskStreamName(const std::string &name)
{
    if (name.size() <= 8)
        return "****";
    return "****" + name.substr(name.size() - 4);
}
