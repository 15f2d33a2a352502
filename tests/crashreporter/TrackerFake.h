#pragma once
// Drives tests/support/fake_tracker.py, the loopback fake of the issue
// tracker: starts it (with its per-run CA), loads scenarios and reads back
// what it received. Every wait is bounded.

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

#include <gtest/gtest.h>

#include <memory>

struct RecordedRequest
{
    QString listener; // "http", "https" or "untrusted"
    QString method;
    QString target;
    QList<QPair<QString, QString>> headers; // in the order received
    QByteArray head;                        // raw request line and headers
    QByteArray body;

    // The first header of that name (case-insensitive), or a null string.
    QString header(const QString &name) const
    {
        for (const auto &h : headers) {
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        }
        return QString();
    }
    QStringList headerNames() const
    {
        QStringList names;
        for (const auto &h : headers)
            names << h.first;
        return names;
    }
};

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

class TrackerFake
{
public:
    static QString script()
    {
        return QStringLiteral(QUILLON_TEST_SOURCE_DIR "/tests/support/fake_tracker.py");
    }

    bool start()
    {
        if (!m_dir.isValid())
            return false;
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (python.isEmpty())
            return false;
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(python, {script(), QStringLiteral("--dir"), m_dir.path()});
        if (!m_process.waitForStarted(10000))
            return false;
        const QByteArray line = readLine(30000);
        const QList<QByteArray> words = line.trimmed().split(' ');
        if (words.size() != 4 || words[0] != "ports")
            return false;
        m_httpPort = words[1].toInt();
        m_httpsPort = words[2].toInt();
        m_untrustedPort = words[3].toInt();
        return true;
    }

    ~TrackerFake()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.closeWriteChannel();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }

    int httpPort() const { return m_httpPort; }
    int httpsPort() const { return m_httpsPort; }
    int untrustedPort() const { return m_untrustedPort; }
    QString caFile() const { return m_dir.filePath(QStringLiteral("ca.pem")); }
    QList<QSslCertificate> ca() const { return QSslCertificate::fromPath(caFile()); }

    // "http://127.0.0.1:<port>" and the like for each listener.
    QString base(const QString &listener = QStringLiteral("https")) const
    {
        if (listener == QLatin1String("http"))
            return QStringLiteral("http://127.0.0.1:%1").arg(m_httpPort);
        if (listener == QLatin1String("untrusted"))
            return QStringLiteral("https://127.0.0.1:%1").arg(m_untrustedPort);
        return QStringLiteral("https://127.0.0.1:%1").arg(m_httpsPort);
    }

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
        const QString file = m_dir.filePath(QStringLiteral("scenario.json"));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        out.write(QJsonDocument(QJsonObject{{QStringLiteral("routes"), table}}).toJson());
        out.close();
        return command("scenario " + file.toUtf8());
    }

    QList<RecordedRequest> requests()
    {
        QList<RecordedRequest> list;
        const QString file = m_dir.filePath(QStringLiteral("record.json"));
        if (!command("record " + file.toUtf8()))
            return list;
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly))
            return list;
        const QJsonArray entries = QJsonDocument::fromJson(in.readAll()).array();
        for (const QJsonValue &value : entries) {
            const QJsonObject o = value.toObject();
            RecordedRequest r;
            r.listener = o.value(QStringLiteral("listener")).toString();
            r.method = o.value(QStringLiteral("method")).toString();
            r.target = o.value(QStringLiteral("target")).toString();
            for (const QJsonValue &h : o.value(QStringLiteral("headers")).toArray())
                r.headers.append({h.toArray().at(0).toString(), h.toArray().at(1).toString()});
            r.head = QByteArray::fromBase64(o.value(QStringLiteral("head_b64")).toString().toLatin1());
            r.body = QByteArray::fromBase64(o.value(QStringLiteral("body_b64")).toString().toLatin1());
            list.append(r);
        }
        return list;
    }

private:
    QByteArray readLine(int milliseconds)
    {
        QByteArray line;
        QElapsedTimer timer;
        timer.start();
        while (!m_process.canReadLine()) {
            if (timer.elapsed() > milliseconds || m_process.state() == QProcess::NotRunning)
                return line;
            m_process.waitForReadyRead(100);
        }
        return m_process.readLine();
    }

    bool command(const QByteArray &text)
    {
        m_process.write(text + '\n');
        m_process.waitForBytesWritten(5000);
        return readLine(10000).trimmed() == "ok";
    }

    QTemporaryDir m_dir;
    QProcess m_process;
    int m_httpPort = 0;
    int m_httpsPort = 0;
    int m_untrustedPort = 0;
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
