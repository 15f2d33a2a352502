#pragma once
// The compositor's requests for capture sources. It executes them
// synchronously through the root when its layout starts or stops needing the
// camera or the screen; the frame clock and the source nodes handle them.

#include "Control/Command.h"

#include <cstdint>

// Bits of the flags byte.
enum SourceFlags : uint8_t {
    SOURCE_CAMERA = 1,
    SOURCE_SCREEN = 2,
};

class StartSourceCmd : public Command
{
public:
    explicit StartSourceCmd(uint8_t flags = 0) : m_flags(flags) {}
    QUILLON_COMMAND_TYPE(StartSourceCmd)
    uint8_t m_flags;
};

class StopSourceCmd : public Command
{
public:
    explicit StopSourceCmd(uint8_t flags = 0) : m_flags(flags) {}
    QUILLON_COMMAND_TYPE(StopSourceCmd)
    uint8_t m_flags;
};
