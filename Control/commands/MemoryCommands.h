#pragma once
// Memory alarms raised by nodes of several libraries.

#include "Control/Command.h"

#include <cstdint>

// Posted by the nodes that cannot get a frame buffer and by the measure
// node's memory check; level 1 to 3, higher is worse.
class MemoryShortageAlertCmd : public Command
{
public:
    explicit MemoryShortageAlertCmd(int level = 0) : m_level(level) {}
    QUILLON_COMMAND_TYPE(MemoryShortageAlertCmd)
    int32_t m_level;
};
