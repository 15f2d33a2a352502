#pragma once
// The records of publishing: an ingest transport of the account
// (WebEntryPoint) and one quality stream of a broadcast with its primary and
// backup publishing addresses (WebQuality). Plain copyable values.
//
// The field reading rule: a member that is null or whose text form is empty
// leaves the field at its default; otherwise the field takes the text form.
// The publishing addresses carry credentials: never log them whole.

#include <QJsonValue>
#include <QString>

class WebEntryPoint
{
public:
    WebEntryPoint() = default;
    WebEntryPoint(const QString &type, const QString &id, const QString &ip);
    WebEntryPoint(const QString &type, const QJsonValue &object);

    QString m_id;
    QString m_ip;
    QString m_type;
};

class WebQuality
{
public:
    WebQuality() = default;
    WebQuality(const QString &name, unsigned long long bitrate, int width, int height,
               const QString &audioCodec, const QString &videoCodec, const QString &primaryPoint,
               const QString &backupPoint);
    explicit WebQuality(const QJsonValue &object);

    // A new record from the source fields; the split fields come out equal.
    WebQuality Clone() const;

    // Splits "scheme://user:password@host/path/stream" into the url
    // ("scheme://host/path"), the stream name, the user and the password.
    static void ParseServerAddr(const QString &address, QString &url, QString &stream,
                                QString &user, QString &password);

    QString m_name;
    unsigned long long m_bitrate = 0;
    int m_width = 0;
    int m_height = 0;
    QString m_audioCodec;
    QString m_videoCodec;
    QString m_primaryPoint;
    QString m_backupPoint;
    // Always ParseServerAddr of the two points; only the constructors write them.
    QString m_primaryUrl;
    QString m_primaryStream;
    QString m_primaryUser;
    QString m_primaryPassword;
    QString m_backupUrl;
    QString m_backupStream;
    QString m_backupUser;
    QString m_backupPassword;

private:
    void Split();
};
