#include "settings/GlobalSettings.h"

#include "Control/DebugLog.h"
#include "Control/MsgHandler.h"
#include "settings/ScrambledValue.h"
#include "settings/SecretStore.h"

#include "SettingsTestUtil.h"
#include "support/FullDisk.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

using settings::GlobalSettings;
namespace gkey = settings::gkey;

namespace {

class GlobalSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        settings::SecretStore::Instance().UseFileStore(m_dir.path() + "/private");
        m_global = Open();
    }

    std::shared_ptr<GlobalSettings> Open()
    {
        auto g = std::make_shared<GlobalSettings>();
        g->Init(FilePath(), "global");
        g->Load();
        return g;
    }

    QString FilePath() const { return m_dir.path() + "/quillon_global.xml"; }
    std::string Saved()
    {
        m_global->Save();
        return ReadAll(FilePath());
    }

    QTemporaryDir m_dir;
    std::shared_ptr<GlobalSettings> m_global;
};

std::string Element(const char *key, const std::string &text)
{
    return std::string("<") + key + ">" + text + "</" + key + ">";
}

std::string Scrambled(const QString &text)
{
    std::wstring units;
    for (QChar c : text)
        units += wchar_t(c.unicode());
    std::string stored;
    Base64Encrypt(units, stored);
    return stored;
}

} // namespace

TEST_F(GlobalSettingsTest, EveryKeyIsWrittenWithItsDefaultWhenMissing)
{
    // Read every key of the list the way its readers do.
#define READ_KEY_Bool(key) m_global->Get(gkey::key);
#define READ_KEY_Int(key) m_global->Get(gkey::key);
#define READ_KEY_UInt(key) m_global->Get(gkey::key);
#define READ_KEY_Double(key) m_global->Get(gkey::key);
#define READ_KEY_Text(key) m_global->Get(gkey::key);
#define READ_KEY_PlainBool(key) EXPECT_FALSE(m_global->Get(gkey::key));
#define READ_KEY_PlainInt(key) EXPECT_EQ(m_global->Get(gkey::key), 0);
#define READ_KEY_PlainText(key) EXPECT_EQ(m_global->Get(gkey::key), QString());
#define READ_KEY_Scrambled(key) m_global->GetItemContent(gkey::key.name);
#define READ_KEY_ScrambledBytes(key) m_global->GetItemContent(gkey::key.name);
#define READ_KEY_Secret(key) m_global->GetItemContent(gkey::key.name);
#define READ_KEY_Utf8Base64(key) m_global->GetItemContent(gkey::key.name);
#define READ_KEY_Volume(key) EXPECT_EQ(m_global->Audio_volume(), 0.0);
#define READ_KEY(kind, key, def) READ_KEY_##kind(key)
    QUILLON_GLOBAL_KEYS(READ_KEY)
#undef READ_KEY

    const std::string file = Saved();
    std::set<std::string> names;
    for (const gkey::KeyInfo &info : gkey::KeyTable()) {
        SCOPED_TRACE(info.name);
        EXPECT_TRUE(names.insert(info.name).second) << "listed twice";
        EXPECT_NE(file.find(Element(info.name, info.hasDefault ? info.defaultText : "")), std::string::npos);
    }

    // The defaults as the settings of the program know them.
    struct Case {
        const char *key;
        const char *text;
    } spot[] = {{"tcp_time_out", "20000"},         {"language_id", "eng"},
                {"AudioDeviceIDCam", "-1"},        {"color_general_factor", "1"},
                {"color_chroma_angle_shift", "0"}, {"captureleft", "-1"},
                {"uvmeter_minimum", "-90"},        {"AudioVolCam", "1000"},
                {"remember_user", "true"},         {"rtmp_ignore_http", "true"},
                {"start_stop_time_out", "300000"}, {"alloc_max_size_mb", "3584"},
                {"settings_level", "1"},           {"rtmp_buffer_size", "524288"}};
    for (const Case &c : spot) {
        SCOPED_TRACE(c.key);
        EXPECT_NE(file.find(Element(c.key, c.text)), std::string::npos);
    }

    // Read again: the stored values come back, nothing changes.
    auto again = Open();
    again->ReLoad();
    EXPECT_EQ(again->Get(gkey::tcp_time_out), 20000);
    EXPECT_EQ(again->LanguageId(), "eng");
    EXPECT_FALSE(again->IsCustomized());
}

TEST_F(GlobalSettingsTest, TextKeysWithDefaultsAndTypedWrites)
{
    EXPECT_EQ(m_global->LanguageId(), "eng");
    EXPECT_EQ(m_global->GetItemContent("language_id"), "eng");
    m_global->Set(gkey::language_id, QString("ru"));
    EXPECT_EQ(m_global->LanguageId(), "ru");
    m_global->Set(gkey::tcp_time_out, 500);
    EXPECT_EQ(m_global->Get(gkey::tcp_time_out), 500);
    m_global->Set(gkey::color_luma_factor, 0.25);
    EXPECT_EQ(m_global->GetItemContent("color_luma_factor"), "0.25");
    m_global->RestartStream(false);
    m_global->RestartStreamInterval(12);
    EXPECT_EQ(m_global->GetItemContent("restart_stream"), "false");
    EXPECT_EQ(m_global->GetItemContent("restart_stream_interval"), "12");
    EXPECT_EQ(m_global->CurrentCaptureDeviceId(), "");
    EXPECT_EQ(m_global->OAuthServer(), "");
    EXPECT_EQ(m_global->ImageDebugFolder(), "");
    EXPECT_EQ(m_global->OnlyUsePoint(), "");
    EXPECT_EQ(m_global->TsUrlString(), "");
}

TEST_F(GlobalSettingsTest, AudioVolumeIsStoredScaled)
{
    struct Case {
        const char *name;
        double volume;
        const char *stored;
    } cases[] = {{"rounded", 0.123456, "12346"}, {"one", 1.0, "100000"}, {"zero", 0.0, "0"},
                 {"half step up", 0.000005, "1"}, {"above one", 2.5, "250000"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_global->Audio_volume(c.volume);
        EXPECT_EQ(m_global->GetItemContent("AudioVolume"), c.stored);
    }
    m_global->SetItemContent("AudioVolume", "75000");
    EXPECT_DOUBLE_EQ(m_global->Audio_volume(), 0.75);
    m_global->SetItemContent("AudioVolume", "loud");
    EXPECT_DOUBLE_EQ(m_global->Audio_volume(), 0.0);
}

TEST_F(GlobalSettingsTest, ShortcutFormsAreReadAndMigrated)
{
    struct Case {
        const char *name;
        const char *text;
        const char *mod; // "<key>_mod" text, null when absent
        ShortCutParameters expected;
        const char *storedAfter;
    } cases[] = {
        {"four numbers", "65 33554432 83 33554432", nullptr, {65, 33554432u, 83, 33554432u}, "65 33554432 83 33554432"},
        {"two numbers become the default", "65 0", nullptr, {65, 0, 65, 0}, "65 0 65 0"},
        {"one number with its _mod key", "65", "33554432", {65, 33554432u, 65, 33554432u}, "65 33554432 65 33554432"},
        {"one number without _mod", "66", nullptr, {66, 0, 66, 0}, "66 0 66 0"},
        {"three numbers", "1 2 3", nullptr, {0, 0, 0, 0}, "1 2 3"},
        {"five numbers", "1 2 3 4 5", nullptr, {0, 0, 0, 0}, "1 2 3 4 5"},
        {"extra spaces", "  70  4  71  8 ", nullptr, {70, 4, 71, 8}, "  70  4  71  8 "},
        {"unreadable part", "x 4 y 8", nullptr, {0, 4, 0, 8}, "x 4 y 8"},
        {"unset markers take the defaults", "-2147483648 4294967295 9 1", nullptr, {9, 1, 9, 1}, "-2147483648 4294967295 9 1"},
        {"negative code", "-1 0 -1 0", nullptr, {-1, 0, -1, 0}, "-1 0 -1 0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_global->SetItemContent("SH_STOP", c.text);
        if (c.mod)
            m_global->SetItemContent("SH_STOP_mod", c.mod);
        else
            m_global->SetItemContent("SH_STOP_mod", "");
        const ShortCutParameters r = m_global->ReadShKey("SH_STOP");
        EXPECT_EQ(r.keyCode, c.expected.keyCode);
        EXPECT_EQ(r.keyModifiers, c.expected.keyModifiers);
        EXPECT_EQ(r.defaultKeyCode, c.expected.defaultKeyCode);
        EXPECT_EQ(r.defaultKeyModifiers, c.expected.defaultKeyModifiers);
        EXPECT_EQ(m_global->GetItemContent("SH_STOP"), c.storedAfter);
        if (c.mod) {
            EXPECT_EQ(m_global->GetItemContent("SH_STOP_mod"), c.mod); // left as it was
        }
    }
}

TEST_F(GlobalSettingsTest, ShortcutVectorHoldsTheTenStoredPositions)
{
    std::vector<ShortCutParameters> records = m_global->Shortcuts();
    ASSERT_EQ(records.size(), 17u);
    for (const ShortCutParameters &r : records)
        EXPECT_EQ(r, ShortCutParameters{});
    EXPECT_FALSE(m_global->IsCustomized());
    EXPECT_NE(Saved().find("<SH_GREENBRACKETS></SH_GREENBRACKETS>"), std::string::npos);

    for (size_t i = 0; i < records.size(); ++i)
        records[i] = {int(i) + 100, uint32_t(i), int(i), 0};
    m_global->Shortcuts(records);
    EXPECT_EQ(m_global->GetItemContent("SH_RECORD"), "100 0 0 0");
    EXPECT_EQ(m_global->GetItemContent("SH_MINIMIZE"), "112 12 12 0");
    std::string out;
    EXPECT_FALSE(m_global->GetItemContent(out, "SH_4")); // not a stored position
    const std::vector<ShortCutParameters> back = m_global->Shortcuts();
    for (int i : {0, 1, 2, 3, 8, 9, 10, 11, 12, 13})
        EXPECT_EQ(back[size_t(i)], records[size_t(i)]) << i;
    for (int i : {4, 5, 6, 7, 14, 15, 16})
        EXPECT_EQ(back[size_t(i)], ShortCutParameters{}) << i;

    // A short vector writes what it holds instead of reading past its end.
    m_global->Shortcuts(std::vector<ShortCutParameters>(3, ShortCutParameters{7, 0, 7, 0}));
    EXPECT_EQ(m_global->GetItemContent("SH_ZOOMIN"), "7 0 7 0");
    EXPECT_EQ(m_global->GetItemContent("SH_ZOOMOUT"), "103 3 3 0");
}

TEST_F(GlobalSettingsTest, ScrambledTextsRoundTripIncludingCharactersAboveBmp)
{
    struct Case {
        const char *name;
        QString text;
    } cases[] = {
        {"ascii", "presenter@example.com"},
        {"accented", QString::fromUtf8("Zo\xc3\xab Mu\xcc\x88ller")},
        {"above the BMP", QString::fromUtf8("live \xf0\x9f\x98\x80 \xf0\x9d\x84\x9e")},
        {"empty", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_global->User_name(c.text);
        m_global->Argument_Event(c.text);
        EXPECT_EQ(m_global->User_name(), c.text);
        EXPECT_EQ(m_global->Argument_Event(), c.text);
        if (!c.text.isEmpty()) {
            EXPECT_NE(m_global->GetItemContent("user_name"), c.text.toStdString());
        }
        // A fresh reader of the saved file sees the same text.
        m_global->Save();
        auto other = Open();
        other->ReLoad();
        EXPECT_EQ(other->User_name(), c.text);
    }
    m_global->SetItemContent("argument_live", "");
    EXPECT_EQ(m_global->Argument_Live(), "");
    m_global->SetItemContent("argument_live", "not a scrambled value");
    EXPECT_EQ(m_global->Argument_Live(), "");
}

TEST_F(GlobalSettingsTest, Utf8Base64TextsAndTestServer)
{
    const QString channel = QString::fromUtf8("\xd0\x9a\xd0\xb0\xd0\xbd\xd0\xb0\xd0\xbb 7");
    m_global->RtmpHarvolyChannel(channel);
    EXPECT_EQ(m_global->GetItemContent("rtmp_harvoly_channel"), channel.toUtf8().toBase64().toStdString());
    EXPECT_EQ(m_global->RtmpHarvolyChannel(), channel);
    m_global->VideoSaveFolder("/home/me/Videos");
    EXPECT_EQ(m_global->VideoSaveFolder(), "/home/me/Videos");
    m_global->SetItemContent("effect_background_image_path", "L3Rt*cC9h!LnBuZw==");
    EXPECT_EQ(m_global->EffectBackGroundImagePath(), "/tmp/a.png");

    EXPECT_EQ(m_global->RtmpServerLocal(), "rtmp://127.0.0.1:1935/quillon_test");
    std::string out = "x";
    EXPECT_TRUE(m_global->GetItemContent(out, "publish_to_test_server"));
    EXPECT_EQ(out, "");
    m_global->SetItemContent("publish_to_test_server", "true");
    EXPECT_EQ(m_global->RtmpServerLocal(), "rtmp://127.0.0.1:1935/quillon_test25");
}

TEST_F(GlobalSettingsTest, DeviceListsAndCrashLists)
{
    m_global->SetSDIChannels("dev1", 3, 4);
    int left = -1, right = -1;
    m_global->GetSDIChannels("dev1", left, right);
    EXPECT_EQ(left, 3);
    EXPECT_EQ(right, 4);
    m_global->GetSDIChannels("dev2", left, right);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, 0);
    EXPECT_NE(Saved().find("<cam_settings>\n\t\t\t<cam>\n\t\t\t\t<id>dev1</id>\n\t\t\t\t<sdi_audio_left>3</sdi_audio_left>\n\t\t\t\t<sdi_audio_right>4</sdi_audio_right>"),
              std::string::npos);

    const std::string odd = "Cam \"O'Brien\" [usb]";
    m_global->CaptureDeviceSettings(odd, "Cam:Name=A");
    EXPECT_EQ(m_global->CaptureDeviceSettings(odd), "Cam:Name=A");
    EXPECT_EQ(m_global->CaptureDeviceSettings("dev1"), "");

    m_global->SetCameraCrashList({"id1", "id2"}, {"Cam 1", "Cam 2"});
    std::vector<std::string> ids, names;
    m_global->GetCameraCrashList(ids, names);
    EXPECT_EQ(ids, (std::vector<std::string>{"id1", "id2"}));
    EXPECT_EQ(names, (std::vector<std::string>{"Cam 1", "Cam 2"}));
    m_global->SetCameraCrashList({}, {});
    m_global->GetCameraCrashList(ids, names);
    EXPECT_TRUE(ids.empty() && names.empty());
}

TEST_F(GlobalSettingsTest, SecretsStayOutOfTheSettingsFileAndTheLog)
{
    const QString logPath = m_dir.path() + "/qt.log";
    InitializeMsgHandling(logPath);
    const QString password = "pw-Hunter2";
    const QString token = "tok-0123456789abcdef";
    const QString primary = "rtmp://user:s3cret@ingest.example.com/live";
    m_global->Password(password);
    m_global->RefreshToken(token);
    m_global->StaticPrimaryPoint(primary);
    m_global->StaticBackupPoint("rtmp://backup-s3cret");
    EXPECT_EQ(m_global->Password(), password);
    EXPECT_EQ(m_global->RefreshToken(), token);
    const std::string file = Saved();
    DebugLog("marker line after saving");
    DebugLogFlush();
    const std::string log = ReadAll(logPath);
    ReleaseMsgHandling();

    for (const QString &secret : {password, token, primary}) {
        SCOPED_TRACE(secret.toStdString());
        EXPECT_EQ(file.find(secret.toStdString()), std::string::npos);
        EXPECT_EQ(file.find(Scrambled(secret)), std::string::npos);
        EXPECT_EQ(log.find(secret.toStdString()), std::string::npos);
    }
    EXPECT_NE(log.find("marker line after saving"), std::string::npos);
    EXPECT_NE(file.find("<RefreshToken></RefreshToken>"), std::string::npos);

    // The file store is private, keeps the token and never the password.
    const QString store = settings::SecretStore::Instance().FileStorePath();
    EXPECT_EQ(QFileInfo(store).permissions() & 0x0077, 0);
    EXPECT_EQ(QFileInfo(m_dir.path() + "/private").permissions(),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                  QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
    const std::string stored = ReadAll(store);
    EXPECT_EQ(stored.find(password.toStdString()), std::string::npos);

    // The next run: the token is back, the password is not.
    settings::SecretStore::Instance().ForgetCache();
    auto next = Open();
    next->ReLoad();
    EXPECT_EQ(next->RefreshToken(), token);
    EXPECT_EQ(next->StaticPrimaryPoint(), primary);
    EXPECT_EQ(next->Password(), "");

    m_global->RefreshToken("");
    settings::SecretStore::Instance().ForgetCache();
    EXPECT_EQ(m_global->RefreshToken(), "");
}

TEST_F(GlobalSettingsTest, OldScrambledSecretsAreReadAndMovedOut)
{
    const QString token = QString::fromUtf8("old-token-\xc3\xa9");
    const QString password = "old-password";
    m_global->SetItemContent("RefreshToken", Scrambled(token));
    m_global->SetItemContent("password", Scrambled(password));
    m_global->SetItemContent("StaticBackupPoint", Scrambled("rtmp://old-backup"));
    m_global->Save();

    auto old = Open();
    old->ReLoad();
    EXPECT_EQ(old->RefreshToken(), token);
    EXPECT_EQ(old->Password(), password);
    EXPECT_EQ(old->StaticBackupPoint(), "rtmp://old-backup");
    old->Save();
    const std::string file = ReadAll(FilePath());
    EXPECT_EQ(file.find(Scrambled(token)), std::string::npos);
    EXPECT_EQ(file.find(Scrambled(password)), std::string::npos);
    EXPECT_NE(file.find("<password></password>"), std::string::npos);

    settings::SecretStore::Instance().ForgetCache();
    auto later = Open();
    later->ReLoad();
    EXPECT_EQ(later->RefreshToken(), token);
    EXPECT_EQ(later->StaticBackupPoint(), "rtmp://old-backup");
}

// A token written while the secret store could not keep it used to be
// blanked in the settings file all the same: gone everywhere after exit.
TEST_F(GlobalSettingsTest, SecretIsNotBlankedInTheFileUntilTheStoreHasIt)
{
    FullDisk disk(DiskFault::FileSizeLimit, m_dir.path() + "/full");
    settings::SecretStore::Instance().UseFileStore(disk.Folder() + "/private");
    m_global->SetItemContent("RefreshToken", Scrambled("old-token"));
    m_global->Save();

    disk.Fill();
    m_global->RefreshToken("new-token");
    disk.Clear();
    EXPECT_EQ(m_global->RefreshToken(), "new-token"); // for this run
    m_global->Save();
    EXPECT_NE(ReadAll(FilePath()).find(Scrambled("old-token")), std::string::npos);

    // Once the store can take it, it moves and the file is blanked.
    settings::SecretStore::Instance().ForgetCache();
    auto next = Open();
    EXPECT_EQ(next->RefreshToken(), "old-token");
    next->Save();
    EXPECT_EQ(ReadAll(FilePath()).find(Scrambled("old-token")), std::string::npos);
    settings::SecretStore::Instance().ForgetCache();
    EXPECT_EQ(Open()->RefreshToken(), "old-token");
}

namespace {
std::atomic<bool> g_inBackend{false};
std::atomic<bool> g_releaseBackend{false};
void WaitInBackend()
{
    g_inBackend = true;
    for (int i = 0; i < 1000 && !g_releaseBackend; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}
} // namespace

// Reading a secret used to hold the store-wide lock while the keyring was
// asked, so node threads stalled behind an unlock prompt.
TEST_F(GlobalSettingsTest, SecretIsReadWithoutTheStoreLock)
{
    m_global->RefreshToken("tok-known");
    settings::SecretStore::Instance().ForgetCache();
    settings::SecretStore::Instance().Write("StaticBackupPoint", "rtmp://cached");
    g_inBackend = false;
    g_releaseBackend = false;
    settings::SecretStore::SetBackendWaitHook(&WaitInBackend);
    QString read;
    std::thread reader([&] { read = m_global->RefreshToken(); });
    for (int i = 0; i < 500 && !g_inBackend; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(g_inBackend.load());

    bool storeFree = false;
    QString cached;
    std::thread node([&] {
        std::unique_lock<std::recursive_mutex> lock(settings::StoreMutex(), std::try_to_lock);
        storeFree = lock.owns_lock();
        settings::SecretStore::Instance().Read("StaticBackupPoint", cached);
    });
    node.join();
    g_releaseBackend = true;
    reader.join();
    settings::SecretStore::SetBackendWaitHook(nullptr);
    EXPECT_TRUE(storeFree);
    EXPECT_EQ(cached, "rtmp://cached");
    EXPECT_EQ(read, "tok-known");
}
