#include "web/WebChannel.h"

#include "Control/DebugLog.h"
#include "web/ScriptJson.h"

WebChannel::WebChannel(unsigned long long id_, const QString &shortName, const QString &fullName,
                       unsigned long long accountId, bool draft_)
    : id(id_), short_name(shortName), full_name(fullName), account_id(accountId), draft(draft_)
{
}

WebChannel::WebChannel(unsigned long long accountId, const QJsonValue &object, bool draft_)
    : account_id(accountId), draft(draft_)
{
    using namespace ScriptJson;
    const QJsonValue idValue = Member(object, QStringLiteral("id"));
    if (Present(idValue))
        id = ToULongLong(idValue);
    const QJsonValue shortName = Member(object, QStringLiteral("short_name"));
    if (!shortName.isNull())
        short_name = Text(shortName);
    const QJsonValue fullName = Member(object, QStringLiteral("full_name"));
    if (!fullName.isNull())
        full_name = Text(fullName);
}

bool WebChannel::JsonStringToBool(const QString &text)
{
    return !(text == QLatin1String("0") || text.toLower() == QLatin1String("false"));
}

void qDebugChannel(const WebChannel &channel)
{
    DebugLog("id - %i", channel.id);
    DebugLog("Short name - %s", channel.short_name);
}

void qDebugChannels(const char *title, const std::vector<WebChannel> &channels)
{
    DebugLog(title);
    for (const WebChannel &channel : channels) {
        qDebugChannel(channel);
        DebugLog("");
    }
    DebugLog("*-----------------------------*");
}
