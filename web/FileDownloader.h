#pragma once
// FileDownloader: fetches one file over HTTP(S) into the user's private
// download folder, optionally showing its progress in the waiting window and
// its failures in message boxes, and signals the end of every download,
// whatever its outcome. The owner then reads failed() (clear means the file
// is complete) and path().
//
// The folder is "TolvaneQuillon-<uid>" in the system's temporary folder
// (TEMP, TMP or "." when there is none), made for this user alone (mode
// 0700) and checked to be ours and no link; the file is created afresh in it
// without following a link. A reply without a length is written all the
// same and is complete when it ends without error.
//
// Main thread only: the reply's signals come through the main event loop and
// the window commands run synchronously there.

#include <QFile>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QSslError>
#include <QString>

#include <memory>

class QNetworkAccessManager;

class FileDownloader : public QObject
{
    Q_OBJECT
public:
    explicit FileDownloader(QObject *parent = nullptr);
    ~FileDownloader() override;

    // With show off a download changes no window and shows no box.
    void SetUIoptions(bool show, const QString &caption);
    // Starts fetching url into fileName (a plain name) in the download folder.
    void Download(const QString &url, const QString &fileName);
    // The caption, a blank and the whole percent with a percent sign.
    QString ProgressMessage(double percent) const;

    bool failed() const { return m_error; }
    const QString &errorText() const { return m_errorText; }
    const QString &path() const { return m_path; }

    // The folder downloads go to, made private when missing; empty (why
    // set) when it cannot be made safe.
    static QString DownloadFolder(QString *why = nullptr);

signals:
    void downloadFinished();

public slots:
    void finishedSlot();
    void downloadProgressSlot(qint64 received, qint64 total);
    void errorSlot(QNetworkReply::NetworkError code);
    void sslErrorsSlot(const QList<QSslError> &errors);
    void readyReadSlot();

private:
    void fail(const QString &text);
    void showError(const char *title, const QString &text);
    void showWindows(int mask);
    bool openTarget(QString *why);

    QNetworkReply *m_reply = nullptr;                   // child of m_manager
    std::unique_ptr<QNetworkAccessManager> m_manager;   // a new one per download; takes its replies along
    qint64 m_bytesTotal = 0;                            // as last reported; -1 unknown
    qint64 m_bytesReceived = 0;
    bool m_error = false;
    QString m_errorText;
    QFile m_file;
    bool m_showProgress = false;
    QString m_caption;
    QString m_path;
    QString m_targetWhy; // why the target cannot be made, found at Download
    QString m_lastBox;   // title and text of the last box of this download
};
