#pragma once
// The OpenGL declarations of the GL renderer and its textures (desktop GL,
// compatibility profile; buffer objects from the core entry points), and
// the error check both write after each step.

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

// With on set, logs "<step> <error>" when GL reports an error since the last
// check; with it off the error state is left alone.
void GlCheckStep(bool on, const char *step);
