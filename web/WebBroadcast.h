#pragma once
// A broadcast as the service created it: the transport type, the quality
// streams with their publishing points, the URLs (without scheme) of the
// broadcast and of its video post, and the expiry. A plain value.

#include "web/WebEntryPoint.h"

#include <QJsonValue>
#include <QList>
#include <QString>

class WebBroadcast
{
public:
    WebBroadcast() = default;
    explicit WebBroadcast(const QJsonValue &answer);

    // The same type, URLs and qualities (each cloned); expiry 0.
    WebBroadcast *Clone() const;

    QString m_transportType;
    QList<WebQuality> m_transportQualities;
    QString m_liveVideoPostUrl;
    QString m_broadcastUrl;
    long long m_expiresInSeconds = 0;
};
