/*
 * Downloads one file into a per-user private folder and streams the reply into a file that is
 * created only when the first bytes arrive or the reply ends. Download resets every per-download
 * field, drops any earlier reply and starts the request with a fresh manager. It then checks the
 * file name and clears the target path, recording any problem in m_targetWhy instead of stopping.
 * The reply's slots share m_error: the first failure sets it and later slots stop writing.
 * finishedSlot always restores the main window, releases the reply and emits downloadFinished, so
 * the owner hears of every outcome.
 */
#include "web/FileDownloader.h"

#include "Control/DebugLog.h"
#include "Control/ModalAnswerer.h"
#include "Control/RootTarget.h"
#include "Control/SafeFile.h"
#include "Control/Translate.h"
#include "Control/commands/WindowCommands.h"
#include "web/HttpHandler.h"
#include "web/TlsTrust.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kWaitingWindow = 1;
constexpr int kMainWindow = 4;

QString ErrnoText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Falls back in order: Qt's temporary location, then TEMP, then TMP, then the current folder, so
// the result is never empty.
QString TempBase()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    if (base.isEmpty())
        base = qEnvironmentVariable("TEMP");
    if (base.isEmpty())
        base = qEnvironmentVariable("TMP");
    if (base.isEmpty())
        base = QStringLiteral(".");
    return base;
}

} // namespace

FileDownloader::FileDownloader(QObject *parent) : QObject(parent) {}

// Disconnecting before the abort keeps the reply's final signals away from this object while it is
// being destroyed.
FileDownloader::~FileDownloader()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
    m_file.close();
}

// The folder is named after the effective user id, for example TolvaneQuillon-1000 for uid 1000.
// The descriptor from OpenPrivateFolder only confirms that the check passed, so it is closed at
// once.
QString FileDownloader::DownloadFolder(QString *why)
{
    const QString folder = TempBase() + QStringLiteral("/TolvaneQuillon-%1").arg(::geteuid());
    QString reason;
    const int fd = OpenPrivateFolder(folder, &reason);
    if (fd < 0) {
        if (why)
            *why = folder + QStringLiteral(": ") + reason;
        return QString();
    }
    ::close(fd);
    return folder;
}

void FileDownloader::SetUIoptions(bool show, const QString &caption)
{
    m_showProgress = show;
    m_caption = caption;
}

// The percent is truncated, not rounded: 99.9 is shown as 99%.
QString FileDownloader::ProgressMessage(double percent) const
{
    return m_caption + QStringLiteral(" %1%").arg(int(percent));
}

void FileDownloader::showWindows(int mask)
{
    ShowWindowsCmd show(mask);
    ExecuteThroughRoot(&show);
}

void FileDownloader::Download(const QString &url, const QString &fileName)
{
    m_bytesTotal = 0;
    m_bytesReceived = 0;
    m_error = false;
    m_errorText.clear();
    m_lastBox.clear();
    m_targetWhy.clear();
    // The last download's file, failed and still open, is done with.
    m_file.close();
    // The old reply is disconnected before its abort, so its finished signal cannot run
    // finishedSlot and end the new download.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply = nullptr;
    }

    if (m_showProgress) {
        showWindows(kWaitingWindow);
        ShowProgressCmd progress(0, ProgressMessage(0));
        ExecuteThroughRoot(&progress);
    }

    // Assigning a new manager destroys the previous one, and the old reply goes with it.
    m_manager = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request{QUrl(url)};
    request.setRawHeader("User-Agent", UserAgent::GetUserAgent().toLatin1());
    request.setSslConfiguration(WebTlsConfiguration());
    m_reply = m_manager->get(request);
    connect(m_reply, &QNetworkReply::readyRead, this, &FileDownloader::readyReadSlot);
    connect(m_reply, &QNetworkReply::errorOccurred, this, &FileDownloader::errorSlot);
    connect(m_reply, &QNetworkReply::sslErrors, this, &FileDownloader::sslErrorsSlot);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &FileDownloader::downloadProgressSlot);
    connect(m_reply, &QNetworkReply::finished, this, &FileDownloader::finishedSlot);

    // A name is a plain file name: no folder part can lead elsewhere.
    if (fileName.isEmpty() || fileName.contains(QLatin1Char('/')) || fileName == QLatin1String(".") ||
        fileName == QLatin1String("..")) {
        // With a bad name the request still runs, but m_path stays empty and openTarget reports
        // m_targetWhy when the first data or the end arrives.
        m_path.clear();
        m_targetWhy = QStringLiteral("not a plain file name: \"%1\"").arg(fileName);
        return;
    }
    const QString folder = DownloadFolder(&m_targetWhy);
    m_path = folder.isEmpty() ? QString() : folder + QLatin1Char('/') + fileName;
    // Any old file at the target path is removed now. A file that does not exist (ENOENT) is fine;
    // any other failure is kept for openTarget.
    if (!m_path.isEmpty() && ::unlink(QFile::encodeName(m_path).constData()) != 0 && errno != ENOENT)
        m_targetWhy = m_path + QStringLiteral(": ") + ErrnoText(errno);
    m_file.setFileName(m_path);
}

bool FileDownloader::openTarget(QString *why)
{
    if (!m_targetWhy.isEmpty()) {
        *why = m_targetWhy;
        return false;
    }
    // The folder is checked again at open time because it may have changed since Download.
    const QString folder = DownloadFolder(why);
    if (folder.isEmpty())
        return false;
    // Created here, exclusively and without following a link, so nothing
    // planted in the folder since Download is written through.
    const int fd = ::open(QFile::encodeName(m_path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *why = ErrnoText(errno);
        return false;
    }
    // Unbuffered, so a failing write is seen at the write, not later.
    if (!m_file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        *why = m_file.errorString();
        ::close(fd);
        return false;
    }
    return true;
}

// Only records the failure; the callers decide about boxes. An empty text, as for a body that ends
// short, still marks a failure.
void FileDownloader::fail(const QString &text)
{
    m_error = true;
    m_errorText = text;
}

void FileDownloader::showError(const char *title, const QString &text)
{
    if (!m_showProgress)
        return;
    // The same box twice (certificate errors, then the failed reply) is one box.
    const QString key = QString::fromLatin1(title) + QLatin1Char('\n') + text;
    if (key == m_lastBox)
        return;
    m_lastBox = key;
    ModalQuestion q;
    q.title = TranslateText(title);
    q.text = text;
    q.icon = modal::Critical;
    q.buttons = modal::Ok;
    q.defaultButton = modal::Ok;
    AskModal(q);
}

void FileDownloader::readyReadSlot()
{
    // Nothing more is written once anything has failed, so each failure is reported once and the
    // file gets no further bytes.
    if (!m_reply || m_reply->url().isEmpty() || m_error)
        return;
    if (m_reply->error() != QNetworkReply::NoError) {
        fail(m_reply->errorString());
        return;
    }
    if (!m_file.isOpen()) {
        QString why;
        if (!openTarget(&why)) {
            fail(why);
            showError("File downloader error", TranslateText("Error opening save file: ") + why);
            return;
        }
    }
    const QByteArray bytes = m_reply->readAll();
    // A short write counts as a failure.
    if (m_file.write(bytes) != bytes.size()) {
        fail(m_file.errorString());
        showError("File downloader error", TranslateText("Error writing to file: ") + m_errorText);
    }
}

// A total of -1 means the size is unknown. It is stored as is, so finishedSlot skips the length
// check. For example, 512 of 2048 bytes gives 25.
void FileDownloader::downloadProgressSlot(qint64 received, qint64 total)
{
    // No percent without a known size.
    if (m_showProgress && total > 0) {
        const double percent = double(received) * 100.0 / double(total);
        ShowProgressCmd progress(int(percent), ProgressMessage(percent));
        ExecuteThroughRoot(&progress);
    }
    m_bytesTotal = total;
    m_bytesReceived = received;
}

void FileDownloader::errorSlot(QNetworkReply::NetworkError)
{
    QNetworkReply *reply = qobject_cast<QNetworkReply *>(sender());
    fail(reply ? reply->errorString() : m_reply->errorString());
    if (m_showProgress) {
        DebugLog("FileDownloader::errorSlot: A network error");
        showError("File download error", m_errorText);
    }
}

void FileDownloader::sslErrorsSlot(const QList<QSslError> &)
{
    QNetworkReply *reply = qobject_cast<QNetworkReply *>(sender());
    fail(reply ? reply->errorString() : m_reply->errorString());
    // The errors are never ignored, so the reply fails next and errorSlot
    // shows the one box, with the reply's final text.
    if (m_showProgress)
        DebugLog("FileDownloader::sslErrorsSlot: A network error");
}

// The order is: drain the last bytes, create the file if no data came (so an empty body still
// gives an empty file), check the length, flush, then close. A file left open marks a failed
// download, and the next Download closes it.
void FileDownloader::finishedSlot()
{
    if (!m_error) {
        if (m_reply->error() != QNetworkReply::NoError) {
            fail(m_reply->errorString());
        } else {
            // Whatever is left (an empty body never signals readyRead).
            readyReadSlot();
            if (!m_error && !m_file.isOpen()) {
                QString why;
                if (!openTarget(&why)) {
                    fail(why);
                    showError("File downloader error", TranslateText("Error opening save file: ") + why);
                }
            }
            // For example, with 2048 announced and 2000 received, the download fails with an empty
            // text.
            if (!m_error && m_bytesTotal > 0 && m_bytesReceived != m_bytesTotal)
                fail(QString()); // ended short of its announced size
            else if (!m_error && !m_file.flush())
                fail(m_file.errorString());
            else if (!m_error)
                m_file.close(); // complete
        }
    }
    // The main window is restored whatever the outcome, before the owner is told.
    if (m_showProgress)
        showWindows(kMainWindow);
    m_reply->deleteLater();
    m_reply = nullptr;
    emit downloadFinished();
}
