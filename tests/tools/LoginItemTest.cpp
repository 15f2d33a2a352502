/*
 * Tests the login-item functions by pointing XDG_CONFIG_HOME at a temporary folder, so the
 * autostart entry is read and written there. SetUp saves the old value and TearDown restores it,
 * or unsets it when it was empty. The test checks the entry file and its Exec line after each
 * call.
 */
#include "tools/LoginItem.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The user's configuration folder, moved into a temporary one.
class LoginItem : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_config.isValid());
        m_old = qgetenv("XDG_CONFIG_HOME");
        // Set before any login-item call, since the entry path is taken from this variable.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    }
    void TearDown() override
    {
        if (m_old.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", m_old);
    }
    QString entryPath() const { return m_config.path() + QStringLiteral("/autostart/tolvane-quillon.desktop"); }

    QTemporaryDir m_config;
    QByteArray m_old;
};

TEST_F(LoginItem, SetAddsThisProgramAndClearRemovesIt)
{
    EXPECT_FALSE(IsLoginItem());
    // -1 while there is no entry, 0 once this program's entry exists.
    EXPECT_EQ(NumLoginItem(), -1);
    SetLoginItem(false); // nothing there: stays so
    EXPECT_FALSE(QFile::exists(entryPath()));

    SetLoginItem(true);
    EXPECT_TRUE(IsLoginItem());
    EXPECT_EQ(NumLoginItem(), 0);
    QFile f(entryPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The Exec line must name this test program's own path, in quotes.
    EXPECT_TRUE(f.readAll().contains(("Exec=\"" + QCoreApplication::applicationFilePath() + "\"\n").toUtf8()));
    f.close();

    SetLoginItem(false);
    EXPECT_FALSE(IsLoginItem());
    EXPECT_FALSE(QFile::exists(entryPath()));
}

} // namespace
