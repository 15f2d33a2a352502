#pragma once
// The loopback fake of the web service (tests/support/fake_web_service.py):
// its answers and a suite that starts it once per test program.

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include "support/HttpFakeProcess.h"
#include "QuillonTestPaths.h"

#include <gtest/gtest.h>

#include <memory>

namespace webfake {

using Request = FakeRequest;

// One answer of a scenario; see the script's description for the fields.
struct Answer
{
    QJsonObject o;

    static Answer Status(int status, const QByteArray &body = QByteArray())
    {
        Answer a;
        a.o[QStringLiteral("status")] = status;
        a.o[QStringLiteral("body_b64")] = QString::fromLatin1(body.toBase64());
        return a;
    }
    static Answer Ok(const QByteArray &body = QByteArray()) { return Status(200, body); }
    static Answer Action(const char *action)
    {
        Answer a;
        a.o[QStringLiteral("action")] = QString::fromLatin1(action);
        return a;
    }
    static Answer Chunks(const QStringList &pieces, double gapSeconds)
    {
        Answer a;
        a.o[QStringLiteral("chunks")] = QJsonArray::fromStringList(pieces);
        a.o[QStringLiteral("chunk_delay")] = gapSeconds;
        return a;
    }
    // A body of that many bytes "x", announced by its length or sent in
    // chunks; -1: chunks without end.
    static Answer Fill(qint64 bytes, bool chunked = false)
    {
        Answer a;
        a.o[QStringLiteral("fill")] = double(bytes);
        a.o[QStringLiteral("chunked")] = chunked;
        return a;
    }
    // body with each {{name}} replaced by that field of the request as it
    // was sent, {{name|shape}} by that field as an encoder writes it
    // ({{password|url}}, {{username:password|base64}}; the shapes are listed
    // in fake_web_service.py).
    static Answer Echo(int status, const QString &body)
    {
        Answer a;
        a.o[QStringLiteral("status")] = status;
        a.o[QStringLiteral("body")] = body;
        a.o[QStringLiteral("echo")] = true;
        return a;
    }
    static Answer Redirect(const QString &location)
    {
        Answer a;
        a.o[QStringLiteral("redirect")] = location;
        return a;
    }
    Answer &header(const QString &name, const QString &value)
    {
        QJsonArray list = o.value(QStringLiteral("headers")).toArray();
        list.append(QJsonArray{name, value});
        o[QStringLiteral("headers")] = list;
        return *this;
    }
    // Closes the connection after this answer (a body cut short by the
    // server when the Content-Length promised more).
    Answer &closeAfter()
    {
        o[QStringLiteral("close_after")] = true;
        return *this;
    }
    Answer &delay(double seconds)
    {
        o[QStringLiteral("delay")] = seconds;
        return *this;
    }
};

using Routes = QList<QPair<QString, QList<Answer>>>;

class Service : public HttpFakeProcess
{
public:
    Service() : HttpFakeProcess((QuillonTestSourceDir() + QStringLiteral("/tests/support/fake_web_service.py"))) {}

    // "127.0.0.1:<port>" of the trusted TLS listener: a bare host value.
    QString hostPort() const { return QStringLiteral("127.0.0.1:%1").arg(httpsPort()); }

    // Replaces the scenario and forgets what was recorded so far.
    bool load(const Routes &routes)
    {
        QJsonObject table;
        for (const auto &route : routes) {
            QJsonArray answers;
            for (const Answer &a : route.second)
                answers.append(a.o);
            table[route.first] = answers;
        }
        return loadRoutes(table);
    }
};

// The one fake service of a test program, started on first use and ended
// with the program; null when it did not start. The client trusts the run's
// CA through the environment, as the program does.
// Why the shared service did not start, when it did not.
inline QString &SharedServiceWhy()
{
    static QString why;
    return why;
}

inline Service *SharedService()
{
    static std::unique_ptr<Service> service = [] {
        auto started = std::make_unique<Service>();
        if (!started->start()) {
            SharedServiceWhy() = started->why();
            return std::unique_ptr<Service>();
        }
        qputenv("QUILLON_EXTRA_CA_FILE", started->caFile().toUtf8());
        return started;
    }();
    return service.get();
}

// A suite whose tests share the program's fake service.
class ServiceTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_service = SharedService(); }
    void SetUp() override { ASSERT_NE(s_service, nullptr) << "the fake web service did not start: " << qPrintable(SharedServiceWhy()); }

    // Started by the first suite, shared by all, ended with the program.
    static inline Service *s_service = nullptr;
};

} // namespace webfake
