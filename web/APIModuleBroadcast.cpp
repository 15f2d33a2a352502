// APIModule: the broadcast's life on the service, its publishing points and
// the background checks while live.
#include "web/APIModule.h"

#include "Control/DebugLog.h"
#include "Control/RootTarget.h"
#include "Control/commands/EncodingCommands.h"
#include "settings/GlobalSettings.h"
#include "settings/HarvolySettings.h"
#include "settings/SecretMask.h"
#include "settings/SettingsObject.h"
#include "web/HttpHandler.h"
#include "web/ScriptJson.h"

#include <QFile>
#include <QFileInfo>

#include <climits>

namespace {

// Tries per broadcast call in RepeatBroadcastCall. A 401 that outlasts ApiRequest's own refresh
// ends them early; six failures of another kind log "try 1 of 6" through "try 6 of 6" and then
// return false.
constexpr int kBroadcastTries = 6;
// A screenshot of this many bytes or fewer is removed without upload, since no legal JPEG is that
// small.
constexpr qint64 kSmallestJpeg = 125;
// The cached login's sample answer: yields an empty broadcast.
const char kCachedBroadcast[] = "{\"broadcast\":{},\"videos\":[]}";

// Escaped takes its text by value, so Encode's in-place escaping works on a copy and the caller's
// text is left as it was.
QString Escaped(QString text)
{
    return APIModule::Encode(text);
}

// Latin-1 bytes of a text; characters beyond Latin-1 become "?".
QByteArray Latin1(const QString &text)
{
    // Used for ids, names and codecs; the stream title is sent as UTF-8 instead, so its characters
    // beyond Latin-1 survive.
    return text.toLatin1();
}

// A publishing point for the log: no credentials, the stream key masked.
QString LogAddress(const QString &url, const QString &stream)
{
    // MaskServerText works on std::string, hence the round trip through toStdString; the stream
    // key is masked on its own and joined after a "/".
    return QString::fromStdString(MaskServerText(url.toStdString())) + QStringLiteral("/") + MaskStreamKey(stream);
}

} // namespace

void APIModule::SetBroadcastRequest(const ::BroadcastRequest &request)
{
    // The whole request is replaced under m_mutex, so GetBroadcastRequest never returns part of an
    // old request mixed with part of a new one.
    MutexLocker hold(m_mutex);
    m_request = request;
}

::BroadcastRequest APIModule::GetBroadcastRequest() const
{
    MutexLocker hold(m_mutex);
    // Returns a copy taken under the lock, which callers then use without holding m_mutex.
    return m_request;
}

WebBroadcast *APIModule::CreateBroadcast(bool notifyFollowers, QString &text, int &error, int &status)
{
    // Bounds the whole call, including any token refresh inside ApiRequest, by the module's
    // time-out.
    const ServiceCallTime call(m_timeoutMs);
    SetApiHost();
    // One snapshot of the request, so a concurrent SetBroadcastRequest cannot mix two requests
    // into one body.
    const ::BroadcastRequest request = GetBroadcastRequest();
    // With no entry point chosen, a default WebEntryPoint's id and type are sent.
    const WebEntryPoint entry = request.entryPoint.value_or(WebEntryPoint());
    // The JSON body is built by hand; each text value passes through Escaped so quotes and
    // backslashes cannot end its string literal early.
    QByteArray body = "{\"transport\":{\"id\":\"" + Latin1(Escaped(entry.m_id)) + "\",\"type\":\"" +
                      Latin1(Escaped(entry.m_type)) + "\",\"qualities\":[";
    // first keeps a comma from preceding the first quality, so three qualities give
    // {..},{..},{..}.
    bool first = true;
    for (const WebQuality &q : request.qualities) {
        if (!first)
            body += ',';
        first = false;
        body += "{\"name\":\"" + Latin1(Escaped(q.m_name)) + "\",\"bitrate\":" + QByteArray::number(q.m_bitrate) +
                ",\"width\": " + QByteArray::number(q.m_width) + ",\"height\":" + QByteArray::number(q.m_height);
        // The codec object appears only when at least one codec is named; with only a video codec
        // it reads {"video":"..."} with no leading comma.
        if (!q.m_audioCodec.isEmpty() || !q.m_videoCodec.isEmpty()) {
            body += ",\"codec\":{";
            if (!q.m_audioCodec.isEmpty())
                body += "\"audio\":\"" + Latin1(Escaped(q.m_audioCodec)) + "\"";
            if (!q.m_audioCodec.isEmpty() && !q.m_videoCodec.isEmpty())
                body += ',';
            if (!q.m_videoCodec.isEmpty())
                body += "\"video\":\"" + Latin1(Escaped(q.m_videoCodec)) + "\"";
            body += '}';
        }
        // Each quality is sent with angle 1.
        body += ",\"angle\":1}";
    }
    body += "]},\"stream_title\":\"" + Escaped(request.streamTitle).toUtf8() + "\",\"notify_followers\":" +
            (notifyFollowers ? "true" : "false") + "}";

    // Read once, so the request branch and the parse check below agree even if the mode changes
    // during the call.
    const bool cached = m_cachedMode.load();
    if (cached) {
        // The cached login skips the service and parses this fixed sample answer instead.
        text = QString::fromLatin1(kCachedBroadcast);
        error = 0;
    } else {
        WebUser user;
        GetUser(user);
        bool ok = false;
        // The address is the API base, then /accounts/<account id>/events/<event id>/broadcasts;
        // account 7 and event 42 give .../accounts/7/events/42/broadcasts.
        ApiRequest(Verb::Post,
                   QUrl(ApiBase() + QStringLiteral("/accounts/") + QString::number(user.account_id) +
                        QStringLiteral("/events/") + QString::number(qulonglong(request.eventId)) +
                        QStringLiteral("/broadcasts")),
                   body, ok, text, error, status);
        // On failure, text, error and status already hold what ApiRequest set.
        if (!ok)
            return nullptr;
    }
    QJsonValue answer;
    // In cached mode a parse failure falls through, and a record is still built from answer.
    if (!ScriptJson::Parse(text, answer) || !answer.isObject()) {
        // Going live without publishing points helps nobody.
        if (!cached) {
            DebugLog("APIModule::CreateBroadcast the answer is no broadcast record");
            return nullptr;
        }
    }
    // The caller owns this record; SetCurrentBroadcast keeps a clone of it rather than the record
    // itself.
    auto *broadcast = new WebBroadcast(answer);
    PostCommandToMainThread(new SaveNextFrameCmd(0));
    if (settings::HarvolySettings *s = GetSettings()) {
        auto global = s->GetGlobal();
        // A positive expiry turns the broadcast limit on and stores its seconds, clamped to
        // INT_MAX; zero or less turns it off and stores 0. An expiry of 3600 gives true and 3600.
        const long long expiry = broadcast->m_expiresInSeconds;
        global->Set(settings::gkey::rtmp_broadcast_limit, expiry > 0);
        global->Set(settings::gkey::rtmp_broadcast_time_limit,
                    expiry > 0 ? int(std::min<long long>(expiry, INT_MAX)) : 0);
    }
    return broadcast;
}

void APIModule::SetCurrentBroadcast(const WebBroadcast *broadcast)
{
    MutexLocker lock(m_mutex);
    // The old record is deleted before the new one is set, all under m_mutex, so readers that take
    // the lock never see a freed record.
    delete m_currentBroadcast.exchange(nullptr);
    if (broadcast) {
        DebugLog("APIModule::SetCurrentBroadcast Setting Broadcast %d", (unsigned long long)(quintptr)broadcast);
        // The module keeps its own clone, so the caller may delete broadcast afterwards.
        WebBroadcast *clone = broadcast->Clone();
        m_currentBroadcast = clone;
        DebugLog("APIModule::SetCurrentBroadcast Setting Broadcast %d - %d",
                 (unsigned long long)(quintptr)broadcast, (unsigned long long)(quintptr)clone);
    }
}

void APIModule::ReleaseBroadcast()
{
    MutexLocker lock(m_mutex);
    // Nothing happens when no broadcast is current; null is stored before the delete, so IsLive
    // reads false from then on.
    WebBroadcast *current = m_currentBroadcast.load();
    if (!current)
        return;
    const auto address = (unsigned long long)(quintptr)current;
    DebugLog("APIModule::ReleaseBroadcast Setting to NULL 1 %d", address);
    m_currentBroadcast = nullptr;
    delete current;
    DebugLog("APIModule::ReleaseBroadcast Setting to NULL 2 %d", address);
    DebugLog("APIModule::ReleaseBroadcast Set to NULL %d", 0);
}

bool APIModule::CurrentUrl(bool videoPost, QString &url)
{
    // Taken before the lock, so m_baseLock inside GetServerProtocol and m_mutex are never held
    // together here.
    const QString scheme = GetServerProtocol();
    MutexLocker lock(m_mutex);
    const WebBroadcast *current = m_currentBroadcast.load();
    if (!current)
        return false;
    // The stored URL follows the scheme, for example "https:" plus the broadcast URL; videoPost
    // picks the live video post URL over the broadcast URL.
    url = scheme + (videoPost ? current->m_liveVideoPostUrl : current->m_broadcastUrl);
    return true;
}

bool APIModule::RepeatBroadcastCall(Verb verb, const QUrl &url, const QByteArray &body, QString &text,
                                    int &error, int &status, bool *lasting401, const char *logLine)
{
    // Cleared first, so callers see false on success and on failures other than 401.
    if (lasting401)
        *lasting401 = false;
    for (int i = 0; i < kBroadcastTries; ++i) {
        if (logLine)
            DebugLog(logLine, (unsigned long long)(quintptr)m_currentBroadcast.load());
        bool ok = false;
        ApiRequest(verb, url, body, ok, text, error, status);
        if (ok)
            return true;
        const char *method = verb == Verb::Delete ? "DELETE" : verb == Verb::Put ? "PUT" : verb == Verb::Post ? "POST" : "GET";
        DebugLog("APIModule: %s %s: try %d of %d failed (HTTP %d, error %d)", method, url.path(), i + 1,
                 kBroadcastTries, status, error);
        // ApiRequest has already refreshed once and repeated after a 401, so a 401 here means the
        // token was refused and further tries would not help.
        if (status == 401) {
            if (lasting401)
                *lasting401 = true;
            return false;
        }
    }
    return false;
}

void APIModule::DeleteBroadcast(bool expired, QString &text, int &error, int &status)
{
    const ServiceCallTime call(m_timeoutMs);
    // With the cached login there is nothing on the service to delete.
    if (m_cachedMode.load())
        return;
    SetApiHost();
    QString url;
    // When not live, returns without touching text, error or status.
    if (!CurrentUrl(false, url))
        return;
    // The expired flag reaches the service as a query parameter.
    if (expired)
        url += QStringLiteral("?broadcast_expired=true");
    // The broadcast by its address on the service; the tries' lines below
    // give the record's own address.
    DebugLog("APIModule::DeleteBroadcast %s", QUrl(url).path());
    RepeatBroadcastCall(Verb::Delete, QUrl(url), QByteArray(), text, error, status, nullptr,
                        "APIModule::DeleteBroadcast Deleting broadcast ID %d");
}

bool APIModule::ArchiveBroadcast(bool notifyFollowers, QString &text, int &error, int &status)
{
    const ServiceCallTime call(m_timeoutMs);
    // With the cached login, success is reported without any request.
    if (m_cachedMode.load())
        return true;
    SetApiHost();
    QString url;
    if (!CurrentUrl(true, url))
        return false;
    // Form-style body; notifyFollowers false gives draft=false&notify_followers=false.
    const QByteArray body = QByteArray("draft=false&notify_followers=") + (notifyFollowers ? "true" : "false");
    return RepeatBroadcastCall(Verb::Put, QUrl(url), body, text, error, status, nullptr, nullptr);
}

bool APIModule::DeleteVideos(QString &text, int &error, int &status)
{
    const ServiceCallTime call(m_timeoutMs);
    if (m_cachedMode.load())
        return true;
    SetApiHost();
    QString url;
    if (!CurrentUrl(true, url))
        return false;
    return RepeatBroadcastCall(Verb::Delete, QUrl(url), QByteArray(), text, error, status, nullptr, nullptr);
}

void APIModule::SendScreenshot(QString filePath, int second)
{
    if (m_cachedMode.load()) {
        // Only the cached mode and a too-small file remove the screenshot; the other early returns
        // leave the file in place.
        QFile::remove(filePath);
        return;
    }
    SetApiHost();
    QString url;
    if (!CurrentUrl(false, url)) {
        DebugLog("APIModule::SendScreenshot trying to send a screenshot while not live.");
        return;
    }
    const QFileInfo info(filePath);
    if (!info.exists())
        return;
    if (info.size() <= kSmallestJpeg) {
        DebugLog("UploadFileInThread::Start File size of screenshot is smaller than the smallest legal jpg");
        QFile::remove(filePath);
        return;
    }
    DebugLog("Saving frame at %d seconds to %s/thumbnails", second, url);
    OAuthData tokens;
    Tokens(tokens);
    // The upload goes through this thread's handler with a copy of the token pair taken under
    // m_tokenLock.
    Http()->GetResponseFileSend(QUrl(url + QStringLiteral("/thumbnails")), filePath, second, &tokens);
}

void APIModule::CheckBroadcastTakenDown()
{
    if (m_cachedMode.load())
        return;
    SetApiHost();
    QString url;
    if (!CurrentUrl(false, url))
        return;
    OAuthData tokens;
    Tokens(tokens);
    // The availability check likewise goes through this thread's handler with a token copy.
    Http()->CheckIsStreamAvailable(url, &tokens);
}

std::unique_ptr<WebQuality> APIModule::GetCurrentPoint(QString name)
{
    DebugLog("APIModule::GetCurrentPoint Getting point for %s", name);
    MutexLocker lock(m_mutex);
    // Profile names may end in " Quality", so "High Quality" is matched as "High" (8 characters
    // chopped).
    if (name.endsWith(QLatin1String(" Quality")))
        name.chop(8);
    const WebBroadcast *current = m_currentBroadcast.load();
    if (!current)
        return nullptr;
    for (const WebQuality &quality : current->m_transportQualities) {
        if (quality.m_name == name) {
            // The point carries the publishing credentials: logged without them.
            DebugLog("APIModule::GetCurrentPoint Found point %s",
                     LogAddress(quality.m_primaryUrl, quality.m_primaryStream));
            // Each point found raises the use count; ReleasePoint lowers it, never below zero, and
            // ignores a null quality.
            ++m_pointUseCount;
            // A copy made under the lock, so it stays valid after the broadcast is released or
            // replaced.
            return std::make_unique<WebQuality>(quality);
        }
    }
    return nullptr;
}

void APIModule::ReleasePoint(const WebQuality *quality)
{
    MutexLocker lock(m_mutex);
    if (m_pointUseCount > 0 && quality)
        --m_pointUseCount;
}

int APIModule::PointUseCount()
{
    MutexLocker lock(m_mutex);
    // Read under m_mutex, so it agrees with the changes made by GetCurrentPoint and ReleasePoint.
    return m_pointUseCount;
}
