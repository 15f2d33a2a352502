#pragma once
// One event of the account (a "channel" in the program's words). A plain
// value; two records are the same event when their ids are equal.

#include <QJsonValue>
#include <QString>

#include <vector>

class WebChannel
{
public:
    WebChannel() = default;
    WebChannel(unsigned long long id, const QString &shortName, const QString &fullName,
               unsigned long long accountId, bool draft);
    // Reads "id", "short_name" and "full_name" of one event object.
    WebChannel(unsigned long long accountId, const QJsonValue &object, bool draft);

    // False for "0" and for "false" in any case; true otherwise.
    static bool JsonStringToBool(const QString &text);

    unsigned long long id = 0;
    QString short_name;
    QString full_name;
    unsigned long long account_id = 0;
    bool draft = false;
};

// Logs one event record: "id - %i" and "Short name - %s".
void qDebugChannel(const WebChannel &channel);
// Logs a parsed list: the title line, each record followed by an empty
// line, then the closing rule.
void qDebugChannels(const char *title, const std::vector<WebChannel> &channels);
