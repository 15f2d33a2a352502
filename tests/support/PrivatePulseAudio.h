#pragma once
// A PulseAudio server of the test's own: a private socket in a temporary
// folder, a null sink ("quillon_sink", whose monitor is desktop audio) and a
// sine source ("quillon_sine", the default input). While it lives the
// process's clients reach it through PULSE_SERVER. pactl() drives it.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QElapsedTimer>

class PrivatePulseAudio
{
public:
    PrivatePulseAudio()
    {
        if (QStandardPaths::findExecutable("pulseaudio").isEmpty() || !m_dir.isValid())
            return;
        m_server = "unix:" + m_dir.filePath("native");
        QFile conf(m_dir.filePath("pa.pa"));
        if (!conf.open(QIODevice::WriteOnly))
            return;
        conf.write(QString("load-module module-native-protocol-unix socket=%1 auth-anonymous=1\n"
                           "load-module module-null-sink sink_name=quillon_sink\n"
                           "load-module module-sine-source source_name=quillon_sine\n"
                           "set-default-source quillon_sine\n")
                       .arg(m_dir.filePath("native"))
                       .toUtf8());
        conf.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PULSE_RUNTIME_PATH", m_dir.path());
        env.insert("HOME", m_dir.path());
        m_daemon.setProcessEnvironment(env);
        m_daemon.setProcessChannelMode(QProcess::MergedChannels);
        m_daemon.setStandardOutputFile(m_dir.filePath("daemon.log"));
        m_daemon.start("pulseaudio", {"-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "-F",
                                      m_dir.filePath("pa.pa")});
        if (!m_daemon.waitForStarted(5000))
            return;
        m_oldServer = qgetenv("PULSE_SERVER");
        m_hadServer = qEnvironmentVariableIsSet("PULSE_SERVER");
        qputenv("PULSE_SERVER", m_server.toUtf8());
        // Ready once it answers; on two cores under load its start has
        // taken more than ten seconds.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 60000 && m_daemon.state() == QProcess::Running) {
            if (pactl({"info"}) == 0) {
                m_ready = true;
                return;
            }
            QThread::msleep(100);
        }
    }

    ~PrivatePulseAudio()
    {
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            if (!m_daemon.waitForFinished(5000)) {
                m_daemon.kill();
                m_daemon.waitForFinished(2000);
            }
        }
        if (m_hadServer)
            qputenv("PULSE_SERVER", m_oldServer);
        else
            qunsetenv("PULSE_SERVER");
    }

    bool ready() const { return m_ready; }
    QString server() const { return m_server; }
    QString log() const
    {
        QFile f(m_dir.filePath("daemon.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // pactl against this server; its exit code (-1 when it did not run),
    // its output into out.
    int pactl(const QStringList &args, QString *out = nullptr) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PULSE_SERVER", m_server);
        env.insert("HOME", m_dir.path());
        p.setProcessEnvironment(env);
        p.start("pactl", args);
        if (!p.waitForFinished(10000)) {
            p.kill();
            p.waitForFinished(1000);
            return -1;
        }
        if (out)
            *out = QString::fromUtf8(p.readAllStandardOutput());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_server;
    QByteArray m_oldServer;
    bool m_hadServer = false;
    bool m_ready = false;
};

// No PulseAudio server while it lives: the process's clients are sent to a
// socket that does not exist.
class NoPulseServer
{
public:
    NoPulseServer() : m_old(qgetenv("PULSE_SERVER")), m_had(qEnvironmentVariableIsSet("PULSE_SERVER"))
    {
        qputenv("PULSE_SERVER", ("unix:" + m_dir.filePath("absent")).toUtf8());
    }
    ~NoPulseServer()
    {
        if (m_had)
            qputenv("PULSE_SERVER", m_old);
        else
            qunsetenv("PULSE_SERVER");
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_old;
    bool m_had;
};
