#pragma once
// Routes the program's log into a fresh file for one test and reads back the
// messages (without level and time stamp) written since.

#include "Control/MsgHandler.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

class TestLogCapture
{
public:
    TestLogCapture()
    {
        m_path = m_dir.filePath(QStringLiteral("qt.log"));
        InitializeMsgHandling(m_path);
    }
    ~TestLogCapture() { ReleaseMsgHandling(); }
    TestLogCapture(const TestLogCapture &) = delete;
    TestLogCapture &operator=(const TestLogCapture &) = delete;

    QString path() const { return m_path; }

    // Each line's message; its level ("INFO", "WARNING", "ASSERT") into
    // levels, and lines that are not in the log's format (none, normally)
    // into unmatched.
    QStringList messages(QStringList *levels = nullptr, QStringList *unmatched = nullptr) const
    {
        QFile f(m_path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return MessagesOf(f.readAll(), levels, unmatched);
    }

    // The same for a log's text, such as a program's own qt.log.
    static QStringList MessagesOf(const QByteArray &text, QStringList *levels = nullptr,
                                  QStringList *unmatched = nullptr)
    {
        QStringList out;
        static const QRegularExpression line(
            QStringLiteral("^(INFO|WARNING|ASSERT) - \\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d\\.\\d{3}  (.*)$"));
        for (const QByteArray &raw : text.split('\n')) {
            if (raw.isEmpty())
                continue;
            const auto m = line.match(QString::fromUtf8(raw));
            if (!m.hasMatch()) {
                if (unmatched)
                    *unmatched << QString::fromUtf8(raw);
                continue;
            }
            out << m.captured(2);
            if (levels)
                *levels << m.captured(1);
        }
        return out;
    }

    int count(const QString &text) const
    {
        int n = 0;
        for (const QString &m : messages())
            n += m.contains(text) ? 1 : 0;
        return n;
    }

    bool contains(const QString &text) const { return count(text) > 0; }

    // The messages that match the regular expression, in order.
    QStringList matching(const QString &pattern) const
    {
        const QRegularExpression re(pattern);
        QStringList out;
        for (const QString &m : messages())
            if (re.match(m).hasMatch())
                out << m;
        return out;
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
};
