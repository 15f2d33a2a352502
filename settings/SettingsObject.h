#pragma once
// The one settings object of the program, reachable from every layer above
// settings/. Start-up sets it once the files are loaded and checked; it is
// cleared before the object goes. Both calls are safe from any thread; the
// object itself guards its sections with the store-wide lock.

#include "settings/HarvolySettings.h"

#include <QString>

// The settings object; null before start-up loaded the files and after exit.
settings::HarvolySettings *GetSettings();
// Set by a successful start-up (and by tests); null clears it.
void SetSettingsObject(settings::HarvolySettings *settings);

// A global key's value through the settings object (its default written when
// missing); the key's default while there is no settings object.
template <class T>
T GlobalValue(const settings::gkey::DefaultedKey<T> &key)
{
    settings::HarvolySettings *s = GetSettings();
    return s ? s->GetGlobal()->Get(key) : key.def;
}

inline QString GlobalValue(const settings::gkey::DefaultedKey<const char *> &key)
{
    settings::HarvolySettings *s = GetSettings();
    return s ? s->GetGlobal()->Get(key) : QString::fromUtf8(key.def);
}
