/*
 * Reads and writes the program's global settings through an item store
 * (GetItemContent/SetItemContent and GetItemValue/SetItemValue), using the recursive StoreMutex()
 * where several steps must see one state. Typed Get and Set overloads turn the keys described by
 * gkey::KeyTable() into the text the store holds. String values take one of several stored forms:
 * plain UTF-8, a scrambled form built by Base64Encrypt over UTF-16 units, UTF-8 Base64, or the
 * external SecretStore, and older scrambled values are moved out of the file and blanked. The
 * password is held in m_password and its file entry is blanked. Shortcut records are stored as
 * four space-separated numbers, and shorter older forms are rewritten when read.
 */
#include "settings/GlobalSettings.h"

#include "Control/DebugLog.h"
#include "settings/ScrambledValue.h"
#include "settings/SecretStore.h"

#include <QByteArray>

#include <climits>
#include <cstring>

namespace settings {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

std::string Utf8(const QString &text)
{
    return text.toUtf8().toStdString();
}

QString FromUtf8(const std::string &text)
{
    // The size is passed explicitly, so the whole string is decoded, including any zero bytes,
    // rather than stopping at the first one.
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The scrambled form takes one 16-bit unit per wide character. Passing the
// UTF-16 units keeps characters above U+FFFF as surrogate pairs instead of
// cutting them to their low 16 bits, and reads old values unchanged.
std::wstring Units(const QString &text)
{
    std::wstring units;
    units.reserve(size_t(text.size()));
    for (QChar c : text)
        units += wchar_t(c.unicode());
    return units;
}

QString FromUnits(const std::wstring &units)
{
    QString text;
    text.reserve(qsizetype(units.size()));
    // Each wide character is cut to 16 bits, which undoes Units: U+1F600, stored as the pair
    // 0xD83D 0xDE00, comes back as the same pair and therefore the same character.
    for (wchar_t c : units)
        text += QChar(char16_t(c));
    return text;
}

// Inverse of the scrambled write path: Base64Decrypt yields the 16-bit units, which are rebuilt
// into a QString.
QString Unscramble(const std::string &stored)
{
    std::wstring units;
    Base64Decrypt(stored, units);
    return FromUnits(units);
}

// The stored shortcut positions, in the order they are read and written.
struct StoredShortcut {
    int index;
    const char *key;
};
// Ten positions are listed; any index below SH_COUNT that is not listed here is never read or
// written by Shortcuts().
const StoredShortcut kStoredShortcuts[] = {
    {SH_RECORD, "SH_RECORD"},
    {SH_STOP, "SH_STOP"},
    {SH_ZOOMIN, "SH_ZOOMIN"},
    {SH_ZOOMOUT, "SH_ZOOMOUT"},
    {SH_DESKTOP, "SH_DESKTOP"},
    {SH_DESKTOP_WEB, "SH_DESKTOP_WEB"},
    {SH_DESKTOP_WEB_3D, "SH_DESKTOP_WEB_3D"},
    {SH_WEBCAM_ONLY, "SH_WEBCAM_ONLY"},
    {SH_MINIMIZE, "SH_MINIMIZE"},
    {SH_GREENBRACKETS, "SH_GREENBRACKETS"},
};

// Renders a key's default in the same text form that the matching Set overload stores: bool, int,
// unsigned and double use the XmlValue formatters, and other types such as const char * are
// wrapped directly. The true field marks that a default exists.
template <class T>
gkey::KeyInfo Info(const gkey::DefaultedKey<T> &key, gkey::Kind kind)
{
    XmlValue text;
    if constexpr (std::is_same_v<T, bool>)
        text.FromBool(key.def);
    else if constexpr (std::is_same_v<T, int>)
        text.FromInt(key.def);
    else if constexpr (std::is_same_v<T, unsigned int>)
        text.FromUInt(key.def);
    else if constexpr (std::is_same_v<T, double>)
        text.FromFloat(key.def);
    else
        text = XmlValue(key.def);
    return {key.name, kind, true, text.Text()};
}

// Used for keys without a default, such as PlainKey; partial ordering prefers the DefaultedKey
// template above whenever both match.
template <class Key>
gkey::KeyInfo Info(const Key &key, gkey::Kind kind)
{
    return {key.name, kind, false, {}};
}

} // namespace

namespace gkey {

const std::vector<KeyInfo> &KeyTable()
{
// Each (kind, key, def) entry of QUILLON_GLOBAL_KEYS becomes one Info call, and def is unused
// because Info reads the default from the key itself. The static table is built once, on first
// call.
#define QUILLON_GKEY_INFO(kind, key, def) Info(gkey::key, Kind::kind),
    static const std::vector<KeyInfo> table = {QUILLON_GLOBAL_KEYS(QUILLON_GKEY_INFO)};
#undef QUILLON_GKEY_INFO
    return table;
}

} // namespace gkey

// Both addresses are stored Base64-encoded; RtmpServerLocal decodes the one it selects.
const std::string GlobalSettings::rtmp_server_local_2 = "cnRtcDovLzEyNy4wLjAuMToxOTM1L3F1aWxsb25fdGVzdA==";
const std::string GlobalSettings::rtmp_server_local_25 = "cnRtcDovLzEyNy4wLjAuMToxOTM1L3F1aWxsb25fdGVzdDI1";

GlobalSettings::~GlobalSettings() = default;

QString GlobalSettings::Get(const gkey::DefaultedKey<const char *> &key)
{
    // The lock makes the look-up and the write of the default one step, so two threads can't both
    // find the item missing.
    Lock lock(StoreMutex());
    std::string text;
    if (GetItemContent(text, key.name))
        return FromUtf8(text);
    // A missing item gets its default written into the store, so later reads take the first
    // branch.
    SetItemContent(key.name, key.def);
    return QString::fromUtf8(key.def);
}

bool GlobalSettings::Get(const gkey::PlainKey<bool> &key)
{
    // A missing or unparsable item reads as false, the fallback passed to ToBool; the int overload
    // below falls back to 0 in the same way.
    return GetItemValue(key.name).ToBool(false);
}

int GlobalSettings::Get(const gkey::PlainKey<int> &key)
{
    return int(GetItemValue(key.name).ToInt(0));
}

QString GlobalSettings::Get(const gkey::PlainKey<gkey::PlainText> &key)
{
    return FromUtf8(GetItemContent(key.name));
}

void GlobalSettings::Set(const gkey::DefaultedKey<bool> &key, bool value)
{
    SetItemValue(key.name, XmlValue(value));
}

void GlobalSettings::Set(const gkey::DefaultedKey<int> &key, int value)
{
    SetItemValue(key.name, XmlValue(value));
}

void GlobalSettings::Set(const gkey::DefaultedKey<unsigned int> &key, unsigned int value)
{
    SetItemValue(key.name, XmlValue(value));
}

void GlobalSettings::Set(const gkey::DefaultedKey<double> &key, double value)
{
    // Goes through FromFloat, matching how Info renders a double default, so stored values and
    // defaults share one text format.
    XmlValue text;
    text.FromFloat(value);
    SetItemValue(key.name, text);
}

void GlobalSettings::Set(const gkey::DefaultedKey<const char *> &key, const QString &value)
{
    SetItemContent(key.name, Utf8(value));
}

QString GlobalSettings::LanguageId() { return Get(gkey::language_id); }
QString GlobalSettings::OAuthServer() { return Get(gkey::OAuthServer); }
QString GlobalSettings::CurrentCaptureDeviceId() { return Get(gkey::capture_device); }
QString GlobalSettings::ImageDebugFolder() { return Get(gkey::image_debug_folder); }
QString GlobalSettings::OnlyUsePoint() { return Get(gkey::only_use_point); }
QString GlobalSettings::TsUrlString() { return Get(gkey::TsUrlString); }

QString GlobalSettings::ReadScrambled(const char *key)
{
    const std::string stored = GetItemContent(key);
    // An empty item is returned as an empty string without being decoded.
    if (stored.empty())
        return {};
    return Unscramble(stored);
}

void GlobalSettings::WriteScrambled(const char *key, const QString &text)
{
    std::string stored;
    Base64Encrypt(Units(text), stored);
    SetItemContent(key, stored);
}

QString GlobalSettings::ReadUtf8Base64(const char *key)
{
    const std::string stored = GetItemContent(key);
    // There is no empty check here: an empty item decodes to an empty byte array and so to an
    // empty string.
    return QString::fromUtf8(QByteArray::fromBase64(QByteArray::fromStdString(stored)));
}

void GlobalSettings::WriteUtf8Base64(const char *key, const QString &text)
{
    SetItemContent(key, text.toUtf8().toBase64().toStdString());
}

// Secrets are read and written outside StoreMutex(): a keyring may take
// seconds and runs an event loop that can execute posted commands, which
// take the store's lock themselves. The file's old value is blanked only
// after the secret store has the value durably.
QString GlobalSettings::ReadSecret(const char *key)
{
    const QString name = QString::fromLatin1(key);
    QString value;
    // The secret store wins; the settings file is consulted only when the store has no value under
    // this name.
    if (SecretStore::Instance().Read(name, value))
        return value;
    // A value from an older settings file: move it to the secret store and
    // blank it in the file (written by the next save).
    const std::string stored = GetItemContent(key);
    if (stored.empty())
        return {};
    value = Unscramble(stored);
    // If the store refuses the value, it is still returned and the file is left as it is, so the
    // move is tried again on the next read.
    if (!SecretStore::Instance().Write(name, value)) {
        DebugLog("GlobalSettings: %s stays in the settings file until the secret store can take it", key);
        return value;
    }
    // The lock is taken only after the store write. The comparison below ensures that a value
    // written into the file in the meantime is not blanked.
    Lock lock(StoreMutex());
    if (GetItemContent(key) == stored) {
        SetItemContent(key, "");
        DebugLog("GlobalSettings: moved %s from the settings file to the secret store", key);
    }
    return value;
}

void GlobalSettings::WriteSecret(const char *key, const QString &text)
{
    const bool stored = SecretStore::Instance().Write(QString::fromLatin1(key), text);
    // An empty text still blanks the file entry even when the store refuses it, so clearing a
    // value always removes the copy on disk.
    if (!stored && !text.isEmpty()) {
        // The old value stays where it was rather than being lost everywhere.
        DebugLog("GlobalSettings: %s kept for this run only", key);
        return;
    }
    SetItemContent(key, "");
}

// Works directly on a settings XML section rather than on the item store. It returns false if any
// secret could not be moved, and that element keeps its text.
bool GlobalSettings::MoveSecretsToStore(pugi::xml_node section)
{
    bool all = true;
    for (const gkey::KeyInfo &info : gkey::KeyTable()) {
        if (info.kind != gkey::Kind::Secret)
            continue;
        const char *key = info.name;
        pugi::xml_node element = section.child(key);
        const std::string stored = element.child_value();
        if (stored.empty())
            continue;
        // The password is never kept on disk; the others go to the store
        // unless it already holds a value of its own.
        if (std::strcmp(key, gkey::password.name) != 0) {
            const QString name = QString::fromLatin1(key);
            QString current;
            // Short-circuit: Write runs only when Read finds nothing, so a value already in the
            // store is kept and the file's copy is simply discarded.
            if (!SecretStore::Instance().Read(name, current) &&
                !SecretStore::Instance().Write(name, Unscramble(stored))) {
                DebugLog("GlobalSettings: %s could not be moved to the secret store", key);
                all = false;
                continue;
            }
        }
        // Reached for the password and for every key whose value is now in the store.
        element.text().set("");
    }
    return all;
}

QString GlobalSettings::User_name() { return ReadScrambled(gkey::user_name.name); }
void GlobalSettings::User_name(const QString &text) { WriteScrambled(gkey::user_name.name, text); }
QString GlobalSettings::Argument_Live() { return ReadScrambled(gkey::argument_live.name); }
void GlobalSettings::Argument_Live(const QString &text) { WriteScrambled(gkey::argument_live.name, text); }
QString GlobalSettings::Argument_Event() { return ReadScrambled(gkey::argument_event.name); }
void GlobalSettings::Argument_Event(const QString &text) { WriteScrambled(gkey::argument_event.name, text); }

void GlobalSettings::Argument_EventForRun(const QString &text)
{
    // Uses the same scrambled encoding as Argument_Event but hands the result to SetRunOverride
    // instead of SetItemContent.
    std::string stored;
    Base64Encrypt(Units(text), stored);
    SetRunOverride(gkey::argument_event.name, stored);
}

QString GlobalSettings::Password()
{
    // The lock also guards m_password.
    Lock lock(StoreMutex());
    // An empty cache means "not set", so each call falls through to the file until a value is
    // found there.
    if (!m_password.isEmpty())
        return m_password;
    // An older file may still hold it scrambled: keep it for this run and
    // drop it from the file.
    const std::string stored = GetItemContent(gkey::password.name);
    if (stored.empty())
        return {};
    m_password = Unscramble(stored);
    SetItemContent(gkey::password.name, "");
    return m_password;
}

// Blanking the file entry means a cleared password can't be brought back from an older scrambled
// value.
void GlobalSettings::Password(const QString &text)
{
    Lock lock(StoreMutex());
    m_password = text;
    SetItemContent(gkey::password.name, "");
}

QString GlobalSettings::RefreshToken() { return ReadSecret(gkey::RefreshToken.name); }
void GlobalSettings::RefreshToken(const QString &text) { WriteSecret(gkey::RefreshToken.name, text); }
QString GlobalSettings::StaticPrimaryPoint() { return ReadSecret(gkey::StaticPrimaryPoint.name); }
void GlobalSettings::StaticPrimaryPoint(const QString &text) { WriteSecret(gkey::StaticPrimaryPoint.name, text); }
QString GlobalSettings::StaticBackupPoint() { return ReadSecret(gkey::StaticBackupPoint.name); }
void GlobalSettings::StaticBackupPoint(const QString &text) { WriteSecret(gkey::StaticBackupPoint.name, text); }

QString GlobalSettings::RtmpHarvolyChannel() { return ReadUtf8Base64(gkey::rtmp_harvoly_channel.name); }
void GlobalSettings::RtmpHarvolyChannel(const QString &text) { WriteUtf8Base64(gkey::rtmp_harvoly_channel.name, text); }
QString GlobalSettings::VideoSaveFolder() { return ReadUtf8Base64(gkey::video_save_folder.name); }
void GlobalSettings::VideoSaveFolder(const QString &text) { WriteUtf8Base64(gkey::video_save_folder.name, text); }
QString GlobalSettings::EffectBackGroundImagePath() { return ReadUtf8Base64(gkey::effect_background_image_path.name); }
void GlobalSettings::EffectBackGroundImagePath(const QString &text) { WriteUtf8Base64(gkey::effect_background_image_path.name, text); }

double GlobalSettings::Audio_volume()
{
    // Stored as an integer scaled by 100000: 75000 reads back as 0.75.
    return double(GetItemValue(gkey::AudioVolume.name).ToFloat(0)) / 100000.0;
}

void GlobalSettings::Audio_volume(double v)
{
    // Adding 0.5 before truncating rounds to the nearest unit: 0.75 gives 75000.5 and is stored as
    // "75000".
    const long long n = static_cast<long long>(v * 100000.0 + 0.5);
    SetItemContent(gkey::AudioVolume.name, std::to_string(n));
}

void GlobalSettings::RestartStream(bool b)
{
    Set(gkey::restart_stream, b);
}

void GlobalSettings::RestartStreamInterval(int n)
{
    Set(gkey::restart_stream_interval, n);
}

std::string GlobalSettings::RtmpServerLocal()
{
    const bool test25 = Get(gkey::publish_to_test_server);
    const std::string &stored = test25 ? rtmp_server_local_25 : rtmp_server_local_2;
    // The buffer is sized from GetDataLength and then shrunk to the length Decode reports.
    std::string decoded(size_t(Base64::GetDataLength(int(stored.size()))), '\0');
    const int length = Base64::Decode(stored, reinterpret_cast<unsigned char *>(decoded.data()));
    decoded.resize(size_t(length));
    return decoded;
}

std::string GlobalSettings::CaptureDeviceSettings(const std::string &deviceId)
{
    // Per-device text lives in the cam_settings list, in the cam entry whose id matches deviceId.
    return GetValue("cam_settings", "cam", "id", deviceId, "config");
}

void GlobalSettings::CaptureDeviceSettings(const std::string &deviceId, const std::string &text)
{
    SetValue("cam_settings", "cam", "id", deviceId, "config", text);
}

void GlobalSettings::GetSDIChannels(const std::string &deviceId, int &left, int &right)
{
    // Held across both reads so left and right come from one state; the mutex is recursive, so
    // calls made inside may take it again.
    Lock lock(StoreMutex());
    left = int(XmlValue(GetValue("cam_settings", "cam", "id", deviceId, "sdi_audio_left")).ToInt(0));
    right = int(XmlValue(GetValue("cam_settings", "cam", "id", deviceId, "sdi_audio_right")).ToInt(0));
}

void GlobalSettings::SetSDIChannels(const std::string &deviceId, int left, int right)
{
    Lock lock(StoreMutex());
    SetValue("cam_settings", "cam", "id", deviceId, "sdi_audio_left", std::to_string(left));
    SetValue("cam_settings", "cam", "id", deviceId, "sdi_audio_right", std::to_string(right));
}

void GlobalSettings::GetCameraCrashList(std::vector<std::string> &ids, std::vector<std::string> &names)
{
    // Both lists are read under one lock so neither can change between the two reads; the setter
    // below writes them the same way.
    Lock lock(StoreMutex());
    ids = GetValuesList("camera_crash_id", "id");
    names = GetValuesList("camera_crash_name", "name");
}

void GlobalSettings::SetCameraCrashList(const std::vector<std::string> &ids,
                                        const std::vector<std::string> &names)
{
    Lock lock(StoreMutex());
    SetValuesList("camera_crash_id", "id", ids);
    SetValuesList("camera_crash_name", "name", names);
}

void GlobalSettings::GetMultiQualityList(const std::string &list, std::vector<std::string> &out)
{
    out = GetValuesList(list, "quality");
}

std::vector<ShortCutParameters> GlobalSettings::Shortcuts()
{
    Lock lock(StoreMutex());
    // Positions not in kStoredShortcuts keep default-constructed records.
    std::vector<ShortCutParameters> records(SH_COUNT);
    for (const StoredShortcut &s : kStoredShortcuts)
        records[size_t(s.index)] = ReadShKey(s.key);
    return records;
}

void GlobalSettings::Shortcuts(const std::vector<ShortCutParameters> &records)
{
    Lock lock(StoreMutex());
    // Positions at or past records.size() are skipped, so a shorter vector leaves those stored
    // keys unchanged.
    for (const StoredShortcut &s : kStoredShortcuts)
        if (size_t(s.index) < records.size())
            WriteShKey(s.key, records[size_t(s.index)]);
}

ShortCutParameters GlobalSettings::ReadShKey(const std::string &key)
{
    Lock lock(StoreMutex());
    ShortCutParameters record;
    // These sentinels mean "no current key given"; at the end they are replaced by the defaults.
    record.keyCode = INT_MIN;       // not set
    record.keyModifiers = UINT_MAX; // not set
    const QString text = FromUtf8(GetItemContent(key));
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // A part that does not parse as a decimal number counts as 0; the same holds for modifiers.
    auto toCode = [](const QString &part) {
        bool ok = false;
        const int v = part.toInt(&ok, 10);
        return ok ? v : 0;
    };
    auto toModifiers = [](const QString &part) {
        bool ok = false;
        const uint v = part.toUInt(&ok, 10);
        return ok ? v : 0u;
    };
    bool rewrite = false;
    // Four parts hold the current code and modifiers, then the defaults. Two parts hold only the
    // defaults, which the current values then copy; for example "65 2" is rewritten as "65 2 65
    // 2". Any other count, including an empty item, leaves the defaults as ShortCutParameters
    // constructs them and writes nothing back.
    if (parts.size() == 4) {
        record.keyCode = toCode(parts[0]);
        record.keyModifiers = toModifiers(parts[1]);
        record.defaultKeyCode = toCode(parts[2]);
        record.defaultKeyModifiers = toModifiers(parts[3]);
    } else if (parts.size() == 2) {
        record.defaultKeyCode = toCode(parts[0]);
        record.defaultKeyModifiers = toModifiers(parts[1]);
        rewrite = true;
    } else if (parts.size() == 1) {
        // The older form: the code alone, the modifiers in "<key>_mod".
        record.defaultKeyCode = int(XmlValue(Utf8(text)).ToInt(0));
        // For example "65" with "<key>_mod" holding 2 becomes defaults 65 and 2, rewritten below
        // as "65 2 65 2".
        record.defaultKeyModifiers = uint32_t(GetItemValue(key + "_mod").ToUInt(0));
        rewrite = true;
    }
    if (record.keyCode == INT_MIN)
        record.keyCode = record.defaultKeyCode;
    if (record.keyModifiers == UINT_MAX)
        record.keyModifiers = record.defaultKeyModifiers;
    if (rewrite)
        WriteShKey(key, record);
    return record;
}

// Writes the four-number form that ReadShKey's four-part branch reads back. It takes no lock
// itself; ReadShKey and the Shortcuts setter hold StoreMutex() when they call it.
void GlobalSettings::WriteShKey(const std::string &key, const ShortCutParameters &record)
{
    SetItemContent(key, std::to_string(record.keyCode) + " " + std::to_string(record.keyModifiers) +
                            " " + std::to_string(record.defaultKeyCode) + " " +
                            std::to_string(record.defaultKeyModifiers));
}

} // namespace settings
