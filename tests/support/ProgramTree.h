#pragma once
// The program's whole node tree in a test, as its start-up makes it: the
// shipped settings in a private folder as the settings object, the real
// UI root, and the root with every node initialised; and its end. Main
// thread; the sound inputs are the system's (a private PulseAudio's).

#include "capture/QTKitDevices.h"
#include "core/GlobalCommander.h"
#include "platform/CaptureDeviceSource.h"
#include "platform/SoundInputDevice.h"
#include "settings/SettingsObject.h"
#include "support/RootTestSupport.h"
#include "ui/UICommander.h"

#include <QString>

#include <memory>

// Lists the system's capture devices afresh, sound inputs included.
inline void FreshSystemDevices()
{
    SetSystemCaptureDevices(nullptr);
    qlobalDeviceController.Clear();
    InstallSystemSoundInputs();
}

// The shipped settings, copied into dir, loaded as the program's settings
// object; null when the copy failed.
inline std::unique_ptr<settings::HarvolySettings> LoadShippedSettings(const QString &dir)
{
    if (!CopyShippedResources(dir))
        return nullptr;
    SetMainThread();
    auto store = std::make_unique<settings::HarvolySettings>(dir + QLatin1Char('/'));
    store->Load();
    SetSettingsObject(store.get());
    return store;
}

// The root with every node, the real UI root among them, initialised.
inline GlobalCommander *StartProgramTree()
{
    SetUICommanderFactory(&UICommander::Create);
    GlobalCommander *root = getGlobalCommander();
    root->initialize();
    return root;
}

// Posted commands run, the tree deleted, the settings object and the
// capture devices let go.
inline void EndProgramTree()
{
    if (GlobalCommanderExists()) {
        PostedCommandRunner::Drain();
        deleteGlobalCommander();
    }
    SetUICommanderFactory({});
    SetSettingsObject(nullptr);
    SetSystemCaptureDevices(nullptr);
    qlobalDeviceController.Clear();
}
