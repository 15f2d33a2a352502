#pragma once
// The recording file-name record lives with the recording commands, low
// enough for the recorder to use it; this header keeps tools' callers
// working.

#include "Control/commands/RecordingCommands.h"
