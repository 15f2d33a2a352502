#pragma once
// The section "global" of the global settings file: every setting that does
// not depend on the quality level. Keys are listed once in GlobalKeys.h;
// Get/Set take the generated key constants (settings::gkey::tcp_time_out)
// so that names, types and defaults cannot drift apart. Named accessors
// cover the keys that need more than a typed read: scrambled and Base64
// texts, secrets, the scaled volume, device lists, value lists, shortcuts.
//
// Secrets: the password stays in memory for the run only; the refresh token
// and the two ingest points (which carry the publishing user and password)
// go to the SecretStore. Old scrambled values in the file are still read,
// moved out, and blanked in the file on the next save, never before the
// store has them.
//
// Locking: every accessor runs under StoreMutex() (see SettingsBase), except
// that the secret store is called without it (a keyring wait must not hold
// up node threads).

#include "settings/GlobalKeys.h"
#include "settings/SettingsBase.h"
#include "settings/ShortCutParameters.h"

#include <QString>

#include <string>
#include <vector>

namespace settings {

class GlobalSettings : public SettingsBase
{
public:
    // Base64-variant forms of the two test-server publishing URLs.
    static const std::string rtmp_server_local_2;
    static const std::string rtmp_server_local_25;

    ~GlobalSettings() override;

    // Typed keys of the list: a missing key gets its default written.
    template <class T>
    T Get(const gkey::DefaultedKey<T> &key)
    {
        return GetItemValue<T>(key.name, key.def);
    }
    QString Get(const gkey::DefaultedKey<const char *> &key);
    bool Get(const gkey::PlainKey<bool> &key);
    int Get(const gkey::PlainKey<int> &key);
    QString Get(const gkey::PlainKey<gkey::PlainText> &key);
    // Customising writes.
    void Set(const gkey::DefaultedKey<bool> &key, bool value);
    void Set(const gkey::DefaultedKey<int> &key, int value);
    void Set(const gkey::DefaultedKey<unsigned int> &key, unsigned int value);
    void Set(const gkey::DefaultedKey<double> &key, double value);
    void Set(const gkey::DefaultedKey<const char *> &key, const QString &value);

    QString LanguageId();
    QString OAuthServer();
    QString CurrentCaptureDeviceId();
    QString ImageDebugFolder();
    QString OnlyUsePoint();
    QString TsUrlString();

    QString User_name();
    void User_name(const QString &text);
    QString Password();
    void Password(const QString &text);
    QString RefreshToken();
    void RefreshToken(const QString &text);
    QString StaticPrimaryPoint();
    void StaticPrimaryPoint(const QString &text);
    QString StaticBackupPoint();
    void StaticBackupPoint(const QString &text);
    QString Argument_Live();
    void Argument_Live(const QString &text);
    QString Argument_Event();
    void Argument_Event(const QString &text);
    // Argument_Event for this run only (see SetRunOverride).
    void Argument_EventForRun(const QString &text);
    QString RtmpHarvolyChannel();
    void RtmpHarvolyChannel(const QString &text);
    QString VideoSaveFolder();
    void VideoSaveFolder(const QString &text);
    QString EffectBackGroundImagePath();
    void EffectBackGroundImagePath(const QString &text);

    double Audio_volume();
    void Audio_volume(double v);
    void RestartStream(bool b);
    void RestartStreamInterval(int n);
    std::string RtmpServerLocal();

    std::string CaptureDeviceSettings(const std::string &deviceId);
    void CaptureDeviceSettings(const std::string &deviceId, const std::string &text);
    void GetSDIChannels(const std::string &deviceId, int &left, int &right);
    void SetSDIChannels(const std::string &deviceId, int left, int right);
    void GetCameraCrashList(std::vector<std::string> &ids, std::vector<std::string> &names);
    void SetCameraCrashList(const std::vector<std::string> &ids,
                            const std::vector<std::string> &names);
    void GetMultiQualityList(const std::string &list, std::vector<std::string> &out);

    std::vector<ShortCutParameters> Shortcuts();
    void Shortcuts(const std::vector<ShortCutParameters> &records);
    ShortCutParameters ReadShKey(const std::string &key);
    void WriteShKey(const std::string &key, const ShortCutParameters &record);

    // For a global section of an older file about to be set aside: moves its
    // scrambled secrets to the secret store (a value the store already holds
    // wins) and empties them in section; the password is only emptied. A
    // value the store could not take stays in section; false then (logged).
    // Call without StoreMutex() held (the keyring may wait).
    static bool MoveSecretsToStore(pugi::xml_node section);

private:
    QString ReadScrambled(const char *key);
    void WriteScrambled(const char *key, const QString &text);
    QString ReadUtf8Base64(const char *key);
    void WriteUtf8Base64(const char *key, const QString &text);
    QString ReadSecret(const char *key);
    void WriteSecret(const char *key, const QString &text);

    QString m_password; // guarded by StoreMutex(); never written to disk
};

} // namespace settings
