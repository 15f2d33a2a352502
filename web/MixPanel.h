#pragma once
// MixPanel: the usage analytics client. One call of DoMixpanelEvent turns an
// event name and a detail level into a JSON document of the program's,
// machine's and (at higher levels) capture and stream facts, encodes it as
// UTF-8 and Base64 and starts one MixpanelRequest, which sends it as an
// HTTPS GET on a thread of its own. Nothing waits for the answer.
//
// Threads: the instance, its request list and DoMixpanelEvent belong to the
// main thread (all senders are there); the facts are gathered on it. The
// capture device lister is installed from above (the root) under its own
// small lock. At shut-down running requests get a bounded wait, then are
// aborted.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <list>
#include <utility>
#include <vector>

class MixpanelRequest;

struct mixpanel_property_value
{
    bool isList = false;
    QString text;     // used when isList is clear
    QStringList list; // used when isList is set
};

class MixPanel : public QObject
{
public:
    using PropertyList = std::list<std::pair<QString, mixpanel_property_value *>>;
    using DocumentList = std::list<std::pair<QString, QString>>;
    // One capture device: display name and identifier.
    using CaptureDevice = std::pair<QString, QString>;
    using CaptureDeviceLister = std::function<std::vector<CaptureDevice>()>;

    MixPanel();
    // Releases the list; requests still running are aborted and waited for.
    ~MixPanel() override;

    // The one instance, made on first use. Main thread.
    static MixPanel *Instance();
    static MixPanel *m_instance;

    // Builds, encodes and sends one event; returns at once. Main thread.
    void DoMixpanelEvent(const QString &name, int level);

    // The property list of an event of that level, in sending order; the
    // caller deletes the values (DeleteProperties).
    PropertyList BuildProperties(int level);
    static void DeleteProperties(PropertyList &properties);
    // The whole JSON document of an event.
    QString BuildDocument(const QString &name, int level);

    static QString GenerateAttributeList(const PropertyList &properties);
    static QString GenerateAttributeListSafe(const DocumentList &pairs);
    static QString EscapeAttributeValue(const QString &value);
    static QString EscapeAttributeValueQuoted(const QString &value);
    // Escapes a text for a JSON string (quotes, backslashes, controls).
    static QString JsonEscape(const QString &value);
    static QString EncodeMixpanelRequest(const QString &document);

    QString GetOSName();
    QString GetOSVersion();
    QString GetModel();
    QString GetSystemVersion();
    QString GetSysCtlResult(const char *name);
    QString GetCaptureResolution();
    QString GetStreamingQuality();
    QString GetSelectedCaptureDevice();
    QString GetAccountName();
    QStringList GetCaptureDevices();
    QStringList GetCPUs();
    QStringList GetGPUs();
    QStringList GetScreenResolutions();
    long long GetPhysicalMemory();
    bool GetIsLocallyRecording();

    // The root's capture manager, as a list; an empty function lists none.
    static void SetCaptureDeviceLister(CaptureDeviceLister lister);
    // VERSION_ID of an os-release file, without quotes; empty when missing.
    static QString OsReleaseVersionId(const QString &path);

    // Waits up to waitMs in all for running requests, then aborts the rest
    // and waits for their threads. Main thread; also run at exit.
    static void StopRequests(int waitMs);
    // Requests whose exchange has not ended.
    int RunningRequests() const;

private:
    std::vector<CaptureDevice> CaptureDevices();
    void DropFinishedRequests();

    QList<MixpanelRequest *> m_requests; // main thread only; owned
};
