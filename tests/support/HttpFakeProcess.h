/*
 * Runs a Python script as a child process and talks to it in lines over its standard input and
 * output. start() waits for one line naming three ports, and each later command writes one line
 * and waits for an "ok" line back. Files travel through a private temporary folder: the script is
 * given its path as --dir, the scenario JSON is written there before the "scenario" command, and
 * the record is read from there after the "record" command. FakeRequest holds one decoded entry of
 * that record. The ports, base() and the commands mean nothing until start() has returned true.
 */
#pragma once
// Drives one of the loopback HTTP fakes (tests/support/fake_*.py, built on
// fake_http_base.py): starts it with its per-run CA, loads scenarios and
// reads back what it received. Every wait is bounded.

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
#include <QStringList>
#include <QTemporaryDir>

// One request as the fake received it.
struct FakeRequest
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
        // A linear scan in arrival order, so a header sent twice yields only its first value;
        // callers tell an absent header apart with isNull().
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

class HttpFakeProcess
{
public:
    explicit HttpFakeProcess(QString script) : m_script(std::move(script)) {}
    HttpFakeProcess(const HttpFakeProcess &) = delete;
    HttpFakeProcess &operator=(const HttpFakeProcess &) = delete;

    // False with why() saying what went wrong (the fake's own errors go to
    // the test's error output).
    bool start()
    {
        if (!m_dir.isValid())
            return fail(QStringLiteral("no temporary folder: ") + m_dir.errorString());
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (python.isEmpty())
            return fail(QStringLiteral("no python3 on the PATH"));
        // Only standard error is forwarded, so standard output stays free for the protocol lines
        // that readLine() consumes.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(python, {m_script, QStringLiteral("--dir"), m_dir.path()});
        if (!m_process.waitForStarted(10000))
            return fail(QStringLiteral("python3 did not start: ") + m_process.errorString());
        // The first line must read "ports <http> <https> <untrusted>"; for example "ports 40001
        // 40002 40003" fills m_ports with {40001, 40002, 40003}. On a timeout or an early exit
        // readLine() returns an empty line, which fails the word check below.
        const QByteArray line = readLine(30000).trimmed();
        const QList<QByteArray> words = line.split(' ');
        if (words.size() != 4 || words[0] != "ports") {
            // Tells a script that died at start apart from one that is still running but silent or
            // said something else.
            if (m_process.state() == QProcess::NotRunning)
                return fail(QStringLiteral("%1 ended with exit code %2 before it named its ports")
                                .arg(m_script)
                                .arg(m_process.exitCode()));
            return fail(QStringLiteral("%1 named no ports within 30 s (it said \"%2\")")
                            .arg(m_script, QString::fromUtf8(line)));
        }
        for (int i = 0; i < 3; ++i)
            m_ports[i] = words[i + 1].toInt();
        return true;
    }
    const QString &why() const { return m_why; }

    ~HttpFakeProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            // Closing the input ends the command stream first; the process is killed only if it is
            // still running 5 s later.
            m_process.closeWriteChannel();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }

    QString caFile() const { return m_dir.filePath(QStringLiteral("ca.pem")); }
    // Ports of the listeners "http", "https" and "untrusted".
    int httpPort() const { return m_ports[0]; }
    int httpsPort() const { return m_ports[1]; }
    int untrustedPort() const { return m_ports[2]; }

    // "https://127.0.0.1:<port>" and the like for each listener.
    QString base(const QString &listener = QStringLiteral("https")) const
    {
        if (listener == QLatin1String("http"))
            return QStringLiteral("http://127.0.0.1:%1").arg(m_ports[0]);
        if (listener == QLatin1String("untrusted"))
            return QStringLiteral("https://127.0.0.1:%1").arg(m_ports[2]);
        // Any other name, the default "https" among them, maps to the middle port.
        return QStringLiteral("https://127.0.0.1:%1").arg(m_ports[1]);
    }

    // table: "METHOD /path" or "/path" -> the answers in turn (the last
    // repeated). Replaces the scenario and forgets what was recorded.
    bool loadRoutes(const QJsonObject &table)
    {
        const QString file = m_dir.filePath(QStringLiteral("scenario.json"));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        // The file holds {"routes": table} and is complete and closed before the command names its
        // path to the script.
        out.write(QJsonDocument(QJsonObject{{QStringLiteral("routes"), table}}).toJson());
        out.close();
        return command("scenario " + file.toUtf8());
    }

    QList<FakeRequest> requests()
    {
        QList<FakeRequest> list;
        const QString file = m_dir.filePath(QStringLiteral("record.json"));
        // If the script does not answer "ok" the list is empty, which looks the same as a run with
        // no requests.
        if (!command("record " + file.toUtf8()))
            return list;
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly))
            return list;
        for (const QJsonValue &value : QJsonDocument::fromJson(in.readAll()).array()) {
            const QJsonObject o = value.toObject();
            FakeRequest r;
            r.listener = o.value(QStringLiteral("listener")).toString();
            r.method = o.value(QStringLiteral("method")).toString();
            r.target = o.value(QStringLiteral("target")).toString();
            for (const QJsonValue &h : o.value(QStringLiteral("headers")).toArray())
                r.headers.append({h.toArray().at(0).toString(), h.toArray().at(1).toString()});
            // Head and body arrive base64-encoded, so bytes that are not valid UTF-8 survive the
            // JSON.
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
        // Waits in 100 ms slices, so an exited process is noticed within one slice instead of
        // waiting out the whole limit.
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
        // The write result is not checked; a command that never arrives shows up as the 10 s wait
        // below ending without "ok".
        m_process.waitForBytesWritten(5000);
        return readLine(10000).trimmed() == "ok";
    }

    bool fail(const QString &why)
    {
        m_why = why;
        return false;
    }

    const QString m_script;
    QString m_why;
    QTemporaryDir m_dir;
    QProcess m_process;
    // Zero until start() parses the ports line.
    int m_ports[3] = {0, 0, 0};
};
