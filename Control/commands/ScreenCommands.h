#pragma once
// The capture area of the screen source. Executed synchronously on the main
// thread by the control bar's controller whenever the framed area moves;
// handled by the screen-capture node.

#include "Control/Command.h"

class CaptureAreaCmd : public Command
{
public:
    CaptureAreaCmd(int x = 0, int y = 0, int width = 0, int height = 0) : m_x(x), m_y(y), m_width(width), m_height(height)
    {
    }
    QUILLON_COMMAND_TYPE(CaptureAreaCmd)
    // Global screen pixels, origin at the top-left corner of the screen.
    int m_x;
    int m_y;
    int m_width;
    int m_height;
};
