#include "web/WebEntryPoint.h"

#include "web/ScriptJson.h"

WebEntryPoint::WebEntryPoint(const QString &type, const QString &id, const QString &ip)
    : m_id(id), m_ip(ip), m_type(type)
{
}

WebEntryPoint::WebEntryPoint(const QString &type, const QJsonValue &object) : m_type(type)
{
    ScriptJson::ReadField(object, QStringLiteral("id"), m_id);
    const QJsonValue ip = ScriptJson::Member(object, QStringLiteral("ip"));
    if (!ip.isNull())
        m_ip = ScriptJson::Text(ip);
}

WebQuality::WebQuality(const QString &name, unsigned long long bitrate, int width, int height,
                       const QString &audioCodec, const QString &videoCodec,
                       const QString &primaryPoint, const QString &backupPoint)
    : m_name(name), m_bitrate(bitrate), m_width(width), m_height(height), m_audioCodec(audioCodec),
      m_videoCodec(videoCodec), m_primaryPoint(primaryPoint), m_backupPoint(backupPoint)
{
    Split();
}

WebQuality::WebQuality(const QJsonValue &object)
{
    using ScriptJson::ReadField;
    QString text;
    ReadField(object, QStringLiteral("name"), m_name);
    if (ReadField(object, QStringLiteral("bitrate"), text))
        m_bitrate = text.toULongLong();
    if (ReadField(object, QStringLiteral("width"), text))
        m_width = text.toInt();
    if (ReadField(object, QStringLiteral("height"), text))
        m_height = text.toInt();
    ReadField(object, QStringLiteral("primary_point"), m_primaryPoint);
    ReadField(object, QStringLiteral("backup_point"), m_backupPoint);
    if (ReadField(object, QStringLiteral("codec"), text)) {
        const QJsonValue codec = ScriptJson::Member(object, QStringLiteral("codec"));
        ReadField(codec, QStringLiteral("audio"), m_audioCodec);
        ReadField(codec, QStringLiteral("video"), m_videoCodec);
    }
    Split();
}

WebQuality WebQuality::Clone() const
{
    return WebQuality(m_name, m_bitrate, m_width, m_height, m_audioCodec, m_videoCodec,
                      m_primaryPoint, m_backupPoint);
}

void WebQuality::Split()
{
    ParseServerAddr(m_primaryPoint, m_primaryUrl, m_primaryStream, m_primaryUser, m_primaryPassword);
    ParseServerAddr(m_backupPoint, m_backupUrl, m_backupStream, m_backupUser, m_backupPassword);
}

void WebQuality::ParseServerAddr(const QString &address, QString &url, QString &stream,
                                 QString &user, QString &password)
{
    static const QString kSchemeEnd = QStringLiteral("://");
    url.clear();
    stream.clear();
    user.clear();
    password.clear();
    QString scheme;
    QString rest = address;
    const int schemeAt = rest.indexOf(kSchemeEnd);
    if (schemeAt >= 0) {
        scheme = rest.left(schemeAt + 3);
        rest = rest.mid(schemeAt + 3);
    }
    const int slash = rest.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0) {
        stream = rest.mid(slash + 1);
        rest = rest.left(slash);
    }
    const int at = rest.indexOf(QLatin1Char('@'));
    if (at >= 0) {
        QString credentials = rest.left(at);
        rest = rest.mid(at + 1);
        const int colon = credentials.indexOf(QLatin1Char(':'));
        if (colon >= 0) {
            password = credentials.mid(colon + 1);
            credentials = credentials.left(colon);
        }
        user = credentials;
    }
    url = scheme + rest;
}
