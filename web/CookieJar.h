#pragma once
// CookieJar: a persistent cookie store for the program's network access.
// Its persistent cookies and three per-host exception lists live in
// "cookies.ini" in the per-user data folder (load and save use the same
// one); its accept and keep policies in the default settings store, group
// "cookies". The policies and lists decide what a server may set; an
// AutoSaver writes the jar a few seconds after a change. Session cookies
// are never written.
//
// No network access manager or view installs a jar today; it is complete
// for the one that will.
//
// Private browsing is the jar's own flag (the web engine has no process-wide
// one): while it is on, nothing is stored or handed out.
//
// Belongs to the thread that made it; its saver needs that thread's event
// loop. Nothing is locked.

#include <QDataStream>
#include <QList>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QStringList>

class AutoSaver;

class CookieJar : public QNetworkCookieJar
{
    Q_OBJECT
    Q_PROPERTY(AcceptPolicy acceptPolicy READ acceptPolicy WRITE setAcceptPolicy)
    Q_PROPERTY(KeepPolicy keepPolicy READ keepPolicy WRITE setKeepPolicy)
    Q_PROPERTY(QStringList blockedCookies READ blockedCookies WRITE setBlockedCookies)
    Q_PROPERTY(QStringList allowedCookies READ allowedCookies WRITE setAllowedCookies)
    Q_PROPERTY(QStringList allowForSessionCookies READ allowForSessionCookies WRITE setAllowForSessionCookies)

public:
    enum AcceptPolicy { AcceptAlways = 0, AcceptNever = 1, AcceptOnlyFromSitesNavigatedTo = 2 };
    Q_ENUM(AcceptPolicy)
    enum KeepPolicy { KeepUntilExpire = 0, KeepUntilExit = 1, KeepUntilTimeLimit = 2 };
    Q_ENUM(KeepPolicy)

    // saveDelayMs and saveMaxWaitMs: the saver's intervals (tests shrink them).
    explicit CookieJar(QObject *parent = nullptr, int saveDelayMs = 3000, int saveMaxWaitMs = 15000);
    ~CookieJar() override;

    QList<QNetworkCookie> cookiesForUrl(const QUrl &url) const override;
    bool setCookiesFromUrl(const QList<QNetworkCookie> &cookieList, const QUrl &url) override;

    AcceptPolicy acceptPolicy() const;
    void setAcceptPolicy(AcceptPolicy policy);
    KeepPolicy keepPolicy() const;
    void setKeepPolicy(KeepPolicy policy);
    QStringList blockedCookies() const;
    void setBlockedCookies(const QStringList &list);
    QStringList allowedCookies() const;
    void setAllowedCookies(const QStringList &list);
    QStringList allowForSessionCookies() const;
    void setAllowForSessionCookies(const QStringList &list);

    void setPrivateBrowsing(bool on) { m_privateBrowsing = on; }
    bool privateBrowsing() const { return m_privateBrowsing; }

    // The folder of "cookies.ini": the per-user data folder.
    static QString CookieFolder();
    // The jar's cookies, all of them (session ones too); loads first.
    QList<QNetworkCookie> cookies() const;

signals:
    void cookiesChanged();

public slots:
    void clear();
    void loadSettings();

private slots:
    void save();

private:
    void load();
    void loadIfNeeded() const;
    void purgeOldCookies();
    void setList(QStringList &list, const QStringList &value);

    bool m_loaded = false;
    AutoSaver *m_saveTimer; // child of this
    AcceptPolicy m_acceptCookies = AcceptOnlyFromSitesNavigatedTo;
    KeepPolicy m_keepCookies = KeepUntilExpire;
    QStringList m_exceptions_block;
    QStringList m_exceptions_allow;
    QStringList m_exceptions_allowForSession;
    bool m_privateBrowsing = false;
};

// The stream form of a cookie list: version 23, the count, then each cookie's
// full Set-Cookie text as a byte array. Reading any other version gives an
// empty list.
QDataStream &operator<<(QDataStream &stream, const QList<QNetworkCookie> &list);
QDataStream &operator>>(QDataStream &stream, QList<QNetworkCookie> &list);
