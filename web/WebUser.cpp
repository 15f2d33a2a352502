#include "web/WebUser.h"

#include "web/ScriptJson.h"

WebUser::WebUser(const QJsonValue &object)
{
    using namespace ScriptJson;
    const QJsonValue id = Member(object, QStringLiteral("id"));
    if (Present(id))
        account_id = ToULongLong(id);
    const QJsonValue accountId = Member(object, QStringLiteral("account_id"));
    if (Present(accountId))
        account_id = ToULongLong(accountId);
    const QJsonValue name = Member(object, QStringLiteral("username"));
    if (!name.isNull())
        username = Text(name);
    const QJsonValue plan = Member(object, QStringLiteral("plan_id"));
    if (Present(plan))
        plan_id = ToLongLong(plan);
}

bool WebUser::JsonStringToBool(const QString &text)
{
    return !(text == QLatin1String("0") || text.toLower() == QLatin1String("false"));
}
