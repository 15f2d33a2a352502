/*
 * Tests small helpers. getCoresCount is checked against the process's CPU affinity mask and
 * itoqstring on edge values. Mp4FileName's path building is checked with markers in its parts, and
 * TranslateConst with and without a Qt catalogue installed.
 */
#include "tools/Mp4FileName.h"
#include "tools/SmallHelpers.h"
#include "tools/TranslateConst.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTranslator>
#include <gtest/gtest.h>

#include <sched.h>

TEST(SmallHelpers, CoresFollowTheAffinityMask)
{
    const int all = getCoresCount();
    EXPECT_GE(all, 1);
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof(saved), &saved), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    // Keeps only the first CPU the process may run on, so the restricted mask has exactly one CPU.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &saved)) {
            CPU_SET(cpu, &one);
            break;
        }
    // With a one-CPU mask the count must be 1, so it follows the CPUs allowed rather than those
    // installed.
    ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
    EXPECT_EQ(getCoresCount(), 1);
    // The saved mask is restored before the last check, so later tests run on every allowed CPU
    // again.
    ASSERT_EQ(sched_setaffinity(0, sizeof(saved), &saved), 0);
    EXPECT_EQ(getCoresCount(), all);
}

TEST(SmallHelpers, DecimalText)
{
    EXPECT_EQ(itoqstring(-12), QStringLiteral("-12"));
    EXPECT_EQ(itoqstring(0), QStringLiteral("0"));
    // INT_MAX is written out in full.
    EXPECT_EQ(itoqstring(2147483647), QStringLiteral("2147483647"));
}

TEST(SmallHelpers, RecordingFileName)
{
    struct Case { const char *name; QString folder, prefix, stamp, bitrate, expected; };
    const Case cases[] = {
        {"plain", "/Users/a/Movies", "P", "20130105-093000", "1128", "/Users/a/Movies/P-20130105-093000_1128.mp4"},
        // Regression: the parts were substituted one after the other, so a
        // folder holding "%2" took the prefix in.
        {"marker in the folder", "/tmp/%2 and %4", "P", "T", "9", "/tmp/%2 and %4/P-T_9.mp4"},
        {"marker in the prefix", "/m", "%3", "T", "9", "/m/%3-T_9.mp4"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Mp4FileName n;
        n.folder = c.folder;
        n.prefix = c.prefix;
        n.timeStamp = c.stamp;
        n.bitrate = c.bitrate;
        // fullName takes the form folder/prefix-stamp_bitrate.mp4; for example /m, %3, T and 9
        // give /m/%3-T_9.mp4, with the marker kept as text.
        n.BuildFullName();
        EXPECT_EQ(n.fullName, c.expected);
    }
}

TEST(SmallHelpers, TranslationWithAndWithoutACatalogue)
{
    // With no translator installed, the source text comes back unchanged.
    EXPECT_EQ(TranslateConst::translation("Retry"), QStringLiteral("Retry"));

    // A catalogue compiled from a .ts file by lrelease, installed as the
    // program installs its own.
    const QString lrelease = QStringLiteral("/usr/lib/qt6/bin/lrelease");
    // Skipped where lrelease is not found at this path.
    if (!QFile::exists(lrelease))
        GTEST_SKIP() << "lrelease is not installed";
    QTemporaryDir dir;
    QFile ts(dir.filePath(QStringLiteral("t.ts")));
    ASSERT_TRUE(ts.open(QIODevice::WriteOnly));
    // The context is named TranslateConst so that TranslateConst::translation finds the message.
    ts.write("<?xml version=\"1.0\" encoding=\"utf-8\"?><!DOCTYPE TS><TS version=\"2.1\" language=\"ru\">"
             "<context><name>TranslateConst</name><message><source>Retry</source>"
             "<translation>Povtor</translation></message></context></TS>");
    ts.close();
    ASSERT_EQ(QProcess::execute(lrelease, {ts.fileName(), QStringLiteral("-qm"), dir.filePath(QStringLiteral("t.qm"))}), 0);
    QTranslator translator;
    ASSERT_TRUE(translator.load(dir.filePath(QStringLiteral("t.qm"))));
    // Once installed, the catalogue is used by the lookup below.
    QCoreApplication::installTranslator(&translator);
    EXPECT_EQ(TranslateConst::translation("Retry"), QStringLiteral("Povtor"));
    // A text the catalogue lacks falls back to its source.
    EXPECT_EQ(TranslateConst::translation("Ignore"), QStringLiteral("Ignore"));
    // Removed before the translator goes out of scope, so it no longer affects later tests.
    QCoreApplication::removeTranslator(&translator);
}
