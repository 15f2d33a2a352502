#include "web/WebBroadcast.h"

#include "web/ScriptJson.h"

#include <QJsonArray>

WebBroadcast::WebBroadcast(const QJsonValue &answer)
{
    using namespace ScriptJson;
    QString text;
    const QJsonValue transport = Member(answer, QStringLiteral("transport"));
    if (ReadField(answer, QStringLiteral("transport"), text)) {
        ReadField(transport, QStringLiteral("type"), m_transportType);
        const QJsonValue qualities = Member(transport, QStringLiteral("qualities"));
        if (qualities.isArray()) {
            for (const QJsonValue &quality : qualities.toArray())
                m_transportQualities.append(WebQuality(quality));
        }
    }
    if (ReadField(answer, QStringLiteral("followup_resources"), text)) {
        const QJsonValue followup = Member(answer, QStringLiteral("followup_resources"));
        ReadField(followup, QStringLiteral("live_video_post"), m_liveVideoPostUrl);
        ReadField(followup, QStringLiteral("broadcast"), m_broadcastUrl);
    }
    if (!Member(answer, QStringLiteral("plan_id")).isNull() &&
        ReadField(answer, QStringLiteral("broadcast_expires_in_seconds"), text)) {
        bool ok = false;
        const long long seconds = text.toLongLong(&ok);
        m_expiresInSeconds = ok ? seconds : 0;
    }
}

WebBroadcast *WebBroadcast::Clone() const
{
    auto *clone = new WebBroadcast;
    clone->m_transportType = m_transportType;
    for (const WebQuality &quality : m_transportQualities)
        clone->m_transportQualities.append(quality.Clone());
    clone->m_liveVideoPostUrl = m_liveVideoPostUrl;
    clone->m_broadcastUrl = m_broadcastUrl;
    return clone;
}
