/*
 * Builds and sends usage events: DoMixpanelEvent asks BuildDocument for a JSON text, in which
 * BuildProperties gathers facts by level into heap values that GenerateAttributeList writes out
 * and DeleteProperties frees. The text is Base64-encoded into a query for the analytics server and
 * handed to a new MixpanelRequest kept in m_requests. Finished requests are deleted whenever a new
 * event starts, and StopRequests, registered once as an application post routine, gives the rest a
 * bounded wait before aborting them. The capture device lister is the one piece shared across
 * threads, behind its own lock.
 */
#include "web/MixPanel.h"

#include "Control/DebugLog.h"
#include "Control/RootTarget.h"
#include "Control/commands/DeviceCommands.h"
#include "QuillonVersion.h"
#include "settings/SettingsObject.h"
#include "web/APIModule.h"
#include "web/HttpHandler.h"
#include "web/MixpanelRequest.h"
#include "web/WebUser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QUrl>

#include <mutex>

#include <unistd.h>

MixPanel *MixPanel::m_instance = nullptr;

namespace {

// The total wait StopAtExit gives running requests before they are aborted.
constexpr int kStopWaitMs = 2000;

std::mutex g_listerLock;
MixPanel::CaptureDeviceLister g_lister; // guarded by g_listerLock

// Runs as a post routine when the application object is torn down; StopRequests does nothing if no
// instance was ever made.
void StopAtExit()
{
    MixPanel::StopRequests(kStopWaitMs);
}

mixpanel_property_value *Text(const QString &text)
{
    auto *v = new mixpanel_property_value;
    v->text = text;
    return v;
}

mixpanel_property_value *List(const QStringList &list)
{
    auto *v = new mixpanel_property_value;
    v->isList = true;
    v->list = list;
    return v;
}

} // namespace

MixPanel::MixPanel() = default;

// Deletes every request, finished or not, and clears m_instance only when it points here, so
// another MixPanel leaves the shared pointer alone.
MixPanel::~MixPanel()
{
    // Destroying a request aborts its exchange and waits for its thread.
    qDeleteAll(m_requests);
    m_requests.clear();
    if (m_instance == this)
        m_instance = nullptr;
}

MixPanel *MixPanel::Instance()
{
    if (!m_instance)
        m_instance = new MixPanel;
    return m_instance;
}

void MixPanel::DoMixpanelEvent(const QString &name, int level)
{
    const QString document = BuildDocument(name, level);
    const QString data = EncodeMixpanelRequest(document);
    const QString server = GlobalValue(settings::gkey::AnalyticsServer);
    // Only an https address is used, so an event never goes out over plain HTTP; anything else is
    // logged by event name and dropped before any request is made.
    if (!server.startsWith(QLatin1String("https://"))) {
        DebugLog("MixPanel: the analytics server is not an https address: \"%s\" not sent", name);
        return;
    }
    // The Base64 goes percent-encoded: "+", "/" and "=" are not plain
    // characters of a query.
    const QByteArray target = server.toUtf8() + "/track/?data=" + QUrl::toPercentEncoding(data) + "&ip=1";
    const QUrl url = QUrl::fromEncoded(target, QUrl::StrictMode);
    // Finished requests are pruned before each new one, so the list holds only the still-running
    // ones plus this one.
    DropFinishedRequests();
    // The post routine is registered once per process, and only when an application object exists
    // to run it.
    static std::once_flag once;
    if (QCoreApplication::instance())
        std::call_once(once, [] { qAddPostRoutine(&StopAtExit); });
    m_requests.append(new MixpanelRequest(url));
}

QString MixPanel::BuildDocument(const QString &name, int level)
{
    // The properties become a JSON object text first, and their values are freed before the outer
    // document is assembled around the fully escaped event name.
    PropertyList properties = BuildProperties(level);
    const DocumentList document{{QStringLiteral("event"), EscapeAttributeValueQuoted(name)},
                                {QStringLiteral("properties"), GenerateAttributeList(properties)}};
    DeleteProperties(properties);
    return GenerateAttributeListSafe(document);
}

MixPanel::PropertyList MixPanel::BuildProperties(int level)
{
    PropertyList p;
    // Levels build on each other. A level of 0 or less sends an empty properties object, 1 adds
    // the seven program and system facts, and 2 adds six hardware, account and screen entries. A
    // level of 3 or more also adds four capture and stream settings. For example, level 2 gives 13
    // entries, minus any empty lists.
    if (level > 0) {
        p.emplace_back(QStringLiteral("token"), Text(GlobalValue(settings::gkey::mixpanel_token)));
        p.emplace_back(QStringLiteral("app_name"), Text(QStringLiteral("Quillon")));
        p.emplace_back(QStringLiteral("Version"), Text(QStringLiteral(QUILLON_VERSION)));
        p.emplace_back(QStringLiteral("OS"), Text(GetOSName()));
        p.emplace_back(QStringLiteral("OSVersion"), Text(GetOSVersion()));
        p.emplace_back(QStringLiteral("HWModel"), Text(GetModel()));
        p.emplace_back(QStringLiteral("SystemVersion"), Text(GetSystemVersion()));
    }
    if (level > 1) {
        p.emplace_back(QStringLiteral("CaptureDevices"), List(GetCaptureDevices()));
        p.emplace_back(QStringLiteral("CPU"), List(GetCPUs()));
        p.emplace_back(QStringLiteral("GPU"), List(GetGPUs()));
        p.emplace_back(QStringLiteral("Memory"), Text(QString::number(GetPhysicalMemory())));
        p.emplace_back(QStringLiteral("account_id"), Text(GetAccountName()));
        p.emplace_back(QStringLiteral("ScreenResolution"), List(GetScreenResolutions()));
    }
    if (level > 1 && level != 2) {
        p.emplace_back(QStringLiteral("CaptureResolution"), Text(GetCaptureResolution()));
        p.emplace_back(QStringLiteral("StreamingQuality"), Text(GetStreamingQuality()));
        p.emplace_back(QStringLiteral("SelectedCaptureDevice"), Text(GetSelectedCaptureDevice()));
        p.emplace_back(QStringLiteral("RecordingLocally"),
                       Text(GetIsLocallyRecording() ? QStringLiteral("Yes") : QStringLiteral("No")));
    }
    return p;
}

void MixPanel::DeleteProperties(PropertyList &properties)
{
    for (auto &p : properties)
        delete p.second;
    properties.clear();
}

QString MixPanel::GenerateAttributeList(const PropertyList &properties)
{
    QStringList entries;
    for (const auto &p : properties) {
        // Keys get full JSON escaping, while values go through EscapeAttributeValue, which turns
        // quotes into apostrophes and flattens whitespace.
        const mixpanel_property_value &v = *p.second;
        if (!v.isList) {
            entries << EscapeAttributeValueQuoted(p.first) + QStringLiteral(": \"") + EscapeAttributeValue(v.text) +
                           QLatin1Char('"');
            continue;
        }
        if (v.list.isEmpty())
            continue; // an empty list is left out
        QStringList items;
        for (const QString &item : v.list)
            items << QLatin1Char('"') + EscapeAttributeValue(item) + QLatin1Char('"');
        entries << EscapeAttributeValueQuoted(p.first) + QStringLiteral(": [") + items.join(QLatin1Char(',')) +
                       QLatin1Char(']');
    }
    return QStringLiteral("{ %1 }").arg(entries.join(QStringLiteral(", ")));
}

// Values are written as they stand, so each must already be valid JSON: a quoted string or an
// object from GenerateAttributeList.
QString MixPanel::GenerateAttributeListSafe(const DocumentList &pairs)
{
    QStringList entries;
    for (const auto &p : pairs)
        entries << EscapeAttributeValueQuoted(p.first) + QStringLiteral(": ") + p.second;
    return QStringLiteral("{ %1 }").arg(entries.join(QStringLiteral(", ")));
}

// Example: say "hi", a tab, then there becomes say 'hi' there. The quotes turn into apostrophes,
// the tab into a space, runs of spaces collapse and the ends are trimmed.
QString MixPanel::EscapeAttributeValue(const QString &value)
{
    QString text = value;
    text.replace(QLatin1Char('"'), QLatin1Char('\''));
    for (QChar &c : text) {
        if (!c.isPrint())
            c = QLatin1Char(' ');
    }
    // Backslashes are kept, written as JSON escapes so the document stays valid.
    return text.simplified().replace(QLatin1Char('\\'), QLatin1String("\\\\"));
}

QString MixPanel::EscapeAttributeValueQuoted(const QString &value)
{
    return QLatin1Char('"') + JsonEscape(value) + QLatin1Char('"');
}

QString MixPanel::JsonEscape(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\') + QString(c);
        else if (c.unicode() < 0x20)
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString MixPanel::EncodeMixpanelRequest(const QString &document)
{
    return QString::fromLatin1(document.toUtf8().toBase64());
}

QString MixPanel::GetOSName()
{
    return QStringLiteral("Linux");
}

QString MixPanel::GetSysCtlResult(const char *name)
{
    return ::GetSysCtlResult(name);
}

QString MixPanel::GetModel()
{
    return GetSysCtlResult("hw.model");
}

QString MixPanel::GetOSVersion()
{
    const QString version = GetSystemVersion();
    DebugLog(QStringLiteral("MAC Version: ") + version + QLatin1Char(' ') + QString::number(version.size()));
    return GetSysCtlResult("kern.osrelease") + QLatin1Char(' ') + GetSysCtlResult("kern.osversion");
}

QString MixPanel::GetSystemVersion()
{
    return OsReleaseVersionId(QStringLiteral("/etc/os-release"));
}

// Takes the first line that starts with VERSION_ID= after trimming and strips one pair of matching
// single or double quotes, so VERSION_ID="12.1" gives 12.1. An unreadable file or no such line
// gives an empty text.
QString MixPanel::OsReleaseVersionId(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
        if (!line.startsWith("VERSION_ID="))
            continue;
        QByteArray value = line.mid(int(sizeof("VERSION_ID=") - 1));
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        return QString::fromUtf8(value);
    }
    return QString();
}

// The page count times the page size, e.g. 4,000,000 pages of 4096 bytes give 16,384,000,000; 0
// when either value is unavailable.
long long MixPanel::GetPhysicalMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return static_cast<long long>(pages) * pageSize;
}

QStringList MixPanel::GetCPUs()
{
    return {};
}

QStringList MixPanel::GetGPUs()
{
    return {};
}

QStringList MixPanel::GetScreenResolutions()
{
    return {};
}

void MixPanel::SetCaptureDeviceLister(CaptureDeviceLister lister)
{
    std::lock_guard<std::mutex> lock(g_listerLock);
    g_lister = std::move(lister);
}

// The lister is copied under the lock and called outside it, so a slow lister never blocks
// SetCaptureDeviceLister and a swap during the call does not affect this one.
std::vector<MixPanel::CaptureDevice> MixPanel::CaptureDevices()
{
    CaptureDeviceLister lister;
    {
        std::lock_guard<std::mutex> lock(g_listerLock);
        lister = g_lister;
    }
    return lister ? lister() : std::vector<CaptureDevice>();
}

QStringList MixPanel::GetCaptureDevices()
{
    QStringList names;
    for (const CaptureDevice &d : CaptureDevices())
        names << d.first;
    // With no lister or no devices the list is "None", so the entry is never left out as empty.
    if (names.isEmpty())
        names << QStringLiteral("None");
    return names;
}

QString MixPanel::GetSelectedCaptureDevice()
{
    const QString selected = GlobalValue(settings::gkey::capture_device);
    for (const CaptureDevice &d : CaptureDevices()) {
        if (d.second == selected)
            return d.first;
    }
    return QStringLiteral("None");
}

QString MixPanel::GetCaptureResolution()
{
    GetSettingDeviceResolutionCmd cmd;
    ExecuteThroughRoot(&cmd);
    return QStringLiteral("%1x%2").arg(cmd.m_width).arg(cmd.m_height);
}

// The name comes from the first visible level row whose type matches the current settings level;
// it is empty when settings are missing or no visible row matches.
QString MixPanel::GetStreamingQuality()
{
    settings::HarvolySettings *s = GetSettings();
    if (!s)
        return QString();
    const auto current = s->GetCurrentSettingsLevel();
    for (const settings::LevelNameEntry &row : settings::LEVELS_NAMES) {
        if (row.isHidden) // Medium, High and HD only stream inside a combination
            continue;
        if (row.type == current)
            return QString::fromUtf8(row.name);
    }
    return QString();
}

bool MixPanel::GetIsLocallyRecording()
{
    return GlobalValue(settings::gkey::savetofile);
}

QString MixPanel::GetAccountName()
{
    WebUser user;
    if (!APIModule::getInstance()->GetUser(user))
        return QString(); // nobody logged in
    return QString::number(user.account_id);
}

void MixPanel::DropFinishedRequests()
{
    for (auto it = m_requests.begin(); it != m_requests.end();) {
        if ((*it)->IsFinished()) {
            delete *it;
            it = m_requests.erase(it);
        } else {
            ++it;
        }
    }
}

int MixPanel::RunningRequests() const
{
    int n = 0;
    for (const MixpanelRequest *r : m_requests)
        n += r->IsFinished() ? 0 : 1;
    return n;
}

// The first pass shares one waitMs budget across all requests: with 2000 ms and a first request
// taking 1500 ms, the second waits at most 500. The second pass aborts each request still running
// and waits up to 5 s for it, then the finished ones are deleted.
void MixPanel::StopRequests(int waitMs)
{
    if (!m_instance)
        return;
    QElapsedTimer timer;
    timer.start();
    for (MixpanelRequest *r : m_instance->m_requests)
        r->Wait(int(qMax<qint64>(0, waitMs - timer.elapsed())));
    for (MixpanelRequest *r : m_instance->m_requests) {
        if (!r->IsFinished()) {
            r->Abort();
            r->Wait(5000);
        }
    }
    m_instance->DropFinishedRequests();
}
