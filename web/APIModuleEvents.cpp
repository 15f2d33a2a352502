// APIModule: the account's events and ingest transports.
#include "web/APIModule.h"

#include "Control/DebugLog.h"
#include "settings/GlobalSettings.h"
#include "settings/HarvolySettings.h"
#include "settings/SettingsObject.h"
#include "web/HttpHandler.h"
#include "web/ScriptJson.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace {

// Used by FetchPage and IsEventTakenDown: up to six requests for one page or one check.
constexpr int kPageTries = 6;
// Must match the "=20" in the events URL: a page holding fewer than 20 events ends its phase.
constexpr int kEventPageSize = 20;
// Drives the draft page count: total 25 gives ceil(25 / 10) = 3 pages.
constexpr double kDraftPageSize = 10.0;
// The service decides how many pages there are, and each may hold the
// calling thread for the time-out: no list is read past 2000 events, far
// more than an account has.
constexpr int kMostEvents = 2000;
// 2000 / 20 = 100 pages per phase, at most.
constexpr int kMostEventPages = kMostEvents / kEventPageSize;
// 2000 / 10 = 200 draft pages, at most.
constexpr auto kMostDraftPages = static_cast<unsigned long long>(kMostEvents / kDraftPageSize);

// Used as the first draft page answer in cached mode. It has no "total", so total stays 0 and no
// further page is asked for.
const char kCachedDrafts[] =
    "{\"before\":0,\"after\":0,\"data\":[{\"id\":1,\"short_name\":\"Cache\",\"full_name\":\"Cache\"}]}";

} // namespace

// A linear scan by id: an event already in the list, from an earlier page or phase, is not added
// twice.
bool APIModule::ChannelAlreadyAdded(const QList<WebChannel> &list, const WebChannel *channel)
{
    for (const WebChannel &c : list) {
        if (c.id == channel->id)
            return true;
    }
    return false;
}

// On success text holds the page. After failing, text, error and status are those of the last try,
// which the caller reports.
bool APIModule::FetchPage(const QString &url, const char *phase, QString &text, int &error,
                          int &status)
{
    for (int i = 0; i < kPageTries; ++i) {
        bool ok = false;
        ApiRequest(Verb::Get, QUrl(url), QByteArray(), ok, text, error, status);
        if (ok)
            return true;
        DebugLog(QStringLiteral("APIModule::GetChannels %1 failed - %i - %s").arg(QLatin1String(phase)).toUtf8().constData(),
                 error, AnswerSummary(status, text));
        if (status == 401)
            return false; // the refresh did not help: no further try
        if (ServiceCallTime::RemainingMs() == 0)
            return false; // the call's time is spent
    }
    return false;
}

// Reads the page's "data" array; a missing array gives false and a size of -1. Each element with
// an id and a new id is appended to both list and the shared m_channels. Events count each element
// with an id, duplicates included; drafts count every element plus one per array, so 3 elements
// with one lacking an id add 4.
bool APIModule::ReadEvents(const QJsonValue &page, bool draft, unsigned long long accountId,
                           QList<WebChannel> &list, int &count, int *appended, QString *cursor,
                           bool cursorOnFirst, int *size)
{
    const QJsonValue data = ScriptJson::Member(page, QStringLiteral("data"));
    if (!data.isArray()) {
        if (size)
            *size = -1;
        return false;
    }
    const QJsonArray elements = data.toArray();
    if (size)
        *size = int(elements.size());
    int added = 0;
    for (const QJsonValue &element : elements) {
        if (draft)
            ++count;
        if (!ScriptJson::Present(ScriptJson::Member(element, QStringLiteral("id"))))
            continue;
        const WebChannel channel(accountId, element, draft);
        if (!draft)
            ++count;
        if (ChannelAlreadyAdded(list, &channel))
            continue;
        list.append(channel);
        m_channels->append(channel);
        // With cursorOnFirst the cursor keeps the first new id (ids 50, 49, ... give "&id=50");
        // otherwise it moves to the last new id.
        if (cursor && (!cursorOnFirst || added == 0))
            *cursor = QStringLiteral("&id=") + QString::number(channel.id);
        ++added;
    }
    if (draft)
        ++count; // the array itself counts once more
    if (appended)
        *appended = added;
    return true;
}

// The result is only the drafts' success: failed event pages end their phase but do not turn the
// result false.
bool APIModule::GetChannels(QList<WebChannel> &list, QString &text, int &error, int &status)
{
    // One time budget covers every request of this call; FetchPage stops retrying once it is
    // spent.
    const ServiceCallTime call(m_timeoutMs);
    const bool cached = m_cachedMode.load();
    if (!cached)
        SetApiHost();
    list.clear();
    // m_channels is shared by all callers and rebuilt here from the pages read.
    m_channels->clear();
    int newer = 0, older = 0, drafts = 0;
    WebUser user;
    GetUser(user);
    const QString accountPath = ApiBase() + QStringLiteral("/accounts/") + QString::number(user.account_id);

    if (!cached) {
        struct Phase
        {
            const char *query;
            const char *title;
            const char *name;
            int *count;
            bool cursorOnFirst;
        };
        // Newer pages are read before older ones, each phase with its own cursor that starts
        // empty.
        const Phase phases[] = {{"newer", "Newer", "newer", &newer, true},
                                {"older", "Older", "older", &older, false}};
        for (const Phase &phase : phases) {
            QString cursor;
            // A page that repeats one before appends nothing, which ends the
            // phase; a service that makes up new events forever meets the bound.
            for (int fetched = 0;; ++fetched) {
                if (fetched == kMostEventPages) {
                    DebugLog("APIModule::GetChannels %s: no further page after %i", phase.name, fetched);
                    break;
                }
                DebugLog(QStringLiteral("APIModule::GetChannels %1 %2").arg(QLatin1String(phase.title), cursor));
                const QString url = accountPath + QStringLiteral("/events?format=compact&") +
                                    QLatin1String(phase.query) + QStringLiteral("=20") + cursor;
                int appended = 0, size = -1;
                if (FetchPage(url, phase.name, text, error, status)) {
                    DebugLog(QStringLiteral("APIModule::GetChannels %1 success!").arg(QLatin1String(phase.name)));
                    QJsonValue page;
                    ScriptJson::Parse(text, page);
                    ReadEvents(page, false, user.account_id, list, *phase.count, &appended, &cursor,
                               phase.cursorOnFirst, &size);
                }
                DebugLog("This run %i", size < 0 ? 0 : size + 1);
                // A failed fetch leaves appended at 0 and size at -1, so either check ends the
                // phase.
                if (appended == 0 || size != kEventPageSize)
                    break;
            }
        }
    }

    // Drafts: the first page tells how many there are.
    bool ok = false;
    if (cached) {
        text = QString::fromLatin1(kCachedDrafts);
        error = 0;
        ok = true;
    } else {
        ApiRequest(Verb::Get, QUrl(accountPath + QStringLiteral("/draft_events?format=compact&page=1")),
                   QByteArray(), ok, text, error, status);
    }
    bool draftsOk = false;
    if (ok) {
        QJsonValue page;
        QString parseError;
        // A parse failure is only logged; the code below still reads whatever page holds.
        if (!ScriptJson::Parse(text, page, &parseError)) {
            DebugLog("Has Uncaught Exceptions");
            DebugLogFlush();
            DebugLog(QStringLiteral("- ") + parseError);
        }
        unsigned long long total = 0;
        const QJsonValue totalValue = ScriptJson::Member(page, QStringLiteral("total"));
        if (ScriptJson::Present(totalValue))
            total = ScriptJson::ToULongLong(totalValue);
        // The count comes from the first page alone; a later page is never used to change it.
        const auto pages = static_cast<unsigned long long>(std::ceil(double(total) / kDraftPageSize));
        draftsOk = ReadEvents(page, true, user.account_id, list, drafts, nullptr, nullptr, false, nullptr);
        if (!cached) {
            DebugLog("APIModule::GetChannels Items: %i pages: %i", total, pages);
            if (pages > kMostDraftPages)
                DebugLog("APIModule::GetChannels drafts: no page after %i is read", kMostDraftPages);
            QString previous = text;
            // Each page must be read before the next is asked for; with pages 3 this asks for
            // pages 2 and 3.
            for (unsigned long long n = 2; draftsOk && pages > 1 && n <= std::min(pages, kMostDraftPages); ++n) {
                DebugLog("APIModule::GetChannels Getting page: %i", n);
                ApiRequest(Verb::Get,
                           QUrl(accountPath + QStringLiteral("/draft_events?format=compact&page=") +
                                QString::number(n)),
                           QByteArray(), ok, text, error, status);
                // A body equal to the one before is taken as the end of the drafts and read no
                // further.
                if (ok && text == previous) {
                    DebugLog("APIModule::GetChannels drafts: page %i repeats the one before", n);
                    break;
                }
                previous = text;
                QJsonValue next;
                // A failed request, a parse error or a page without a data array makes draftsOk
                // false, which ends the loop and the call's result.
                draftsOk = ok && ScriptJson::Parse(text, next) &&
                           ReadEvents(next, true, user.account_id, list, drafts, nullptr, nullptr, false, nullptr);
            }
        }
    }
    DebugLog("APIModule::GetChannels result Newer %i Older %i Drafts %i", newer, older, drafts);
    return draftsOk;
}

bool APIModule::IsEventTakenDown(const WebChannel *channel)
{
    const ServiceCallTime call(m_timeoutMs);
    // In cached mode no event is ever reported as taken down.
    if (m_cachedMode.load())
        return false;
    SetApiHost();
    WebUser user;
    GetUser(user);
    const QUrl url(ApiBase() + QStringLiteral("/accounts/") + QString::number(user.account_id) +
                   QStringLiteral("/events/") + QString::number(channel->id) +
                   QStringLiteral("/availability"));
    bool ok = false;
    QString text;
    int error = 0, status = 0;
    for (int i = 0; i < kPageTries; ++i) {
        ApiRequest(Verb::Get, url, QByteArray(), ok, text, error, status);
        // A 401 ends the tries at once; other failures use up all six.
        if (ok || status == 401)
            break;
    }
    // An error code of 203 is checked before ok, so it counts as taken down even when the last try
    // failed.
    if (error == 203)
        return true;
    if (!ok)
        return false;
    QJsonValue answer;
    ScriptJson::Parse(text, answer);
    // Only the text "false", in any letter case, means taken down; a missing or unreadable member
    // gives false.
    return ScriptJson::Text(ScriptJson::Member(answer, QStringLiteral("available"))).toLower() ==
           QLatin1String("false");
}

bool APIModule::GetEntryPoints(QList<WebEntryPoint> &list, QString &text, int &error, int &status)
{
    const ServiceCallTime call(m_timeoutMs);
    SetApiHost();
    list.clear();
    error = 0;
    if (m_cachedMode.load()) {
        QString primary, backup;
        if (settings::HarvolySettings *s = GetSettings()) {
            primary = s->GetGlobal()->StaticPrimaryPoint();
            backup = s->GetGlobal()->StaticBackupPoint();
        }
        // The user, password and URL fields below come from the WebQuality built from the two
        // settings texts.
        const WebQuality points(QString(), 0, 0, 0, QString(), QString(), primary, backup);
        // The texts are escaped, so a quote in a password stays valid JSON.
        auto quoted = [](QString value) { return QLatin1Char('"') + Encode(value) + QLatin1Char('"'); };
        text = QStringLiteral("{\"rtmp\":{\"total\":1,\"data\":[{\"id\":1,\"ip\":\"127.0.0.1\",\"username\":") +
               quoted(points.m_primaryUser) + QStringLiteral(",\"password\":") +
               quoted(points.m_primaryPassword) + QStringLiteral(",\"primary_point\":") +
               quoted(points.m_primaryUrl) + QStringLiteral(",\"backup_point\":") +
               quoted(points.m_backupUrl) +
               QStringLiteral(",\"rtmp_stream_id\":0,\"location\":null}]}}");
    } else {
        WebUser user;
        GetUser(user);
        bool ok = false;
        ApiRequest(Verb::Get,
                   QUrl(ApiBase() + QStringLiteral("/accounts/") + QString::number(user.account_id) +
                        QStringLiteral("/broadcast_transports?names=rtmp")),
                   QByteArray(), ok, text, error, status);
        if (!ok)
            return false;
    }
    QJsonValue answer;
    ScriptJson::Parse(text, answer);
    const QJsonValue rtmp = ScriptJson::Member(answer, QStringLiteral("rtmp"));
    const QJsonValue data = ScriptJson::Member(rtmp, QStringLiteral("data"));
    // Both shapes are checked: an answer without an rtmp object or a data array gives an empty
    // list and still returns true.
    if (rtmp.isObject() && data.isArray()) {
        for (const QJsonValue &element : data.toArray()) {
            // Elements without an id are skipped.
            if (ScriptJson::Present(ScriptJson::Member(element, QStringLiteral("id"))))
                list.append(WebEntryPoint(QStringLiteral("rtmp"), element));
        }
    }
    return true;
}
