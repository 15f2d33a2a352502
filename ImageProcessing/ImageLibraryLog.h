#pragma once
// Warnings of the image library. The library does not link the application's
// log, so it reports through one settable hook; the application connects the
// hook to its log at start-up. Without a hook the message goes to stderr.

#ifdef __cplusplus
extern "C" {
#endif

// Receives one complete message without a trailing newline. Called on whatever
// thread hit the condition, so the hook must be thread-safe.
typedef void (*ImageLibraryWarningHook)(const char *message);

// Installs the hook (a null hook restores the stderr default). Any thread.
void SetImageLibraryWarningHook(ImageLibraryWarningHook hook);

// Passes a message to the current hook.
void ImageLibraryWarning(const char *message);

#ifdef __cplusplus
}
#endif
