#pragma once
// The logged-in account as the service describes it. A plain value.

#include <QJsonValue>
#include <QString>

class WebUser
{
public:
    WebUser() = default;
    // Reads "id", then "account_id" (the later wins), "username" and
    // "plan_id" from an account object; absent members keep the defaults.
    explicit WebUser(const QJsonValue &object);

    // False for "0" and for "false" in any case; true otherwise.
    static bool JsonStringToBool(const QString &text);

    unsigned long long account_id = 0;
    QString username;
    long long plan_id = 0; // -1: the account may not stream
};
