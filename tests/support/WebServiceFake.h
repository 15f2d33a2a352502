#pragma once
// Drives tests/support/fake_web_service.py, the loopback fake of the web
// service: starts it once per test program (with its per-run CA), loads
// scenarios and reads back what it received. Every wait is bounded.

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

#include <gtest/gtest.h>

#include <memory>

namespace webfake {

struct Request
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
    Answer &delay(double seconds)
    {
        o[QStringLiteral("delay")] = seconds;
        return *this;
    }
};

using Routes = QList<QPair<QString, QList<Answer>>>;

class Service
{
public:
    bool start()
    {
        if (!m_dir.isValid())
            return false;
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (python.isEmpty())
            return false;
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(python, {QStringLiteral(QUILLON_TEST_SOURCE_DIR "/tests/support/fake_web_service.py"),
                                 QStringLiteral("--dir"), m_dir.path()});
        if (!m_process.waitForStarted(10000))
            return false;
        const QList<QByteArray> words = readLine(30000).trimmed().split(' ');
        if (words.size() != 4 || words[0] != "ports")
            return false;
        m_ports[0] = words[1].toInt();
        m_ports[1] = words[2].toInt();
        m_ports[2] = words[3].toInt();
        return true;
    }

    ~Service()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.closeWriteChannel();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }

    QString caFile() const { return m_dir.filePath(QStringLiteral("ca.pem")); }

    // "https://127.0.0.1:<port>" for the listener "http", "https" or "untrusted".
    QString base(const QString &listener = QStringLiteral("https")) const
    {
        if (listener == QLatin1String("http"))
            return QStringLiteral("http://127.0.0.1:%1").arg(m_ports[0]);
        if (listener == QLatin1String("untrusted"))
            return QStringLiteral("https://127.0.0.1:%1").arg(m_ports[2]);
        return QStringLiteral("https://127.0.0.1:%1").arg(m_ports[1]);
    }
    // "127.0.0.1:<port>" of the trusted TLS listener: a bare host value.
    QString hostPort() const { return QStringLiteral("127.0.0.1:%1").arg(m_ports[1]); }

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
        const QString file = m_dir.filePath(QStringLiteral("scenario.json"));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        out.write(QJsonDocument(QJsonObject{{QStringLiteral("routes"), table}}).toJson());
        out.close();
        return command("scenario " + file.toUtf8());
    }

    QList<Request> requests()
    {
        QList<Request> list;
        const QString file = m_dir.filePath(QStringLiteral("record.json"));
        if (!command("record " + file.toUtf8()))
            return list;
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly))
            return list;
        for (const QJsonValue &value : QJsonDocument::fromJson(in.readAll()).array()) {
            const QJsonObject o = value.toObject();
            Request r;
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
        QElapsedTimer timer;
        timer.start();
        while (!m_process.canReadLine()) {
            if (timer.elapsed() > milliseconds || m_process.state() == QProcess::NotRunning)
                return QByteArray();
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
    int m_ports[3] = {0, 0, 0};
};

// A suite whose tests share one fake service, started once per program. The
// client trusts the run's CA through the environment, as the program does.
class ServiceTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static std::unique_ptr<Service> service = [] {
            auto started = std::make_unique<Service>();
            if (!started->start())
                return std::unique_ptr<Service>();
            qputenv("QUILLON_EXTRA_CA_FILE", started->caFile().toUtf8());
            return started;
        }();
        s_service = service.get();
    }
    void SetUp() override { ASSERT_NE(s_service, nullptr) << "the fake web service did not start"; }

    // Started by the first suite, shared by all, ended with the program.
    static inline Service *s_service = nullptr;
};

} // namespace webfake
