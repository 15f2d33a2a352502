#pragma once
// Stream names are publishing keys: every RTMP log line shows them only
// through this mask.

#include <string>

// The last four characters behind "****"; a name of eight characters or
// fewer is hidden entirely, since four of them would give most of it away.
std::string MaskStreamName(const std::string &name);

// A server text as the log may show it: the value after "/password=" is
// starred up to "/isAutoLive" (and cut off when that does not follow), the
// user info of "scheme://user:password@host" becomes "****", and the value
// of every other password-, token-, key-, secret- or signature-like
// "name=value" in the path or query is starred. Anything else is unchanged.
std::string MaskServerText(const std::string &server);
