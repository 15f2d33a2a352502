#pragma once
// Updater: checks the update manifest on the content host, asks the user
// through UpdateBoxCmd, downloads the package into a private temporary
// folder, shows the download in the waiting window and, only once the
// package's SHA-256 matches the manifest's, hands it to the desktop's handler
// for local files and ends the program through the main loop.
//
// Threads: main thread only. The network manager delivers every signal
// there; the commands and message boxes require it. Boxes are modal and may
// run nested event loops, so the download's signals can arrive while one is
// open.
//
// Safety: the manifest comes over verified https only and a redirected
// manifest is ignored; only the download follows redirects, to https
// addresses, at most kMaxRedirects in a row. A package without a matching
// checksum is deleted and never opened.

#include <QCryptographicHash>
#include <QFile>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QSet>
#include <QSslError>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>

class QNetworkAccessManager;

namespace pugi {
class xml_document;
}

class Updater : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxRedirects = 5;

    // Hands the checked package to whatever installs it; true when started.
    using PackageOpener = std::function<bool(const QString &path)>;

    explicit Updater(QObject *parent = nullptr);
    ~Updater() override;

    void set_version(std::string version);
    // Starts one check and returns at once; refused while a download runs.
    void check_update();
    // Starts the download of downloadUrl and returns at once.
    void DownloadAndRunNewVersion();

    // True when version a is newer than version b.
    static bool compareVersions(std::string a, std::string b);
    // The text of the element at path ("a/b/c"); empty when there is none.
    static std::string getText(const std::string &path, const std::shared_ptr<pugi::xml_document> &doc);

    // Test seams: how the package is opened (default: xdg-open) and how the
    // program is asked to end (default: the main loop ends with code 0).
    void SetPackageOpener(PackageOpener opener) { m_opener = std::move(opener); }
    void SetQuit(std::function<void()> quit) { m_quit = std::move(quit); }

    bool DownloadRunning() const;
    // A manifest or a download has not been handled to its end yet.
    bool Busy() const { return manifestReply != nullptr || reply != nullptr; }
    // Where the package is (or was last) written.
    QString PackagePath() const { return installerFile.fileName(); }

public slots:
    void replyFinished(QNetworkReply *pReply);
    void replyReadyRead();
    void replyDownloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void replyError(QNetworkReply::NetworkError code);
    void replySslErrors(const QList<QSslError> &errors);

private:
    void HandleManifest(const QByteArray &body);
    void ForcedUpdate(const std::shared_ptr<pugi::xml_document> &doc);
    void SuggestedUpdate(const std::shared_ptr<pugi::xml_document> &doc, const std::string &suggested);
    void DownloadCompleted(QNetworkReply *pReply);
    void FollowRedirect(QNetworkReply *pReply, const QString &location);
    void Fail(const QString &text);
    void Quit(const char *why);
    QString VersionText() const;
    // A modal error box with one Ok button; not shown again while an
    // identical one is open.
    void ShowBox(const QString &title, const QString &text);

    QNetworkReply *reply = nullptr;      // latest download; owned (Qt child)
    QNetworkReply *manifestReply = nullptr; // the running manifest request, not owned
    std::string downloadUrl;
    std::string expectedSha256;          // lower-case hex from the manifest
    bool errorShown = false;
    qint64 downloadTotal = 0;            // -1 when the server sent no size
    qint64 downloadReceived = 0;
    int redirects = 0;
    QNetworkAccessManager *manager;      // Qt child
    std::string programVersion;
    bool updateOffered = false;
    bool forcedUpdate = false;
    bool quitting = false;
    QFile installerFile;
    std::unique_ptr<QTemporaryDir> packageDir; // private (0700), made per download
    QCryptographicHash packageHash{QCryptographicHash::Sha256};
    QSet<QString> openBoxes;             // title + text of boxes open now
    PackageOpener m_opener;
    std::function<void()> m_quit;
};
