/*
 * Logs the GL error code after a named step, but only when checking is switched on.
 */
#include "Commanders/video/GlCalls.h"

#include "Control/DebugLog.h"

void GlCheckStep(bool on, const char *step)
{
    if (!on)
        return;
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR)
        DebugLog("%s %d", step, int(error));
}
