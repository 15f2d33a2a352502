#pragma once
// The loopback fake of the issue tracker (tests/support/fake_tracker.py):
// its answers and a suite that shares one started fake.

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QSslCertificate>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include "support/HttpFakeProcess.h"
#include "QuillonTestPaths.h"

#include <gtest/gtest.h>

#include <memory>

using RecordedRequest = FakeRequest;

// One answer of a scenario: status, headers in order, body; or an action.
struct FakeAnswer
{
    int status = 200;
    QList<QPair<QString, QString>> headers;
    QByteArray body;
    QString action; // "reset", "silence", "close" or empty

    static FakeAnswer Ok(const QByteArray &body = QByteArray()) { FakeAnswer a; a.body = body; return a; }
    static FakeAnswer Status(int status, const QByteArray &body = QByteArray())
    {
        FakeAnswer a;
        a.status = status;
        a.body = body;
        return a;
    }
    static FakeAnswer Action(const QString &action) { FakeAnswer a; a.action = action; return a; }
    FakeAnswer &with(const QString &name, const QString &value)
    {
        headers.append({name, value});
        return *this;
    }
};

class TrackerFake : public HttpFakeProcess
{
public:
    static QString script()
    {
        return (QuillonTestSourceDir() + QStringLiteral("/tests/support/fake_tracker.py"));
    }

    TrackerFake() : HttpFakeProcess(script()) {}

    QList<QSslCertificate> ca() const { return QSslCertificate::fromPath(caFile()); }

    // routes: "METHOD /path" or "/path" -> answers in turn, the last repeated.
    // Forgets what was recorded so far.
    bool load(const QList<QPair<QString, QList<FakeAnswer>>> &routes)
    {
        QJsonObject table;
        for (const auto &route : routes) {
            QJsonArray answers;
            for (const FakeAnswer &a : route.second) {
                QJsonObject o;
                o[QStringLiteral("status")] = a.status;
                QJsonArray headers;
                for (const auto &h : a.headers)
                    headers.append(QJsonArray{h.first, h.second});
                o[QStringLiteral("headers")] = headers;
                o[QStringLiteral("body_b64")] = QString::fromLatin1(a.body.toBase64());
                if (!a.action.isEmpty())
                    o[QStringLiteral("action")] = a.action;
                answers.append(o);
            }
            table[route.first] = answers;
        }
        return loadRoutes(table);
    }
};

// A suite whose tests share one fake tracker, started once.
class TrackerFakeTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_fake = new TrackerFake;
        if (!s_fake->start()) {
            delete s_fake;
            s_fake = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete s_fake;
        s_fake = nullptr;
    }
    void SetUp() override { ASSERT_NE(s_fake, nullptr) << "the fake tracker did not start"; }

    static inline TrackerFake *s_fake = nullptr;
};
