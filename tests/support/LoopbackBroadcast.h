#pragma once
// Makes the web client live on the loopback fake service: one broadcast
// whose qualities name their RTMP points (application "live", with the
// publishing login). The plain form has the normal level alone, primary on
// 127.0.0.1 and backup on 127.0.0.2, as the RTMP writer's tests and the
// broadcast chain's need it.

#include "support/WebServiceFake.h"
#include "web/APIModule.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// One quality of the broadcast: its name ("Normal", "HD", ...), and the
// host and stream name of each point.
struct LoopbackPoint {
    QString name;
    QString primaryHost, primaryStream;
    QString backupHost, backupStream;
};

// The service's answer to a broadcast's creation: qualities naming the
// points with the publishing login, and the broadcast's own address.
inline QByteArray CreatedBroadcast(const webfake::Service &service, const QString &user, const QString &password,
                                   const std::vector<LoopbackPoint> &points)
{
    const QString point = QStringLiteral("rtmp://%1:%2@%3/live/%4");
    QJsonArray qualities;
    for (const LoopbackPoint &p : points)
        qualities.append(QJsonObject{{"name", p.name},
                                     {"primary_point", point.arg(user, password, p.primaryHost, p.primaryStream)},
                                     {"backup_point", point.arg(user, password, p.backupHost, p.backupStream)}});
    const QJsonObject created{{"transport", QJsonObject{{"type", "rtmp"}, {"qualities", qualities}}},
                              {"followup_resources", QJsonObject{{"broadcast", "//" + service.hostPort() + "/b/5"}}},
                              {"broadcast_expires_in_seconds", 3600}};
    return QJsonDocument(created).toJson(QJsonDocument::Compact);
}

// Signs the web client in on the fake service, whose broadcast for event 9
// names the points: what the login leaves behind before a start request.
inline void SignInOnLoopback(webfake::Service &service, const QString &user, const QString &password,
                             const std::vector<LoopbackPoint> &points)
{
    ASSERT_TRUE(service.load(
        {{"GET /tokens/acc", {webfake::Answer::Ok("{\"account_id\":7}")}},
         {"GET /accounts/7", {webfake::Answer::Ok("{\"id\":7,\"username\":\"u\",\"plan_id\":1}")}},
         {"POST /accounts/7/events/9/broadcasts",
          {webfake::Answer::Ok(CreatedBroadcast(service, user, password, points))}}}));
    APIModule *api = APIModule::getInstance();
    api->SetTokens({QStringLiteral("acc"), QStringLiteral("ref")});
    api->SetApiHost();
    ASSERT_TRUE(api->GetUserInfoFromToken());
    BroadcastRequest request = api->GetBroadcastRequest();
    request.eventId = 9;
    request.entryPoint = WebEntryPoint(QStringLiteral("rtmp"), QStringLiteral("e1"), QString());
    api->SetBroadcastRequest(request);
}

inline void GoLiveOnLoopback(webfake::Service &service, const QString &user, const QString &password,
                             const std::vector<LoopbackPoint> &points)
{
    SignInOnLoopback(service, user, password, points);
    if (::testing::Test::HasFatalFailure())
        return;
    APIModule *api = APIModule::getInstance();
    QString text;
    int error = 0, status = 0;
    std::unique_ptr<WebBroadcast> b(api->CreateBroadcast(false, text, error, status));
    ASSERT_NE(b, nullptr) << text.toStdString();
    api->SetCurrentBroadcast(b.get());
}

inline void GoLiveOnLoopback(webfake::Service &service, const QString &user, const QString &password,
                             const QString &primaryStream, const QString &backupStream)
{
    GoLiveOnLoopback(service, user, password,
                     {{QStringLiteral("Normal"), QStringLiteral("127.0.0.1"), primaryStream, QStringLiteral("127.0.0.2"),
                       backupStream}});
}
