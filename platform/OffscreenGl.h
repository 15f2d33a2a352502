#pragma once
// An OpenGL context (desktop GL, compatibility profile) with an off-screen
// drawable of a given size, made current on whichever thread uses it. No
// display server is needed. The steps are separate so that a caller can
// tell which one failed.
// Threads: one thread at a time; MakeCurrent binds the context to the
// calling thread (and unbinds it from any other first, as GL requires the
// caller to do).

#include <memory>
#include <string>

class OffscreenGl
{
public:
    virtual ~OffscreenGl() = default;

    // The platform's off-screen context, nothing made yet.
    static std::unique_ptr<OffscreenGl> Make();

    // Display, configuration and context; false when there is none.
    virtual bool ChooseContext() = 0;
    // The drawable of width x height with red, green, blue and alpha.
    virtual bool CreateDrawable(int width, int height) = 0;
    // Makes context and drawable current on the calling thread.
    virtual bool MakeCurrent() = 0;
    // Leaves no context current on the calling thread.
    virtual void ReleaseCurrent() = 0;
    // Sends the drawing commands to the drawable.
    virtual void Flush() = 0;
    // What the last failing step reported, for the log.
    virtual std::string LastError() const = 0;
};
