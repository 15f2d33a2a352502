#include "settings/SecretStore.h"

#include "SettingsTestUtil.h"
#include "support/FullDisk.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using settings::SecretStore;

namespace {

mode_t Mode(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 0777;
}

} // namespace

// Without a reachable session bus the store must settle on the private file
// at once instead of waiting on a keyring that is not there.
TEST(SecretStoreTest, WithoutKeyringSecretsGoToAPrivateFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quillon-test-bus");
    qputenv("XDG_DATA_HOME", dir.path().toUtf8());
    SecretStore &store = SecretStore::Instance();
    EXPECT_FALSE(store.UsesKeyring());
    const QString folder = dir.path() + "/TolvaneQuillon/private";
    EXPECT_EQ(store.FileStorePath(), folder + "/secrets.json");

    ASSERT_TRUE(store.Write("RefreshToken", "tok-1"));
    EXPECT_EQ(Mode(folder), 0700u);
    EXPECT_EQ(Mode(store.FileStorePath()), 0600u);
    store.ForgetCache();
    QString value;
    EXPECT_TRUE(store.Read("RefreshToken", value));
    EXPECT_EQ(value, "tok-1");
    EXPECT_FALSE(store.Read("StaticPrimaryPoint", value));
    EXPECT_TRUE(value.isEmpty());

    // Removing a secret removes it from the file.
    ASSERT_TRUE(store.Write("RefreshToken", ""));
    EXPECT_EQ(ReadAll(store.FileStorePath()).find("tok-1"), std::string::npos);
}

TEST(SecretStoreTest, LooseOrForeignFoldersAreNotTrusted)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SecretStore &store = SecretStore::Instance();

    // A folder someone left readable is closed before use.
    const QString loose = dir.path() + "/loose";
    QDir().mkpath(loose);
    ::chmod(QFile::encodeName(loose).constData(), 0755);
    store.UseFileStore(loose);
    ASSERT_TRUE(store.Write("StaticBackupPoint", "rtmp://b"));
    EXPECT_EQ(Mode(loose), 0700u);

    // A link in place of the folder is refused; the value lives for this run.
    const QString target = dir.path() + "/elsewhere";
    QDir().mkpath(target);
    const QString link = dir.path() + "/link";
    ASSERT_TRUE(QFile::link(target, link));
    store.UseFileStore(link);
    EXPECT_FALSE(store.Write("StaticBackupPoint", "rtmp://c"));
    EXPECT_FALSE(QFile::exists(target + "/secrets.json"));
    QString value;
    EXPECT_TRUE(store.Read("StaticBackupPoint", value));
    EXPECT_EQ(value, "rtmp://c");
}

// Reading used to believe any secrets.json, even in a folder another user
// owns and anyone can write.
TEST(SecretStoreTest, ReadingAppliesTheChecksOfWriting)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SecretStore &store = SecretStore::Instance();
    const QString json = "{\"RefreshToken\":\"planted\"}";
    QString value;

    // Our own file left readable by others is closed, then used.
    const QString loose = dir.path() + "/loose";
    QDir().mkpath(loose);
    WriteAll(loose + "/secrets.json", json.toStdString());
    ::chmod(QFile::encodeName(loose + "/secrets.json").constData(), 0644);
    ::chmod(QFile::encodeName(loose).constData(), 0777);
    store.UseFileStore(loose);
    EXPECT_TRUE(store.Read("RefreshToken", value));
    EXPECT_EQ(Mode(loose + "/secrets.json"), 0600u);
    EXPECT_EQ(Mode(loose), 0700u);

    // A link planted in place of the file is not followed, either way.
    const QString linked = dir.path() + "/linked";
    QDir().mkpath(linked);
    ::chmod(QFile::encodeName(linked).constData(), 0700);
    const QString target = dir.path() + "/target.json";
    WriteAll(target, json.toStdString());
    ASSERT_TRUE(QFile::link(target, linked + "/secrets.json"));
    store.UseFileStore(linked);
    EXPECT_FALSE(store.Read("RefreshToken", value));
    ASSERT_TRUE(store.Write("StaticPrimaryPoint", "rtmp://mine"));
    EXPECT_EQ(ReadAll(target), json.toStdString());
    EXPECT_FALSE(QFileInfo(linked + "/secrets.json").isSymLink());
    EXPECT_EQ(Mode(linked + "/secrets.json"), 0600u);

    if (::geteuid() != 0) {
        std::printf("skipped the foreign-owner cases: they need root to plant files as another user\n");
        return;
    }
    // A folder of another user, open to all, with a file of theirs.
    const uid_t other = 65534;
    const QString foreign = dir.path() + "/foreign";
    QDir().mkpath(foreign);
    WriteAll(foreign + "/secrets.json", json.toStdString());
    ASSERT_EQ(::chown(QFile::encodeName(foreign + "/secrets.json").constData(), other, other), 0);
    ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), other, other), 0);
    ::chmod(QFile::encodeName(foreign).constData(), 0777);
    store.UseFileStore(foreign);
    EXPECT_FALSE(store.Read("RefreshToken", value));
    EXPECT_FALSE(store.Write("RefreshToken", "mine"));
    EXPECT_EQ(ReadAll(foreign + "/secrets.json"), json.toStdString());

    // Our folder holding a file of another user.
    const QString planted = dir.path() + "/planted";
    QDir().mkpath(planted);
    ::chmod(QFile::encodeName(planted).constData(), 0700);
    WriteAll(planted + "/secrets.json", json.toStdString());
    ASSERT_EQ(::chown(QFile::encodeName(planted + "/secrets.json").constData(), other, other), 0);
    store.UseFileStore(planted);
    EXPECT_FALSE(store.Read("RefreshToken", value));
}

// A write on a full disk used to leave an empty secrets.json behind.
TEST(SecretStoreTest, FullDiskKeepsTheOldFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SecretStore &store = SecretStore::Instance();
    ForEachFullDisk(dir.path(), [&](FullDisk &disk) {
        store.UseFileStore(disk.Folder() + "/private");
        ASSERT_TRUE(store.Write("RefreshToken", "tok-kept"));
        const std::string before = ReadAll(store.FileStorePath());
        disk.Fill();
        EXPECT_FALSE(store.Write("StaticPrimaryPoint", std::string(8000, 'p').c_str()));
        disk.Clear();
        EXPECT_EQ(ReadAll(store.FileStorePath()), before);
        EXPECT_EQ(QDir(disk.Folder() + "/private").entryList(QDir::Files | QDir::Hidden), QStringList{"secrets.json"});
        store.ForgetCache();
        QString value;
        EXPECT_TRUE(store.Read("RefreshToken", value));
        EXPECT_EQ(value, "tok-kept");
    });
}
