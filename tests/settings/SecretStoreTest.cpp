#include "settings/SecretStore.h"

#include "SettingsTestUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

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
