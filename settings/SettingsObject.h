#pragma once
// The one settings object of the program, reachable from every layer above
// settings/. Start-up sets it once the files are loaded and checked; it is
// cleared before the object goes. Both calls are safe from any thread; the
// object itself guards its sections with the store-wide lock.

namespace settings {
class HarvolySettings;
} // namespace settings

// The settings object; null before start-up loaded the files and after exit.
settings::HarvolySettings *GetSettings();
// Set by a successful start-up (and by tests); null clears it.
void SetSettingsObject(settings::HarvolySettings *settings);
