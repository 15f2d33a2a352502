#pragma once
// Stream names are publishing keys: every RTMP log line shows them only
// through this mask.

#include <string>

// The last four characters behind "****"; a name of eight characters or
// fewer is hidden entirely, since four of them would give most of it away.
std::string MaskStreamName(const std::string &name);
