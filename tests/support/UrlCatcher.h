#pragma once
// Stands in for the browser and every other handler the desktop has: while
// it lives, the desktop's openUrl of each listed scheme reaches it instead.
// A broken one stands for a desktop that cannot open them: its handler name
// leads nowhere, so openUrl fails. Main thread.

#include <QDesktopServices>
#include <QObject>
#include <QUrl>

#include <vector>

class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    explicit UrlCatcher(std::vector<const char *> schemes = {"http", "https"}, bool broken = false)
        : m_schemes(std::move(schemes))
    {
        for (const char *s : m_schemes)
            QDesktopServices::setUrlHandler(QString::fromLatin1(s), this, broken ? "noSuchHandler" : "open");
    }
    ~UrlCatcher() override
    {
        for (const char *s : m_schemes)
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(s));
    }

    std::vector<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened.push_back(url); }

private:
    std::vector<const char *> m_schemes;
};
