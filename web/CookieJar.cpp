/*
 * A QNetworkCookieJar that loads its cookies and three sorted host exception lists from
 * cookies.ini in the app data folder on first use. It filters incoming cookies by an accept policy
 * and those lists. Every change is reported to an AutoSaver child, which later calls save(); save
 * drops expired and session cookies before writing. The two policies are stored as enum key names
 * in the default QSettings. Each getter and setter calls loadIfNeeded first, so stored state is
 * read before anything reads or replaces it.
 */
#include "web/CookieJar.h"

#include "web/AutoSaver.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMetaEnum>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>

namespace {

// A stream with another version reads back as an empty list, so changing this value drops every
// saved cookie.
constexpr qint32 kCookieListVersion = 23;
const char kCookieListType[] = "QList<QNetworkCookie>";

template <typename E> QString KeyOf(E value)
{
    return QString::fromLatin1(QMetaEnum::fromType<E>().valueToKey(value));
}

// The value whose key is exactly text; fallback for any other text.
template <typename E> E ValueOf(const QString &text, E fallback)
{
    bool ok = false;
    const int v = QMetaEnum::fromType<E>().keyToValue(text.toLatin1().constData(), &ok);
    return ok ? E(v) : fallback;
}

// binary_search is only valid on a sorted list; load and setList sort each exception list before
// it is searched here.
bool Contains(const QStringList &sorted, const QString &host)
{
    return std::binary_search(sorted.begin(), sorted.end(), host);
}

} // namespace

QDataStream &operator<<(QDataStream &stream, const QList<QNetworkCookie> &list)
{
    stream << kCookieListVersion;
    stream << qint32(list.size());
    for (const QNetworkCookie &cookie : list)
        stream << cookie.toRawForm(QNetworkCookie::Full);
    return stream;
}

QDataStream &operator>>(QDataStream &stream, QList<QNetworkCookie> &list)
{
    list.clear();
    qint32 version = 0;
    stream >> version;
    if (version != kCookieListVersion)
        return stream;
    quint32 count = 0;
    stream >> count;
    // The atEnd check stops a short or truncated stream from producing empty entries up to the
    // stated count.
    for (quint32 i = 0; i < count && !stream.atEnd(); ++i) {
        QByteArray value;
        stream >> value;
        const QList<QNetworkCookie> parsed = QNetworkCookie::parseCookies(value);
        if (parsed.isEmpty() && !value.isEmpty())
            qWarning("CookieJar: Unable to parse saved cookie: \"%s\"", value.constData());
        list += parsed;
    }
    return stream;
}

CookieJar::CookieJar(QObject *parent, int saveDelayMs, int saveMaxWaitMs)
    : QNetworkCookieJar(parent), m_saveTimer(new AutoSaver(this, saveDelayMs, saveMaxWaitMs))
{
}

CookieJar::~CookieJar()
{
    // clear() only schedules a save, so the flush below is what writes the emptied list to disk.
    if (m_keepCookies == KeepUntilExit)
        clear();
    m_saveTimer->saveIfNeccessary();
}

QString CookieJar::CookieFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

void CookieJar::loadIfNeeded() const
{
    // Lazy loading from const getters needs the const_cast; load itself returns at once once
    // m_loaded is set.
    if (!m_loaded)
        const_cast<CookieJar *>(this)->load();
}

void CookieJar::load()
{
    if (m_loaded)
        return;
    // Registered under this name so the QSettings value can be restored as a cookie list through
    // the stream operators above.
    qRegisterMetaType<QList<QNetworkCookie>>(kCookieListType);
    QSettings cookieSettings(CookieFolder() + QStringLiteral("/cookies.ini"), QSettings::IniFormat);
    const QVariant stored = cookieSettings.value(QStringLiteral("cookies"));
    // A missing value or one of another type leaves the jar empty rather than failing.
    setAllCookies(stored.metaType() == QMetaType::fromType<QList<QNetworkCookie>>()
                      ? stored.value<QList<QNetworkCookie>>()
                      : QList<QNetworkCookie>());
    cookieSettings.beginGroup(QStringLiteral("Exceptions"));
    m_exceptions_block = cookieSettings.value(QStringLiteral("block")).toStringList();
    m_exceptions_allow = cookieSettings.value(QStringLiteral("allow")).toStringList();
    m_exceptions_allowForSession = cookieSettings.value(QStringLiteral("allowForSession")).toStringList();
    m_exceptions_block.sort();
    m_exceptions_allow.sort();
    m_exceptions_allowForSession.sort();
    loadSettings();
}

void CookieJar::loadSettings()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("cookies"));
    // Unknown or hand-edited text falls back to the default; for example "KeepUntilExit" yields
    // KeepUntilExit and empties the cookies just loaded.
    m_acceptCookies = ValueOf(settings.value(QStringLiteral("acceptCookies"), KeyOf(AcceptOnlyFromSitesNavigatedTo)).toString(),
                              AcceptOnlyFromSitesNavigatedTo);
    m_keepCookies = ValueOf(settings.value(QStringLiteral("keepCookiesUntil"), KeyOf(KeepUntilExpire)).toString(),
                            KeepUntilExpire);
    if (m_keepCookies == KeepUntilExit)
        setAllCookies(QList<QNetworkCookie>());
    // m_loaded is set only here, at the end of loading, so save() refuses to run until stored
    // state is in memory.
    m_loaded = true;
    emit cookiesChanged();
}

void CookieJar::save()
{
    // Saving before loading would overwrite the stored cookies with an empty jar.
    if (!m_loaded)
        return;
    purgeOldCookies();
    const QString folder = CookieFolder();
    QDir().mkpath(folder);
    const QString file = folder + QStringLiteral("/cookies.ini");
    {
        QSettings cookieSettings(file, QSettings::IniFormat);
        QList<QNetworkCookie> cookies = allCookies();
        cookies.erase(std::remove_if(cookies.begin(), cookies.end(),
                                     [](const QNetworkCookie &c) { return c.isSessionCookie(); }),
                      cookies.end());
        cookieSettings.setValue(QStringLiteral("cookies"), QVariant::fromValue(cookies));
        cookieSettings.beginGroup(QStringLiteral("Exceptions"));
        cookieSettings.setValue(QStringLiteral("block"), m_exceptions_block);
        cookieSettings.setValue(QStringLiteral("allow"), m_exceptions_allow);
        cookieSettings.setValue(QStringLiteral("allowForSession"), m_exceptions_allowForSession);
    }
    // Cookies may carry a login: the file is the user's alone.
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    QSettings settings;
    settings.beginGroup(QStringLiteral("cookies"));
    settings.setValue(QStringLiteral("acceptCookies"), KeyOf(m_acceptCookies));
    settings.setValue(QStringLiteral("keepCookiesUntil"), KeyOf(m_keepCookies));
}

void CookieJar::purgeOldCookies()
{
    QList<QNetworkCookie> cookies = allCookies();
    if (cookies.isEmpty())
        return;
    const qsizetype before = cookies.size();
    const QDateTime now = QDateTime::currentDateTime();
    // Walking backwards keeps removeAt from shifting entries that have not been checked yet.
    for (qsizetype i = cookies.size() - 1; i >= 0; --i) {
        if (!cookies.at(i).isSessionCookie() && cookies.at(i).expirationDate() < now)
            cookies.removeAt(i);
    }
    // When nothing expired the jar is left alone and no change is signalled.
    if (cookies.size() == before)
        return;
    setAllCookies(cookies);
    emit cookiesChanged();
}

QList<QNetworkCookie> CookieJar::cookies() const
{
    loadIfNeeded();
    return allCookies();
}

QList<QNetworkCookie> CookieJar::cookiesForUrl(const QUrl &url) const
{
    loadIfNeeded();
    // In private browsing no stored cookie is sent and none is accepted, yet the jar keeps its
    // contents.
    if (m_privateBrowsing)
        return QList<QNetworkCookie>();
    return QNetworkCookieJar::cookiesForUrl(url);
}

bool CookieJar::setCookiesFromUrl(const QList<QNetworkCookie> &cookieList, const QUrl &url)
{
    loadIfNeeded();
    if (m_privateBrowsing)
        return false;

    const QString host = url.host();
    const bool eBlock = Contains(m_exceptions_block, host);
    const bool eAllow = Contains(m_exceptions_allow, host);
    const bool eAllowSession = Contains(m_exceptions_allowForSession, host);
    // Under AcceptNever only a host on an allow list may set cookies; under any other policy only
    // a host on the block list is refused.
    const bool mayAccept = m_acceptCookies == AcceptNever ? (eAllow || eAllowSession) : !eBlock;
    if (!mayAccept)
        return false;

    const QDateTime soon = QDateTime::currentDateTime().addDays(90);
    bool added = false;
    for (QNetworkCookie cookie : cookieList) {
        // Example: under KeepUntilTimeLimit a cookie due to expire in a year is cut to 90 days
        // from now; session cookies stay as they are.
        if (m_keepCookies == KeepUntilTimeLimit && !cookie.isSessionCookie() && cookie.expirationDate() > soon)
            cookie.setExpirationDate(soon);
        if (QNetworkCookieJar::setCookiesFromUrl({cookie}, url)) {
            added = true;
        } else if (m_acceptCookies == AcceptAlways) {
            QList<QNetworkCookie> all = allCookies();
            all += cookie;
            setAllCookies(all);
            added = true;
        }
    }
    // When no cookie was taken, no save is scheduled and cookiesChanged is not emitted.
    if (!added)
        return false;
    m_saveTimer->changeOccurred();
    emit cookiesChanged();
    return true;
}

void CookieJar::clear()
{
    setAllCookies(QList<QNetworkCookie>());
    m_saveTimer->changeOccurred();
    emit cookiesChanged();
}

CookieJar::AcceptPolicy CookieJar::acceptPolicy() const
{
    loadIfNeeded();
    return m_acceptCookies;
}

void CookieJar::setAcceptPolicy(AcceptPolicy policy)
{
    loadIfNeeded();
    // Setting the same policy schedules no save; neither policy setter emits cookiesChanged.
    if (policy == m_acceptCookies)
        return;
    m_acceptCookies = policy;
    m_saveTimer->changeOccurred();
}

CookieJar::KeepPolicy CookieJar::keepPolicy() const
{
    loadIfNeeded();
    return m_keepCookies;
}

void CookieJar::setKeepPolicy(KeepPolicy policy)
{
    loadIfNeeded();
    if (policy == m_keepCookies)
        return;
    m_keepCookies = policy;
    m_saveTimer->changeOccurred();
}

QStringList CookieJar::blockedCookies() const
{
    loadIfNeeded();
    return m_exceptions_block;
}

QStringList CookieJar::allowedCookies() const
{
    loadIfNeeded();
    return m_exceptions_allow;
}

QStringList CookieJar::allowForSessionCookies() const
{
    loadIfNeeded();
    return m_exceptions_allowForSession;
}

void CookieJar::setList(QStringList &list, const QStringList &value)
{
    loadIfNeeded();
    list = value;
    // Sorting keeps the binary search in Contains valid for the replaced list.
    list.sort();
    m_saveTimer->changeOccurred();
}

void CookieJar::setBlockedCookies(const QStringList &list)
{
    setList(m_exceptions_block, list);
}

void CookieJar::setAllowedCookies(const QStringList &list)
{
    setList(m_exceptions_allow, list);
}

void CookieJar::setAllowForSessionCookies(const QStringList &list)
{
    setList(m_exceptions_allowForSession, list);
}
