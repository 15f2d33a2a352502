#pragma once
// The process-wide settings object. It lives here, beside the store, so that
// every layer above reads it without reaching into the application.

namespace settings {
class HarvolySettings;
}

// The settings object; null until start-up loaded and checked the files.
settings::HarvolySettings *GetSettings();
// Set once by a successful start-up (and by tests), on the main thread.
void SetSettingsObject(settings::HarvolySettings *settings);
