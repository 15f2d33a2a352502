#pragma once
// What the compositor posts to the statistics display on the main thread.
// Both carry two integers: the figure, then a second value that is always 0.

#include "Control/Command.h"

#include <cstdint>

// Frames dropped by queue trimming since the broadcast started.
class NotifyEffectFrameDropCmd : public GuiCommand
{
public:
    explicit NotifyEffectFrameDropCmd(int32_t drops = 0, int32_t second = 0) : m_drops(drops), m_second(second) {}
    QUILLON_COMMAND_TYPE(NotifyEffectFrameDropCmd)
    int32_t m_drops;
    int32_t m_second;
};

// Frames held in the compositor's four source queues.
class NotifyEffectQueueSizeCmd : public GuiCommand
{
public:
    explicit NotifyEffectQueueSizeCmd(int32_t frames = 0, int32_t second = 0) : m_frames(frames), m_second(second) {}
    QUILLON_COMMAND_TYPE(NotifyEffectQueueSizeCmd)
    int32_t m_frames;
    int32_t m_second;
};
