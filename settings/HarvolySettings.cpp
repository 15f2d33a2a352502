/*
 * Keeps the program's settings in one global file and one file per quality level, each level file
 * holding a "general" and an "h264" section, and carries loading, range checks, saving, version
 * checks and restoring shipped defaults across all of them. Load and ReLoad read the global
 * section and the seven single levels, replace stored numbers the capture and encoders cannot use,
 * and only then build the four multi-quality levels, whose derived values are the largest of their
 * member levels. Every operation takes the recursive StoreMutex(), so methods that call one
 * another under the lock do not deadlock. RestoreFromDefaults runs on its own: it copies shipped
 * files over stale or missing ones after keeping the old file aside.
 */
#include "settings/HarvolySettings.h"

#include "Control/DebugLog.h"
#include "Control/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <pugixml.hpp>

#include <algorithm>
#include <map>

namespace settings {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// Only ASCII A to Z are folded, so "medium quality" matches "Medium Quality" while any other byte
// must be equal as it stands.
bool SameNameIgnoringAsciiCase(const std::string &a, const char *b)
{
    const std::string other(b);
    // Unequal lengths can never match, so the loop below may index both strings with the same i.
    if (a.size() != other.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = other[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// The version text of a settings file as it is on disk; empty when the file
// is missing, unreadable or has none.
std::string VersionOnDisk(const QString &path)
{
    QFile file(path);
    // Missing and unreadable files both give the empty text, so the caller treats them as not
    // having the wanted version.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    pugi::xml_document document;
    if (!document.load_buffer(bytes.constData(), size_t(bytes.size())))
        return {};
    return document.first_element_by_path("/settings/version").child_value();
}

bool ReadWhole(const QString &path, QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bytes = file.readAll();
    // An open that succeeds but a read that fails still counts as failure, so a partly read file
    // is never kept aside or used as a default.
    return file.error() == QFileDevice::NoError;
}

// An older global file about to be set aside: its secrets move to the secret
// store first, so the backup holds none that the store could take.
QByteArray WithoutSecrets(const QByteArray &bytes)
{
    pugi::xml_document document;
    // Comments are parsed so that serialising the document again keeps the user's comments in the
    // backup.
    if (!document.load_buffer(bytes.constData(), size_t(bytes.size()),
                              pugi::parse_default | pugi::parse_comments))
        return bytes;
    pugi::xml_node section = document.first_element_by_path("/settings/global");
    if (!section)
        return bytes;
    // The result is not checked: a value the store could not take stays in the section and so in
    // the backup.
    GlobalSettings::MoveSecretsToStore(section);
    return QByteArray::fromStdString(XMLManager::Serialize(document));
}

// The span a level key's stored number must lie in to be used, and the value
// kept instead (the normal level's own) when a file holds another: a rate of
// 0 or a channel count of 9 would otherwise reach the capture and the
// encoders, which divide by them. Keys a multi-quality level derives from its
// members are checked in the members only.
struct LevelKeyRange {
    const char *key;
    // Chooses which of the level's two sections holds the key.
    bool h264;    // section "h264", else "general"
    bool derived; // a multi-quality level computes it
    bool start;   // a broadcast cannot begin without it
    int64_t low, high;
    // The value written instead; it must itself lie in low..high, or the next load would log the
    // key again.
    int keep;
};

// Rows are checked in this order, and WhyLevelCannotStart reports only the first failing row of a
// level. For frames_per_second, 29970 is 29.97 pictures a second and lies inside 1000..120000.
const LevelKeyRange kLevelKeyRanges[] = {
    {"widget_width", false, true, true, 16, 7680, 640},
    {"widget_height", false, true, true, 16, 4320, 360},
    {"frames_per_second", false, true, true, 1000, 120000, 24000}, // times 1000
    {"keyFramesEvery", false, true, false, 1, 3600, 48},
    {"audio_num_channels", false, true, true, 1, 2, 2},
    {"audio_samples_per_seconds", false, false, true, 8000, 96000, 44100},
    {"audio_samples_per_seconds_default", false, false, false, 8000, 96000, 44100},
    {"audio_bits_per_sample", false, true, false, 8, 32, 16},
    {"audio_bitrate", false, true, false, 8, 512, 96},
    {"audio_bitrate_mono", false, true, false, 8, 512, 64},
    {"video_bitrate", true, true, false, 32, 100000, 700},
};

// A stored number of key outside low..high is replaced by keep in memory
// (without marking the section customised; the next save writes it) and
// logged once. A missing key is left alone: it reads as 0 by design.
// Call with StoreMutex() held.
void RefuseOutOfRange(SettingsBase &section, const char *key, int64_t low, int64_t high, int keep)
{
    // The key's raw text is read before parsing, so a missing key is told apart from one that
    // parses to 0.
    std::string text;
    if (!section.GetItemContent(text, key))
        return;
    // Each row's low is at least 0, so text that parses to 0 is refused too; for example
    // audio_num_channels "9" lies outside 1..2, is logged and becomes "2".
    const int64_t value = XmlValue(text).ToInt(0);
    if (value >= low && value <= high)
        return;
    // Long stored text is cut to 40 characters plus "..." so one bad value cannot flood the log.
    if (text.size() > 40) {
        text.resize(40);
        text.append("...");
    }
    DebugLog("HarvolySettings: %s: \"%s\" is \"%s\", out of range %d..%d; %d kept",
             QFileInfo(section.FilePath()).fileName(), key, text, low, high, keep);
    // Written without marking the section customised, so the level does not look edited by the
    // user although the next save stores the kept value.
    section.SetItemContentNoCustomize(key, XmlValue(keep).Text());
}

void RefuseOutOfRange(SettingsLevel &level, bool multiQuality)
{
    // For a multi-quality level the derived keys are skipped because LoadMultiQualityLevel
    // overwrites them from the members right after; only the two sound-rate keys are checked in
    // its own file.
    for (const LevelKeyRange &r : kLevelKeyRanges)
        if (!(multiQuality && r.derived))
            RefuseOutOfRange(r.h264 ? static_cast<SettingsBase &>(*level.h264)
                                    : static_cast<SettingsBase &>(*level.general),
                             r.key, r.low, r.high, r.keep);
}

} // namespace

// Rows are in enum order, so LEVELS_NAMES[type] is the row of type for any type from 0 to 10;
// WhyLevelCannotStart indexes it that way.
const LevelNameEntry LEVELS_NAMES[LEVELS_COUNT] = {
    {"Mobile Quality", "_mobile", false, false, SETTINGS_LEVEL_MOBILE},
    {"Normal Quality", "_normal", false, false, SETTINGS_LEVEL_NORMAL},
    {"Medium Quality", "_med", false, true, SETTINGS_LEVEL_MEDIUM},
    {"High Quality", "_high", false, true, SETTINGS_LEVEL_HIGH},
    {"HD Quality", "_hd", false, true, SETTINGS_LEVEL_HD},
    {"Medium + Mobile", "_medmob", true, false, SETTINGS_LEVEL_MEDIUM_MOBILE},
    {"High + Medium + Mobile", "_highmedmob", true, false, SETTINGS_LEVEL_HIGH_MEDIUM_MOBILE},
    {"HD + Medium + Mobile", "_hdmedmob", true, false, SETTINGS_LEVEL_HD_MEDIUM_MOBILE},
    {"HD + High + Medium + Mobile", "_hdhighmedmob", true, false, SETTINGS_LEVEL_HD_HIGH_MEDIUM_MOBILE},
    {"Optimized gaming mode", "_game", false, false, SETTINGS_LEVEL_GAME},
    {"Custom Quality", "_custom", false, false, SETTINGS_LEVEL_CUSTOM},
};

bool IsVirtualQualityLevel(int type)
{
    // A linear search by type rather than an index, so a number outside the enum simply finds no
    // row.
    for (const LevelNameEntry &row : LEVELS_NAMES)
        if (int(row.type) == type)
            return row.isMultiQuality;
    return false;
}

SettingsLevel::SettingsLevel(SettingsLevelType levelType, const QString &path)
    : type(levelType), general(std::make_shared<GeneralSettings>()), h264(std::make_shared<H264Settings>())
{
    // Both sections are initialised on the same path, so one file on disk holds both; Save relies
    // on this to write the file once.
    general->Init(path, "general");
    h264->Init(path, "h264");
}

MultiQualityLevel::MultiQualityLevel(SettingsLevelType levelType, const QString &path,
                                     const std::string &list)
    : SettingsLevel(levelType, path), listName(list)
{
}

const QString HarvolySettings::GLOBAL_XML = QStringLiteral("quillon_global.xml");
const QString HarvolySettings::LEVEL_MOBILE_XML = QStringLiteral("level_mobile.xml");
const QString HarvolySettings::LEVEL_NORMAL_XML = QStringLiteral("level_normal.xml");
const QString HarvolySettings::LEVEL_MEDIUM_XML = QStringLiteral("level_medium.xml");
const QString HarvolySettings::LEVEL_HIGH_XML = QStringLiteral("level_high.xml");
const QString HarvolySettings::LEVEL_HD_XML = QStringLiteral("level_hd.xml");
const QString HarvolySettings::LEVEL_GAME_XML = QStringLiteral("level_game.xml");
const QString HarvolySettings::LEVEL_CUSTOM_XML = QStringLiteral("level_custom.xml");
const QString HarvolySettings::LEVEL_HIGH_MOB_XML = QStringLiteral("level_high_mob.xml");
const QString HarvolySettings::LEVEL_HIGH_MED_MOB_XML = QStringLiteral("level_high_med_mob.xml");
const QString HarvolySettings::LEVEL_HD_MED_MOB_XML = QStringLiteral("level_hd_med_mob.xml");
const QString HarvolySettings::LEVEL_HD_HIGH_MED_MOB_XML = QStringLiteral("level_hd_high_med_mob.xml");

HarvolySettings::HarvolySettings(const QString &folder) : m_folder(folder)
{
    // The slash is added so the file names can be appended directly; an empty folder stays empty
    // and the names stay relative.
    if (!m_folder.isEmpty() && !m_folder.endsWith(QLatin1Char('/')))
        m_folder += QLatin1Char('/');
    // The sections are created here and never replaced, so handles returned to callers stay valid
    // across ReLoad.
    m_global = std::make_shared<GlobalSettings>();
    m_global->Init(m_folder + GLOBAL_XML, "global");
    // m_levels does not follow the enum order (custom is added last); lookups go through FindLevel
    // by type, never by index.
    m_levels.emplace_back(SETTINGS_LEVEL_MOBILE, m_folder + LEVEL_MOBILE_XML);
    m_levels.emplace_back(SETTINGS_LEVEL_NORMAL, m_folder + LEVEL_NORMAL_XML);
    m_levels.emplace_back(SETTINGS_LEVEL_MEDIUM, m_folder + LEVEL_MEDIUM_XML);
    m_levels.emplace_back(SETTINGS_LEVEL_HIGH, m_folder + LEVEL_HIGH_XML);
    m_levels.emplace_back(SETTINGS_LEVEL_HD, m_folder + LEVEL_HD_XML);
    m_levels.emplace_back(SETTINGS_LEVEL_GAME, m_folder + LEVEL_GAME_XML);
    m_multiLevels.emplace_back(SETTINGS_LEVEL_MEDIUM_MOBILE, m_folder + LEVEL_HIGH_MOB_XML, "medium_mobile");
    m_multiLevels.emplace_back(SETTINGS_LEVEL_HIGH_MEDIUM_MOBILE, m_folder + LEVEL_HIGH_MED_MOB_XML, "high_med_mobile");
    m_multiLevels.emplace_back(SETTINGS_LEVEL_HD_MEDIUM_MOBILE, m_folder + LEVEL_HD_MED_MOB_XML, "hd_med_mobile");
    m_multiLevels.emplace_back(SETTINGS_LEVEL_HD_HIGH_MEDIUM_MOBILE, m_folder + LEVEL_HD_HIGH_MED_MOB_XML, "hd_high_med_mobile");
    m_levels.emplace_back(SETTINGS_LEVEL_CUSTOM, m_folder + LEVEL_CUSTOM_XML);
}

HarvolySettings::~HarvolySettings() = default;

void HarvolySettings::Load()
{
    Lock lock(StoreMutex());
    // Global first, single levels next: LoadMultiQualityLevels at the end reads member names from
    // the global section and values from the already checked single levels.
    m_global->Load();
    for (SettingsLevel &level : m_levels) {
        level.general->Load();
        level.h264->Load();
    }
    RefuseValuesOutOfRange();
    LoadMultiQualityLevels();
}

void HarvolySettings::ReLoad()
{
    Lock lock(StoreMutex());
    m_global->ReLoad();
    for (SettingsLevel &level : m_levels) {
        level.general->ReLoad();
        level.h264->ReLoad();
    }
    RefuseValuesOutOfRange();
    LoadMultiQualityLevels();
}

void HarvolySettings::RefuseValuesOutOfRange()
{
    Lock lock(StoreMutex());
    // A stored level number outside 0..10 is replaced by the default of the key.
    RefuseOutOfRange(*m_global, gkey::settings_level.name, 0, LEVELS_COUNT - 1, gkey::settings_level.def);
    for (SettingsLevel &level : m_levels)
        RefuseOutOfRange(level, false);
}

std::string HarvolySettings::WhyLevelCannotStart(SettingsLevelType type)
{
    Lock lock(StoreMutex());
    // Checked before any lookup because LEVELS_NAMES is indexed by type below.
    if (type < 0 || type >= LEVELS_COUNT)
        return "there is no quality level " + std::to_string(int(type));
    std::vector<SettingsLevelType> levels{type};
    if (IsMultiQualityLevel(type)) {
        // A multi-quality level is judged by its members, not by its own file.
        levels = FindMultiLevel(type)->profiles;
        if (levels.empty())
            return std::string("the quality \"") + LEVELS_NAMES[type].name + "\" lists no member level";
    }
    for (SettingsLevelType level : levels) {
        for (const LevelKeyRange &r : kLevelKeyRanges) {
            if (!r.start)
                continue;
            SettingsBase &section = r.h264 ? static_cast<SettingsBase &>(*GetH264Level(level))
                                           : static_cast<SettingsBase &>(*GetGeneralLevel(level));
            std::string text;
            // Unlike RefuseOutOfRange, a missing key counts as 0 here and so fails: a level
            // without widget_width gives "\"widget_width\" of level_x.xml is 0, not 16 to 7680".
            const int64_t value = section.GetItemContent(text, r.key) ? XmlValue(text).ToInt(0) : 0;
            if (value < r.low || value > r.high)
                return "\"" + std::string(r.key) + "\" of " +
                       QFileInfo(section.FilePath()).fileName().toStdString() + " is " + std::to_string(value) +
                       ", not " + std::to_string(r.low) + " to " + std::to_string(r.high);
        }
    }
    return {};
}

bool HarvolySettings::Save()
{
    Lock lock(StoreMutex());
    // The global section comes first, then both sections of each single and each multi level.
    std::vector<SettingsBase *> sections{m_global.get()};
    for (SettingsLevel &level : m_levels)
        sections.insert(sections.end(), {level.general.get(), level.h264.get()});
    for (MultiQualityLevel &level : m_multiLevels)
        sections.insert(sections.end(), {level.general.get(), level.h264.get()});
    // Sections of one file share one document: write each file once.
    std::map<QString, bool> written;
    bool ok = true;
    for (SettingsBase *section : sections) {
        auto found = written.find(section->FilePath());
        // The first section met for a path saves the whole shared document; later sections of the
        // same file reuse that result.
        if (found == written.end())
            found = written.emplace(section->FilePath(), SettingsBase::m_xmlmanager.Save(section->FilePath())).first;
        // Only sections whose file was written are marked saved; the others stay customised so a
        // later save tries again.
        if (found->second)
            section->MarkSaved();
        // One failed file makes the whole result false, yet the loop still goes on to write the
        // others.
        ok = ok && found->second;
    }
    return ok;
}

bool HarvolySettings::CheckXmlVersions(const std::string &version)
{
    Lock lock(StoreMutex());
    if (m_global->GetXmlVersion() != version)
        return false;
    // Only the general section is compared, since it shares its file and its version with the h264
    // section.
    for (SettingsLevel &level : m_levels)
        if (level.general->GetXmlVersion() != version)
            return false;
    return true;
}

SettingsHandler<GlobalSettings> HarvolySettings::GetGlobal()
{
    return m_global;
}

SettingsLevelType HarvolySettings::GetCurrentSettingsLevel()
{
    Lock lock(StoreMutex());
    return currentLevel;
}

void HarvolySettings::SetCurrentSettingsLevel(SettingsLevelType type)
{
    Lock lock(StoreMutex());
    currentLevel = type;
    // Writes through SetItemValue, unlike the run override below, so the choice reaches the file
    // on the next save.
    m_global->SetItemValue("settings_level", XmlValue(int(type)));
}

void HarvolySettings::SetCurrentSettingsLevelForRun(SettingsLevelType type)
{
    Lock lock(StoreMutex());
    currentLevel = type;
    // The override changes only what "settings_level" reads during this run; the stored value
    // stays as it was.
    m_global->SetRunOverride(gkey::settings_level.name, XmlValue(int(type)).Text());
}

void HarvolySettings::EndRunSettingsLevel()
{
    Lock lock(StoreMutex());
    m_global->ClearRunOverride(gkey::settings_level.name);
    // After the override is cleared this read gives the stored value; a stored 12, for example, is
    // outside 0..10 and falls back to the normal level.
    const int stored = m_global->Get(gkey::settings_level);
    currentLevel = stored >= 0 && stored < LEVELS_COUNT ? SettingsLevelType(stored) : SETTINGS_LEVEL_NORMAL;
}

bool HarvolySettings::IsMultiQualityLevel(SettingsLevelType type)
{
    return IsVirtualQualityLevel(type);
}

std::vector<SettingsLevel>::iterator HarvolySettings::FindLevel(SettingsLevelType type)
{
    for (auto it = m_levels.begin(); it != m_levels.end(); ++it)
        if (it->type == type)
            return it;
    return m_levels.end();
}

std::vector<MultiQualityLevel>::iterator HarvolySettings::FindMultiLevel(SettingsLevelType type)
{
    for (auto it = m_multiLevels.begin(); it != m_multiLevels.end(); ++it)
        if (it->type == type)
            return it;
    return m_multiLevels.end();
}

SettingsHandler<GeneralSettings> HarvolySettings::GetGeneralLevel(SettingsLevelType type)
{
    // FindMultiLevel is not compared with end here; the constructor adds a multi level for each of
    // the four multi-quality types, so the search finds one.
    if (IsMultiQualityLevel(type))
        return FindMultiLevel(type)->general;
    auto it = FindLevel(type);
    if (it == m_levels.end()) {
        DebugLog("HarvolySettings: no quality level %d; using the normal level", int(type));
        // A type with no level, for example 42, is answered with the normal level, which the
        // constructor always adds.
        it = FindLevel(SETTINGS_LEVEL_NORMAL);
    }
    return it->general;
}

SettingsHandler<H264Settings> HarvolySettings::GetH264Level(SettingsLevelType type)
{
    if (IsMultiQualityLevel(type))
        return FindMultiLevel(type)->h264;
    auto it = FindLevel(type);
    if (it == m_levels.end()) {
        DebugLog("HarvolySettings: no quality level %d; using the normal level", int(type));
        it = FindLevel(SETTINGS_LEVEL_NORMAL);
    }
    return it->h264;
}

SettingsHandler<GeneralSettings> HarvolySettings::GetGeneralLevel()
{
    // The current level is read under the lock, then the lookup runs.
    return GetGeneralLevel(GetCurrentSettingsLevel());
}

SettingsHandler<H264Settings> HarvolySettings::GetH264Level()
{
    return GetH264Level(GetCurrentSettingsLevel());
}

std::vector<SettingsLevelType> HarvolySettings::GetMultiQualityProfiles(SettingsLevelType type)
{
    Lock lock(StoreMutex());
    if (!IsMultiQualityLevel(type))
        return {};
    return FindMultiLevel(type)->profiles;
}

SettingsLevelType HarvolySettings::GetHighestProfileForMultiQualityLevel(SettingsLevelType type)
{
    // Starts at mobile, the lowest number, so a level without members, or a type that is not
    // multi-quality, answers mobile.
    SettingsLevelType highest = SETTINGS_LEVEL_MOBILE;
    for (SettingsLevelType member : GetMultiQualityProfiles(type))
        if (member > highest)
            highest = member;
    return highest;
}

std::vector<SettingsLevelType> HarvolySettings::GetAllMultiQualityProfiles()
{
    Lock lock(StoreMutex());
    std::vector<SettingsLevelType> all;
    for (const MultiQualityLevel &level : m_multiLevels)
        for (SettingsLevelType member : level.profiles)
            if (std::find(all.begin(), all.end(), member) == all.end())
                all.push_back(member);
    return all;
}

bool HarvolySettings::IsCurrentLevelCustomizied()
{
    Lock lock(StoreMutex());
    // GetGeneralLevel() takes StoreMutex() again; the mutex is recursive, so this nesting is
    // allowed.
    return GetGeneralLevel()->IsCustomized() || GetH264Level()->IsCustomized();
}

void HarvolySettings::ReLoadCurrentLevel()
{
    Lock lock(StoreMutex());
    // A multi-quality level is skipped because its values come from its members and are rebuilt
    // only by LoadMultiQualityLevel.
    if (IsMultiQualityLevel(currentLevel))
        return;
    GetGeneralLevel()->ReLoad();
    GetH264Level()->ReLoad();
    const auto level = FindLevel(currentLevel);
    // The reloaded sections are range-checked again, as after a full Load.
    if (level != m_levels.end())
        RefuseOutOfRange(*level, false);
}

void HarvolySettings::CopyCurrentLevelToCustom()
{
    Lock lock(StoreMutex());
    // Copying custom onto itself is skipped, as is a multi level, whose sections hold derived
    // values.
    if (currentLevel == SETTINGS_LEVEL_CUSTOM || IsMultiQualityLevel(currentLevel))
        return;
    GetGeneralLevel(SETTINGS_LEVEL_CUSTOM)->Copy(*GetGeneralLevel());
    GetH264Level(SETTINGS_LEVEL_CUSTOM)->Copy(*GetH264Level());
}

void HarvolySettings::LoadMultiQualityLevels()
{
    Lock lock(StoreMutex());
    for (MultiQualityLevel &level : m_multiLevels)
        LoadMultiQualityLevel(level);
}

void HarvolySettings::LoadMultiQualityLevel(MultiQualityLevel &level)
{
    Lock lock(StoreMutex());
    std::vector<std::string> names;
    // Member names come from the global section, so the global file must be loaded before this
    // runs.
    m_global->GetMultiQualityList(level.listName, names);
    level.profiles.clear();
    for (const std::string &name : names) {
        for (const LevelNameEntry &row : LEVELS_NAMES) {
            // The first case-insensitive match of a display name wins; a name no row has is
            // dropped, and a name listed twice is added twice.
            if (SameNameIgnoringAsciiCase(name, row.name)) {
                level.profiles.push_back(row.type);
                break;
            }
        }
    }

    GeneralSettings &general = *level.general;
    H264Settings &h264 = *level.h264;
    // The level's own file is loaded each time before the derived keys are overwritten, so values
    // written earlier are not kept over a reload.
    general.Load();
    h264.Load();
    RefuseOutOfRange(level, true);

    const auto first = level.profiles.begin();
    const auto last = level.profiles.end();
    HarvolySettings &self = *this;
    // Each derived key is the largest value among the members, starting from 0 (false for flags);
    // a level without members thus gets 0 everywhere. Members are read through GetGeneralLevel, so
    // they must already be loaded and range-checked.
    general.Frames_per_second(GeneralSettingMax<double>(self, &GeneralSettings::Frames_per_second, first, last, 0.0));
    // aspect_ratio is written without marking the section customised, unlike the keys set around
    // it.
    general.SetItemContentNoCustomize(
        "aspect_ratio", XmlValue(GeneralSettingMax<int>(self, &GeneralSettings::Aspect_ratio, first, last, 0)).Text());
    general.KeyFramesEvery(GeneralSettingMax<int>(self, &GeneralSettings::KeyFramesEvery, first, last, 0));
    general.SetItemValue("audio_bits_per_sample",
                         XmlValue(GeneralSettingMax<int>(self, &GeneralSettings::Audio_bits_per_sample, first, last, 0)));
    general.Audio_num_channels(GeneralSettingMax<int>(self, &GeneralSettings::Audio_num_channels, first, last, 0));
    const int audioBitrate = GeneralSettingMax<int>(self, &GeneralSettings::Audio_bitrate, first, last, 0);
    // The derived channel count decides the key: members with 2 and 1 channels give 2, so the
    // largest member bitrate goes to "audio_bitrate"; only members all mono write
    // "audio_bitrate_mono".
    general.SetItemValue(general.Audio_num_channels() == 1 ? "audio_bitrate_mono" : "audio_bitrate",
                         XmlValue(audioBitrate));
    general.Widget_width(GeneralSettingMax<int>(self, &GeneralSettings::Widget_width, first, last, 0));
    general.Widget_height(GeneralSettingMax<int>(self, &GeneralSettings::Widget_height, first, last, 0));
    general.SetItemValue("quality_or_cpu",
                         XmlValue(GeneralSettingMax<int>(self, &GeneralSettings::QualityOrCPU, first, last, 0)));
    general.SetItemValue("rtmp_video_codec",
                         XmlValue(GeneralSettingMax<int>(self, &GeneralSettings::RtmpVideoCodec, first, last, 0)));
    // Set to true on each load, whatever the members hold.
    general.iPhoneStream(true);
    h264.Video_bitrate(H264SettingMax<int>(self, &H264Settings::Video_bitrate, first, last, 0));
    // For bool, true is larger than false, so the flag is on when any member has it on.
    h264.VBR(H264SettingMax<bool>(self, &H264Settings::VBR, first, last, false));
    h264.HighProfile(H264SettingMax<bool>(self, &H264Settings::HighProfile, first, last, false));
}

const QStringList &HarvolySettings::RequiredFiles()
{
    // Built once on first call; function-local static initialisation is thread-safe in C++11. The
    // multi-quality level files are not in the list, so a missing one is never restored.
    static const QStringList files = {
        GLOBAL_XML,
        LEVEL_MOBILE_XML,
        LEVEL_NORMAL_XML,
        LEVEL_MEDIUM_XML,
        LEVEL_HIGH_XML,
        LEVEL_HD_XML,
        LEVEL_GAME_XML,
        LEVEL_CUSTOM_XML,
        QStringLiteral("v4enc_global.cfg"),
        QStringLiteral("v4enc_custom.cfg"),
        QStringLiteral("v4enc_custom_spiking.cfg"),
        QStringLiteral("v4enc_game.cfg"),
        QStringLiteral("v4enc_game_spiking.cfg"),
        QStringLiteral("v4enc_hd.cfg"),
        QStringLiteral("v4enc_hd_spiking.cfg"),
        QStringLiteral("v4enc_high.cfg"),
        QStringLiteral("v4enc_high_spiking.cfg"),
        QStringLiteral("v4enc_med.cfg"),
        QStringLiteral("v4enc_med_spiking.cfg"),
        QStringLiteral("v4enc_mobile.cfg"),
        QStringLiteral("v4enc_mobile_spiking.cfg"),
        QStringLiteral("v4enc_normal.cfg"),
        QStringLiteral("v4enc_normal_spiking.cfg"),
    };
    return files;
}

bool HarvolySettings::RestoreFromDefaults(const QString &defaultsFolder, const std::string &version)
{
    QString source = defaultsFolder;
    if (!source.endsWith(QLatin1Char('/')))
        source += QLatin1Char('/');
    // Without the folder no file could be written, so the whole restore stops here.
    if (!QDir().mkpath(m_folder)) {
        DebugLog("HarvolySettings: cannot create the settings folder %s", m_folder);
        return false;
    }
    bool ok = true;
    for (const QString &name : RequiredFiles()) {
        const QString target = m_folder + name;
        const bool exists = QFileInfo::exists(target);
        // Only .xml files carry a version; an existing .cfg preset is always kept as it is.
        const bool versioned = name.endsWith(QLatin1String(".xml"));
        std::string found;
        if (exists && versioned) {
            found = VersionOnDisk(target);
            if (found == version)
                continue;
        } else if (exists) {
            continue;
        }
        // A missing shipped default leaves the target untouched and makes the result false, but
        // the other files are still handled.
        if (!QFileInfo::exists(source + name)) {
            DebugLog("HarvolySettings: no shipped default for %s in %s", name, source);
            ok = false;
            continue;
        }
        QString kept;
        if (exists) {
            QByteArray bytes;
            // An existing file that cannot be read whole is not replaced, since its backup would
            // be incomplete.
            if (!ReadWhole(target, bytes)) {
                DebugLog("HarvolySettings: cannot read %s to keep it aside; not replaced", target);
                ok = false;
                continue;
            }
            // Secrets leave the global file before its backup is written, so the backup holds none
            // that the store took.
            if (name == GLOBAL_XML)
                bytes = WithoutSecrets(bytes);
            kept = XMLManager::KeepAside(target, bytes);
            // An empty name means no backup was made; the file is then left in place rather than
            // lost.
            if (kept.isEmpty()) {
                DebugLog("HarvolySettings: cannot keep %s aside; not replaced", target);
                ok = false;
                continue;
            }
        }
        QByteArray shipped;
        QString error;
        if (!ReadWhole(source + name, shipped) ||
            !WriteFileReplacing(target, shipped, 0644, &error)) {
            DebugLog("HarvolySettings: cannot restore %s from %s: %s", target, source + name, error);
            ok = false;
            continue;
        }
        // found is empty both when a file had no version and when it could not be parsed.
        if (exists)
            DebugLog("HarvolySettings: %s had version \"%s\"; restored the shipped defaults, old file kept as %s",
                     name, found, kept);
        else
            DebugLog("HarvolySettings: %s was missing; restored the shipped defaults", name);
    }
    return ok;
}

} // namespace settings
