#pragma once
// A private X server for one test program: Xvfb on the first free display
// number, DISPLAY pointed at it, stopped again by the destructor. Tests that
// need it GTEST_SKIP when Xvfb is not installed.
//
// -noreset: the server would otherwise start afresh (pointer back in the
// middle, lock keys off) whenever its last client, such as xdotool, leaves.
// Close every X connection to it before it goes away: Xlib ends the process
// when its server disappears under a connection in use.

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <X11/Xlib.h>

class XvfbServer
{
public:
    static bool installed() { return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty(); }

    // Starts the server with one screen of that size (width x height x
    // depth); false when none came up within a few tries.
    bool start(const QString &screen = QStringLiteral("640x480x24"))
    {
        m_oldDisplay = qgetenv("DISPLAY");
        for (int n = 90; n < 190 && !m_running; ++n) {
            // A server killed while taking its lock leaves the temporary
            // lock (.tX) behind; a new server on that number would retry for
            // seconds and give up, so such numbers are passed over too.
            if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))
                || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))
                || QFile::exists(QStringLiteral("/tmp/.tX%1-lock").arg(n)))
                continue;
            m_name = QStringLiteral(":%1").arg(n);
            m_process.start(QStringLiteral("Xvfb"), {m_name, QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset"),
                                                      QStringLiteral("-screen"), QStringLiteral("0"),
                                                      screen});
            if (!m_process.waitForStarted(5000))
                return false;
            // Up when its lock file names it and a client can connect. Another
            // test program may have won the number (then our Xvfb exits and we
            // go on to the next one); connecting alone could reach its server.
            // Given up on after a generous bound: on two cores under load a
            // start takes seconds, and a server passed over too early costs
            // another start.
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < 30000) {
                if (m_process.waitForFinished(50))
                    break;
                if (!lockFileIsOurs(n))
                    continue;
                if (Display *d = XOpenDisplay(m_name.toLatin1().constData())) {
                    XCloseDisplay(d);
                    m_running = true;
                    break;
                }
            }
            if (!m_running)
                stopProcess();
        }
        if (m_running)
            qputenv("DISPLAY", m_name.toLatin1());
        return m_running;
    }

    ~XvfbServer()
    {
        if (m_running) {
            if (m_oldDisplay.isEmpty())
                qunsetenv("DISPLAY");
            else
                qputenv("DISPLAY", m_oldDisplay);
        }
        stopProcess();
    }

    QString name() const { return m_name; }
    // The server's process, for tests that stop it (SIGSTOP) to play a hung
    // display; continue it before the server is destroyed.
    qint64 processId() const { return m_process.processId(); }

    // Ends the server (as at the end of a desktop session): its clients'
    // connections break.
    void end() { stopProcess(); }

    // Runs xdotool against this server; true when it exited with 0.
    bool xdotool(const QStringList &args) { return run(QStringLiteral("xdotool"), args); }
    // Runs xrandr against this server (monitors: --setmonitor, --delmonitor).
    bool xrandr(const QStringList &args) { return run(QStringLiteral("xrandr"), args); }

    // Runs an X client program against this server; true when it exited with 0.
    bool run(const QString &program, const QStringList &args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_name);
        p.setProcessEnvironment(env);
        p.start(program, args);
        return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

private:
    bool lockFileIsOurs(int n) const
    {
        QFile lock(QStringLiteral("/tmp/.X%1-lock").arg(n));
        if (!lock.open(QIODevice::ReadOnly))
            return false;
        return lock.readAll().trimmed().toLongLong() == m_process.processId();
    }

    void stopProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }

    QProcess m_process;
    QString m_name;
    QByteArray m_oldDisplay;
    bool m_running = false;
};
