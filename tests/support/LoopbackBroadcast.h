#pragma once
// Makes the web client live on the loopback fake service: one broadcast
// whose normal-level quality names the primary point on 127.0.0.1 and the
// backup on 127.0.0.2 (RTMP, application "live", with the publishing
// login), as the RTMP writer's tests and the broadcast chain's need it.

#include "support/WebServiceFake.h"
#include "web/APIModule.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

inline void GoLiveOnLoopback(webfake::Service &service, const QString &user, const QString &password,
                             const QString &primaryStream, const QString &backupStream)
{
    const QString point = QStringLiteral("rtmp://%1:%2@%3/live/%4");
    const QJsonObject quality{{"name", "Normal"},
                              {"primary_point", point.arg(user, password, "127.0.0.1", primaryStream)},
                              {"backup_point", point.arg(user, password, "127.0.0.2", backupStream)}};
    const QJsonObject created{{"transport", QJsonObject{{"type", "rtmp"}, {"qualities", QJsonArray{quality}}}},
                              {"followup_resources", QJsonObject{{"broadcast", "//" + service.hostPort() + "/b/5"}}},
                              {"broadcast_expires_in_seconds", 3600}};
    ASSERT_TRUE(service.load(
        {{"GET /tokens/acc", {webfake::Answer::Ok("{\"account_id\":7}")}},
         {"GET /accounts/7", {webfake::Answer::Ok("{\"id\":7,\"username\":\"u\",\"plan_id\":1}")}},
         {"POST /accounts/7/events/9/broadcasts",
          {webfake::Answer::Ok(QJsonDocument(created).toJson(QJsonDocument::Compact))}}}));
    APIModule *api = APIModule::getInstance();
    api->SetTokens({QStringLiteral("acc"), QStringLiteral("ref")});
    api->SetApiHost();
    ASSERT_TRUE(api->GetUserInfoFromToken());
    api->m_eventId = 9;
    api->m_entryPoint = std::make_unique<WebEntryPoint>(QStringLiteral("rtmp"), QStringLiteral("e1"), QString());
    QString text;
    int error = 0, status = 0;
    std::unique_ptr<WebBroadcast> b(api->CreateBroadcast(false, text, error, status));
    ASSERT_NE(b, nullptr) << text.toStdString();
    api->SetCurrentBroadcast(b.get());
}
