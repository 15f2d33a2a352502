#pragma once
// The root of the settings store: the global section, one level per quality
// level (general and h264 sections of one file each), the current level, the
// four multi-quality levels whose values are derived from the single levels
// they list in the global file, and loading, reloading, saving, version
// checks and restoring shipped defaults of every file.
//
// Built once with the settings folder; section objects are created by the
// constructor and never replaced, so handles kept by callers stay valid and
// see reloaded values.
//
// Locking: every operation runs under StoreMutex(), which guards
// currentLevel and every section; node threads read the current level and
// its sections while the main thread loads, changes and saves them.

#include "settings/GlobalSettings.h"
#include "settings/LevelSettings.h"

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace settings {

enum SettingsLevelType {
    SETTINGS_LEVEL_MOBILE = 0,
    SETTINGS_LEVEL_NORMAL = 1,
    SETTINGS_LEVEL_MEDIUM = 2,
    SETTINGS_LEVEL_HIGH = 3,
    SETTINGS_LEVEL_HD = 4,
    SETTINGS_LEVEL_MEDIUM_MOBILE = 5,
    SETTINGS_LEVEL_HIGH_MEDIUM_MOBILE = 6,
    SETTINGS_LEVEL_HD_MEDIUM_MOBILE = 7,
    SETTINGS_LEVEL_HD_HIGH_MEDIUM_MOBILE = 8,
    SETTINGS_LEVEL_GAME = 9,
    SETTINGS_LEVEL_CUSTOM = 10,
};

constexpr int LEVELS_COUNT = 11;

struct LevelNameEntry {
    const char *name;   // display name, matched against the global file's member lists
    const char *suffix; // per-profile naming ("_hd"), preset file names
    bool isMultiQuality;
    bool isHidden;      // left out of the main window's quality menu
    SettingsLevelType type;
};

extern const LevelNameEntry LEVELS_NAMES[LEVELS_COUNT];

// isMultiQuality of the row of type; false for a number no row has.
bool IsVirtualQualityLevel(int type);

struct SettingsLevel {
    SettingsLevel(SettingsLevelType levelType, const QString &path);

    SettingsLevelType type;
    SettingsHandler<GeneralSettings> general;
    SettingsHandler<H264Settings> h264;
};

struct MultiQualityLevel : SettingsLevel {
    MultiQualityLevel(SettingsLevelType levelType, const QString &path, const std::string &list);

    std::vector<SettingsLevelType> profiles; // members, in the global file's order
    std::string listName;                    // element of the global section listing them
};

class HarvolySettings;

// Largest value of getter over the member types [first, last), starting at
// start; for bool, true when any member gives true.
template <class T, class It>
T GeneralSettingMax(HarvolySettings &settings, T (GeneralSettings::*getter)(), It first, It last, T start);
template <class T, class It>
T H264SettingMax(HarvolySettings &settings, T (H264Settings::*getter)(), It first, It last, T start);

class HarvolySettings
{
public:
    static const QString GLOBAL_XML;
    static const QString LEVEL_MOBILE_XML;
    static const QString LEVEL_NORMAL_XML;
    static const QString LEVEL_MEDIUM_XML;
    static const QString LEVEL_HIGH_XML;
    static const QString LEVEL_HD_XML;
    static const QString LEVEL_GAME_XML;
    static const QString LEVEL_CUSTOM_XML;
    static const QString LEVEL_HIGH_MOB_XML;
    static const QString LEVEL_HIGH_MED_MOB_XML;
    static const QString LEVEL_HD_MED_MOB_XML;
    static const QString LEVEL_HD_HIGH_MED_MOB_XML;

    // folder: the settings folder (Application::resourcesPath()); reads nothing.
    explicit HarvolySettings(const QString &folder);
    virtual ~HarvolySettings();

    // Both refuse stored numbers out of their range (RefuseValuesOutOfRange).
    void Load();
    void ReLoad();
    // Writes every file once; false when one could not be written (logged;
    // its sections stay customised).
    bool Save();
    // The global file and every single-level file carry version (multi-quality
    // files are not compared).
    bool CheckXmlVersions(const std::string &version);

    SettingsHandler<GlobalSettings> GetGlobal();
    SettingsLevelType GetCurrentSettingsLevel();
    // Also writes "settings_level" (customising, in memory).
    void SetCurrentSettingsLevel(SettingsLevelType type);
    // Makes type current for this run only: "settings_level" reads type but
    // saves keep the stored level (a run override, see SettingsBase).
    void SetCurrentSettingsLevelForRun(SettingsLevelType type);
    // Ends that: the stored level (normal when it names no level) is current.
    void EndRunSettingsLevel();
    static bool IsMultiQualityLevel(SettingsLevelType type);
    // Why a broadcast at type cannot begin: no such level, a multi-quality
    // level without members, or a value the start needs (picture size and
    // rate, sound rate and channels) of the level or a member out of its
    // range; empty when it can.
    std::string WhyLevelCannotStart(SettingsLevelType type);

    // A type outside 0-10 is logged and answered with the normal level.
    SettingsHandler<GeneralSettings> GetGeneralLevel(SettingsLevelType type);
    SettingsHandler<H264Settings> GetH264Level(SettingsLevelType type);
    SettingsHandler<GeneralSettings> GetGeneralLevel();
    SettingsHandler<H264Settings> GetH264Level();
    std::vector<SettingsLevel>::iterator FindLevel(SettingsLevelType type);
    std::vector<MultiQualityLevel>::iterator FindMultiLevel(SettingsLevelType type);
    bool IsSingleLevelEnd(std::vector<SettingsLevel>::iterator it) const { return it == m_levels.end(); }
    bool IsMultiLevelEnd(std::vector<MultiQualityLevel>::iterator it) const { return it == m_multiLevels.end(); }

    std::vector<SettingsLevelType> GetMultiQualityProfiles(SettingsLevelType type);
    SettingsLevelType GetHighestProfileForMultiQualityLevel(SettingsLevelType type);
    // Members of levels 5 to 8, each once, in first-seen order.
    std::vector<SettingsLevelType> GetAllMultiQualityProfiles();
    bool IsCurrentLevelCustomizied();
    void ReLoadCurrentLevel();
    void CopyCurrentLevelToCustom();
    void LoadMultiQualityLevels();
    void LoadMultiQualityLevel(MultiQualityLevel &level);

    // The files the program needs at start, in the order they are checked:
    // the global file, the seven single-level files, the fifteen presets.
    static const QStringList &RequiredFiles();
    // Copies from defaultsFolder every required file missing from the
    // settings folder and every settings file whose version is not version.
    // A file that is replaced is first kept aside (XMLManager::KeepAside:
    // "<name>.bak" or the next free "<name>.bak.N", mode 0600, never over an
    // older backup), so the user's old settings are never lost; the global
    // file's secrets move to the secret store before. False when a file
    // could not be restored (logged). Call ReLoad() afterwards; call without
    // StoreMutex() held (the secret store may wait on a keyring).
    bool RestoreFromDefaults(const QString &defaultsFolder, const std::string &version);

    const QString &Folder() const { return m_folder; }

private:
    // A stored "settings_level" that names no level, and a level key whose
    // number lies outside the span the program can use (a sample rate of 0,
    // nine channels), is replaced in memory by its default, one log line
    // each; a missing key is left alone.
    void RefuseValuesOutOfRange();

    QString m_folder;
    SettingsHandler<GlobalSettings> m_global;
    std::vector<SettingsLevel> m_levels;           // 0, 1, 2, 3, 4, 9, 10
    std::vector<MultiQualityLevel> m_multiLevels;  // 5, 6, 7, 8
    SettingsLevelType currentLevel = SETTINGS_LEVEL_NORMAL; // guarded by StoreMutex()
};

template <class T, class It>
T GeneralSettingMax(HarvolySettings &settings, T (GeneralSettings::*getter)(), It first, It last, T start)
{
    T result = start;
    for (It it = first; it != last; ++it) {
        const T value = (settings.GetGeneralLevel(*it).get()->*getter)();
        if (result < value)
            result = value;
    }
    return result;
}

template <class T, class It>
T H264SettingMax(HarvolySettings &settings, T (H264Settings::*getter)(), It first, It last, T start)
{
    T result = start;
    for (It it = first; it != last; ++it) {
        const T value = (settings.GetH264Level(*it).get()->*getter)();
        if (result < value)
            result = value;
    }
    return result;
}

} // namespace settings
