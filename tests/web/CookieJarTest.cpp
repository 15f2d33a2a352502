/*
 * Tests CookieJar: how its accept policy and its blocked, allowed and session-allowed host lists
 * decide whether a site may set cookies, the keep policies including a 90-day limit, saving to
 * cookies.ini and reading back, private browsing, loading only when needed, and the stream form of
 * a cookie list. Each test points the XDG data and config folders at its own temporary directory,
 * so saved cookies and policies begin absent, and ForgetSaved clears them between cases in a loop.
 */
#include "web/CookieJar.h"

#include "support/LogCapture.h"
#include "support/NodeTestSupport.h"

#include <QDateTime>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QUrl kSite(QStringLiteral("http://www.example.com/page"));

// A zero day count leaves a session cookie with no expiry; a negative one gives a cookie already
// expired.
QNetworkCookie Cookie(const char *name, const char *value, qint64 daysToExpiry = 0)
{
    QNetworkCookie c(name, value);
    if (daysToExpiry != 0)
        c.setExpirationDate(QDateTime::currentDateTime().addDays(daysToExpiry));
    return c;
}

// Sorted so comparisons do not depend on the jar's order.
QStringList Names(const QList<QNetworkCookie> &cookies)
{
    QStringList names;
    for (const QNetworkCookie &c : cookies)
        names << QString::fromLatin1(c.name());
    names.sort();
    return names;
}

// Each test gets its own data and settings folders, so "cookies.ini" and
// the policies start absent.
class CookieJarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Qt takes its settings and data locations from these variables on Linux-style systems;
        // the old values are kept for TearDown.
        for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
            m_saved.emplace_back(name, qgetenv(name));
            qputenv(name, QFile::encodeName(m_dir.filePath(QString::fromLatin1(name))));
        }
    }
    void TearDown() override
    {
        for (const auto &[name, value] : m_saved)
            qputenv(name, value);
    }

    static std::unique_ptr<CookieJar> NewJar() { return std::make_unique<CookieJar>(nullptr, 50, 1000); }
    static QString IniPath() { return CookieJar::CookieFolder() + QStringLiteral("/cookies.ini"); }
    // Forgets what earlier jars saved: cookies, lists and policies.
    static void ForgetSaved()
    {
        QFile::remove(IniPath());
        // The "cookies" settings group is where StorePolicy writes the policies.
        QSettings().remove(QStringLiteral("cookies"));
    }
    static void StorePolicy(const char *key, const char *value)
    {
        QSettings settings;
        // Policies are stored as text naming the enum value.
        settings.setValue(QStringLiteral("cookies/") + QLatin1String(key), QString::fromLatin1(value));
    }

    QTemporaryDir m_dir;
    std::vector<std::pair<const char *, QByteArray>> m_saved;
};

TEST_F(CookieJarTest, PoliciesAndHostListsDecideWhoMaySet)
{
    enum List { None, Block, Allow, AllowSession };
    struct Case
    {
        const char *name;
        CookieJar::AcceptPolicy policy;
        List list;
        const char *listed;
        bool stored;
    };
    // Host lists match only the exact host name in the same case: a parent domain, a sub-domain or
    // other letter case does not match. An allowed entry lets a host set cookies even under
    // AcceptNever, and a blocked one stops it under the other policies.
    const Case cases[] = {
        {"never, unlisted", CookieJar::AcceptNever, None, "", false},
        {"never, allowed host", CookieJar::AcceptNever, Allow, "www.example.com", true},
        {"never, allowed for session", CookieJar::AcceptNever, AllowSession, "www.example.com", true},
        {"never, parent domain allowed", CookieJar::AcceptNever, Allow, "example.com", false},
        {"never, sub-domain allowed", CookieJar::AcceptNever, Allow, "a.www.example.com", false},
        {"never, other case allowed", CookieJar::AcceptNever, Allow, "WWW.example.com", false},
        {"always, unlisted", CookieJar::AcceptAlways, None, "", true},
        {"always, blocked host", CookieJar::AcceptAlways, Block, "www.example.com", false},
        {"visited, blocked host", CookieJar::AcceptOnlyFromSitesNavigatedTo, Block, "www.example.com", false},
        {"visited, parent domain blocked", CookieJar::AcceptOnlyFromSitesNavigatedTo, Block, "example.com", true},
        {"visited, allowed does not block", CookieJar::AcceptOnlyFromSitesNavigatedTo, Allow, "www.example.com", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ForgetSaved();
        auto jar = NewJar();
        jar->setAcceptPolicy(c.policy);
        // Other hosts around the listed one, so the lookup must really search.
        const QStringList list = {QStringLiteral("zzz.org"), QString::fromLatin1(c.listed), QStringLiteral("aaa.net")};
        if (c.list == Block)
            jar->setBlockedCookies(list);
        if (c.list == Allow)
            jar->setAllowedCookies(list);
        if (c.list == AllowSession)
            jar->setAllowForSessionCookies(list);
        QSignalSpy changed(jar.get(), &CookieJar::cookiesChanged);
        EXPECT_EQ(jar->setCookiesFromUrl({Cookie("id", "1", 10)}, kSite), c.stored);
        EXPECT_EQ(jar->cookiesForUrl(kSite).size(), c.stored ? 1 : 0);
        // cookiesChanged is emitted only when the cookie was stored.
        EXPECT_EQ(changed.count(), c.stored ? 1 : 0);
    }
}

// The foreign cookie's domain does not belong to the site, so the base jar refuses it; under
// AcceptAlways it is kept anyway.
TEST_F(CookieJarTest, ARefusedCookieIsKeptOnlyUnderAcceptAlways)
{
    // A domain the site may not set: the base jar refuses it.
    QNetworkCookie foreign = Cookie("foreign", "1", 10);
    foreign.setDomain(QStringLiteral(".other.org"));
    for (auto policy : {CookieJar::AcceptAlways, CookieJar::AcceptOnlyFromSitesNavigatedTo}) {
        SCOPED_TRACE(policy);
        ForgetSaved();
        auto jar = NewJar();
        jar->setAcceptPolicy(policy);
        const bool always = policy == CookieJar::AcceptAlways;
        // Returns true whenever any cookie in the list was stored, so the own cookie alone makes
        // it true.
        EXPECT_EQ(jar->setCookiesFromUrl({foreign, Cookie("own", "2", 10)}, kSite), true);
        EXPECT_EQ(Names(jar->cookies()), always ? QStringList({"foreign", "own"}) : QStringList({"own"}));
        EXPECT_EQ(jar->setCookiesFromUrl({foreign}, kSite), always);
    }
}

// Under KeepUntilTimeLimit a 365-day cookie is cut to 90 days from now, within a second either
// side of the call; a 10-day cookie keeps its date and a session cookie stays one.
TEST_F(CookieJarTest, TimeLimitClampsLongCookiesToNinetyDays)
{
    auto jar = NewJar();
    jar->setKeepPolicy(CookieJar::KeepUntilTimeLimit);
    const QDateTime before = QDateTime::currentDateTime();
    ASSERT_TRUE(jar->setCookiesFromUrl({Cookie("year", "1", 365), Cookie("short", "2", 10), Cookie("session", "3")}, kSite));
    const QDateTime after = QDateTime::currentDateTime();
    for (const QNetworkCookie &c : jar->cookies()) {
        SCOPED_TRACE(c.name().toStdString());
        if (c.name() == "year") {
            EXPECT_GE(c.expirationDate(), before.addDays(90).addSecs(-1));
            EXPECT_LE(c.expirationDate(), after.addDays(90).addSecs(1));
        } else if (c.name() == "short") {
            EXPECT_LT(c.expirationDate(), before.addDays(11));
            EXPECT_GT(c.expirationDate(), before.addDays(9));
        } else {
            EXPECT_TRUE(c.isSessionCookie());
        }
    }
    EXPECT_EQ(jar->cookies().size(), 3);
}

// Destroying the jar runs its pending save; the file is then unreadable to group and others.
TEST_F(CookieJarTest, ASaveIsReadBackWithoutSessionCookies)
{
    {
        auto jar = NewJar();
        jar->setAcceptPolicy(CookieJar::AcceptAlways);
        jar->setKeepPolicy(CookieJar::KeepUntilTimeLimit);
        jar->setBlockedCookies({QStringLiteral("b.org"), QStringLiteral("a.org")});
        jar->setAllowedCookies({QStringLiteral("allowed.net")});
        jar->setAllowForSessionCookies({QStringLiteral("s2.com"), QStringLiteral("s1.com")});
        ASSERT_TRUE(jar->setCookiesFromUrl({Cookie("kept", "v1", 30), Cookie("session", "v2"), Cookie("old", "v3", -2)}, kSite));
        // The pending save runs as the jar goes.
    }
    ASSERT_TRUE(QFile::exists(IniPath()));
    EXPECT_EQ(QFile::permissions(IniPath()) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());

    auto jar = NewJar();
    // Reading back drops the session cookie and the one expired two days ago; the lists come back
    // sorted.
    EXPECT_EQ(Names(jar->cookies()), QStringList({"kept"}));
    EXPECT_EQ(jar->cookiesForUrl(kSite).value(0).value(), QByteArray("v1"));
    EXPECT_EQ(jar->acceptPolicy(), CookieJar::AcceptAlways);
    EXPECT_EQ(jar->keepPolicy(), CookieJar::KeepUntilTimeLimit);
    EXPECT_EQ(jar->blockedCookies(), QStringList({"a.org", "b.org"}));
    EXPECT_EQ(jar->allowedCookies(), QStringList({"allowed.net"}));
    EXPECT_EQ(jar->allowForSessionCookies(), QStringList({"s1.com", "s2.com"}));
}

TEST_F(CookieJarTest, StoredPoliciesAndTheirDefaults)
{
    struct Case
    {
        const char *accept;
        const char *keep;
        CookieJar::AcceptPolicy acceptWanted;
        CookieJar::KeepPolicy keepWanted;
    };
    // Missing or unrecognised text, including a wrong-case name or a number, falls back to
    // AcceptOnlyFromSitesNavigatedTo and KeepUntilExpire.
    const Case cases[] = {
        {nullptr, nullptr, CookieJar::AcceptOnlyFromSitesNavigatedTo, CookieJar::KeepUntilExpire},
        {"AcceptNever", "KeepUntilTimeLimit", CookieJar::AcceptNever, CookieJar::KeepUntilTimeLimit},
        {"AcceptAlways", "KeepUntilExit", CookieJar::AcceptAlways, CookieJar::KeepUntilExit},
        {"acceptnever", "Forever", CookieJar::AcceptOnlyFromSitesNavigatedTo, CookieJar::KeepUntilExpire},
        {"1", "2", CookieJar::AcceptOnlyFromSitesNavigatedTo, CookieJar::KeepUntilExpire},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.accept ? c.accept : "none");
        ForgetSaved();
        if (c.accept)
            StorePolicy("acceptCookies", c.accept);
        if (c.keep)
            StorePolicy("keepCookiesUntil", c.keep);
        CookieJar jar;
        EXPECT_EQ(jar.acceptPolicy(), c.acceptWanted);
        EXPECT_EQ(jar.keepPolicy(), c.keepWanted);
    }
}

// Under KeepUntilExit the stored cookies are dropped as the jar loads, while its accept policy is
// still read, and the file it writes as it goes holds no cookie.
TEST_F(CookieJarTest, KeepUntilExitEmptiesTheJarOnLoadAndWhenItGoes)
{
    {
        auto jar = NewJar();
        jar->setAcceptPolicy(CookieJar::AcceptAlways);
        ASSERT_TRUE(jar->setCookiesFromUrl({Cookie("kept", "1", 30)}, kSite));
    }
    StorePolicy("keepCookiesUntil", "KeepUntilExit");
    {
        auto jar = NewJar();
        EXPECT_TRUE(jar->cookies().isEmpty()) << "emptied as it loads";
        EXPECT_EQ(jar->acceptPolicy(), CookieJar::AcceptAlways);
        ASSERT_TRUE(jar->setCookiesFromUrl({Cookie("later", "2", 30)}, kSite));
    }
    // What the jar wrote as it went holds no cookie, even with the policy
    // switched back.
    StorePolicy("keepCookiesUntil", "KeepUntilExpire");
    EXPECT_TRUE(NewJar()->cookies().isEmpty());
}

// While private browsing is on, setting is refused and no cookie is given out; cookies from before
// come back once it ends.
TEST_F(CookieJarTest, PrivateBrowsingStoresAndGivesNothing)
{
    auto jar = NewJar();
    jar->setAcceptPolicy(CookieJar::AcceptAlways);
    ASSERT_TRUE(jar->setCookiesFromUrl({Cookie("before", "1", 30)}, kSite));
    jar->setPrivateBrowsing(true);
    EXPECT_FALSE(jar->setCookiesFromUrl({Cookie("during", "2", 30)}, kSite));
    EXPECT_TRUE(jar->cookiesForUrl(kSite).isEmpty());
    jar->setPrivateBrowsing(false);
    EXPECT_EQ(Names(jar->cookiesForUrl(kSite)), QStringList({"before"}));
}

TEST_F(CookieJarTest, LoadingAndSavingOnlyWhenLoaded)
{
    {
        auto jar = NewJar();
        jar->setBlockedCookies({QStringLiteral("blocked.org")});
        ASSERT_TRUE(jar->setCookiesFromUrl({Cookie("kept", "1", 30)}, kSite));
    }
    ASSERT_TRUE(QFile::exists(IniPath()));

    // Policies alone: the jar counts as loaded and never reads the file.
    auto policiesOnly = NewJar();
    policiesOnly->loadSettings();
    EXPECT_TRUE(policiesOnly->cookies().isEmpty());
    EXPECT_TRUE(policiesOnly->blockedCookies().isEmpty());

    // A jar that never loaded writes nothing, not even when asked.
    ASSERT_TRUE(QFile::remove(IniPath()));
    auto idle = NewJar();
    // save is reached by name through the meta-object; a jar that never loaded writes no file.
    ASSERT_TRUE(QMetaObject::invokeMethod(idle.get(), "save", Qt::DirectConnection));
    idle.reset();
    EXPECT_FALSE(QFile::exists(IniPath()));
    policiesOnly.reset(); // loaded, nothing pending: writes nothing either
    EXPECT_FALSE(QFile::exists(IniPath()));
}

TEST_F(CookieJarTest, OnlyRealChangesScheduleASave)
{
    struct Case
    {
        const char *name;
        std::function<void(CookieJar &)> change;
        bool saves;
    };
    // Setting a policy to its current value schedules nothing, while setting a list, even to the
    // same empty value, and clearing both schedule a save.
    const Case cases[] = {
        {"accept policy unchanged", [](CookieJar &j) { j.setAcceptPolicy(CookieJar::AcceptOnlyFromSitesNavigatedTo); }, false},
        {"keep policy unchanged", [](CookieJar &j) { j.setKeepPolicy(CookieJar::KeepUntilExpire); }, false},
        {"accept policy changed", [](CookieJar &j) { j.setAcceptPolicy(CookieJar::AcceptNever); }, true},
        {"list set to the same", [](CookieJar &j) { j.setBlockedCookies({}); }, true},
        {"clear", [](CookieJar &j) { j.clear(); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ForgetSaved();
        CookieJar jar(nullptr, 50, 1000);
        // Reading a list makes the jar load, since a jar that never loaded never saves.
        jar.blockedCookies(); // loads
        c.change(jar);
        // A save is waited for up to five seconds; where none is expected, 300 ms is enough to
        // show nothing was written.
        EXPECT_EQ(WaitFor([] { return QFile::exists(IniPath()); }, c.saves ? 5000 : 300), c.saves);
    }
}

// The stream holds a qint32 version, a qint32 count, then each cookie's full raw form; reading
// accepts only version 23, stops at the count or at the end of data, skips unparsable entries with
// a warning and empty ones silently.
TEST_F(CookieJarTest, StreamFormAndItsVersions)
{
    const QList<QNetworkCookie> cookies = {Cookie("a", "1", 5), Cookie("b", "two words")};
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << cookies;
    }
    {
        QDataStream in(bytes);
        qint32 version = 0, count = 0;
        QByteArray first;
        in >> version >> count >> first;
        EXPECT_EQ(version, 23);
        EXPECT_EQ(count, 2);
        EXPECT_EQ(first, cookies[0].toRawForm(QNetworkCookie::Full));
    }

    auto form = [](qint32 version, qint32 count, const QList<QByteArray> &items) {
        QByteArray b;
        QDataStream out(&b, QIODevice::WriteOnly);
        out << version << count;
        for (const QByteArray &i : items)
            out << i;
        return b;
    };
    struct Case
    {
        const char *name;
        QByteArray bytes;
        QStringList names;
        bool warned;
    };
    const Case cases[] = {
        {"written form", bytes, {"a", "b"}, false},
        {"other version", form(22, 1, {"x=1"}), {}, false},
        {"count 0", form(23, 0, {"x=1"}), {}, false},
        {"fewer than counted", form(23, 3, {"x=1"}), {"x"}, false},
        {"unparsable entry skipped", form(23, 2, {"=", "y=2"}), {"y"}, true},
        {"empty entry skipped quietly", form(23, 2, {"", "y=2"}), {"y"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestLogCapture log;
        // Starts non-empty so each case shows reading replaces the list rather than appending to
        // it.
        QList<QNetworkCookie> read = {Cookie("stale", "1")};
        QDataStream in(c.bytes);
        in >> read;
        EXPECT_EQ(Names(read), c.names);
        EXPECT_EQ(log.contains(QStringLiteral("CookieJar: Unable to parse saved cookie: \"=\"")), c.warned);
    }
}

} // namespace
