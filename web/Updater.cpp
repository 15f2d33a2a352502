/*
 * Runs the update flow on the main thread. check_update fetches the manifest, and replyFinished
 * sorts each finished reply into manifest, redirect or package. HandleManifest offers a forced
 * update that matches this version, or a newer suggested one. An accepted offer starts
 * DownloadAndRunNewVersion, which streams the reply into a file in a private temporary folder
 * while the progress and error slots feed the waiting window. DownloadCompleted then checks
 * status, size and SHA-256 before handing the file to the opener and quitting. Each failure goes
 * through Fail, which returns to the main window, or quits when the update was forced.
 */
#include "web/Updater.h"

#include "Control/DebugLog.h"
#include "Control/ModalAnswerer.h"
#include "Control/RootTarget.h"
#include "Control/Translate.h"
#include "Control/commands/UpdateCommands.h"
#include "Control/commands/WindowCommands.h"
#include "settings/SettingsObject.h"
#include "web/HttpHandler.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QProcess>
#include <QUrl>

#include <pugixml.hpp>

#include <cstdlib>
#include <map>

namespace {

// The manifest path is appended to the ContentServer setting, and the copy name is where
// HandleManifest saves the last list in the settings folder.
const char kManifestPath[] = "/vex/quillon_updates_mac.xml";
const char kManifestCopy[] = "quillon_updates_mac.xml";
const char kPackageName[] = "QuillonUpdateInstaller.pkg";
// The settings files' parse options.
constexpr unsigned kParseOptions = 0xb6;

void TrimSpaces(std::string &text)
{
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
}

long long VersionPart(const std::string &part)
{
    // Reads the leading digits in base 10: "12abc" gives 12, and a part with no leading digits,
    // such as "beta", counts as 0.
    return std::strtoll(part.c_str(), nullptr, 10);
}

// SHA-256 of the file in lower-case hex; empty when it cannot be read.
QByteArray FileSha256(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // addData reads the open file to its end. A read failure gives an empty result, which never
    // equals the non-empty checksum DownloadCompleted requires.
    if (!hash.addData(&file))
        return QByteArray();
    return hash.result().toHex();
}

bool OpenWithDesktop(const QString &path)
{
    // startDetached reports only whether the process launched, not whether the installation
    // succeeded.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {path});
}

} // namespace

Updater::Updater(QObject *parent)
    : QObject(parent), manager(new QNetworkAccessManager(this)), m_opener(OpenWithDesktop),
      m_quit([] { QCoreApplication::exit(0); })
{
    // Every reply of the manager, the manifest and each download alike, ends in replyFinished.
    connect(manager, &QNetworkAccessManager::finished, this, &Updater::replyFinished);
}

Updater::~Updater()
{
    // A download cut short here reports nothing: no box while going away.
    manager->disconnect(this);
    if (reply) {
        reply->disconnect(this);
        reply->abort();
    }
    installerFile.close();
}

void Updater::set_version(std::string version)
{
    programVersion = std::move(version);
    DebugLog("Updater::set_version: %s", programVersion);
}

bool Updater::DownloadRunning() const
{
    return reply && reply->isRunning();
}

void Updater::check_update()
{
    // Once Quit has run, no new check starts while the main loop winds down.
    if (quitting)
        return;
    // A check would reset the download counters and errorShown, which the running download still
    // uses.
    if (DownloadRunning()) {
        DebugLog("Updater::check_update: an update is being downloaded, no check now");
        return;
    }
    // updateOffered is not reset, so within one Updater a suggested version is offered at most
    // once.
    downloadUrl.clear();
    downloadTotal = 0;
    downloadReceived = 0;
    errorShown = false;
    redirects = 0;

    const QString content = GlobalValue(settings::gkey::ContentServer);
    const QString address = content + QLatin1String(kManifestPath);
    DebugLog("Updater::check_update: start check update %s", address);
    // Only the prefix of the setting is checked; a plain http content host gets no request at all.
    if (!content.startsWith(QLatin1String("https://"))) {
        DebugLog("Updater::check_update: the content host is not an https address: no check");
        return;
    }
    // Redirects are looked at by replyFinished, never followed by the manager.
    manifestReply = manager->get(HttpHandler::Build(QUrl(address), nullptr));
}

void Updater::replyFinished(QNetworkReply *pReply)
{
    DebugLog("Updater::replyFinished: enter");
    std::map<QByteArray, QByteArray> headers;
    // Header names are lowered, so "Location" and "location" both match. A missing header reads as
    // an empty value.
    for (const auto &h : pReply->rawHeaderPairs())
        headers[h.first.toLower()] = h.second;
    const QByteArray location = headers["location"];
    // Both identities are taken before either pointer is cleared below.
    const bool isManifest = pReply == manifestReply;
    const bool isDownload = pReply == reply;
    if (isManifest)
        manifestReply = nullptr;

    if (!location.isEmpty() && isManifest) {
        // The list must come from the content host itself; a redirect never
        // starts a download.
        DebugLog("Updater::replyFinished: the update list was redirected: ignored");
    } else if (!location.isEmpty() && isDownload) {
        FollowRedirect(pReply, QString::fromLatin1(location));
    } else if (isManifest) {
        if (pReply->error() == QNetworkReply::NoError)
            HandleManifest(pReply->readAll());
        else
            DebugLog("Updater::replyFinished: the update list could not be read (code: %d)", int(pReply->error()));
    } else if (isDownload) {
        DownloadCompleted(pReply);
    } else {
        DebugLog("Updater::replyFinished: received unknow");
    }
    DebugLog("Updater::replyFinished: leave");
    // FollowRedirect may already have stored a new download in reply, so only the reply that
    // finished is cleared.
    if (pReply == reply)
        reply = nullptr;
    // deleteLater is used because the reply is still inside its own finished signal.
    pReply->deleteLater();
}

void Updater::HandleManifest(const QByteArray &body)
{
    DebugLog("Updater::replyFinished: receive xml file");
    if (settings::HarvolySettings *s = GetSettings()) {
        // A copy of the last list beside the settings, for whoever looks.
        const QString copy = s->Folder() + QLatin1String(kManifestCopy);
        // The old copy is removed first, so a failed open leaves no earlier list under that name.
        QFile::remove(copy);
        QFile file(copy);
        if (file.open(QIODevice::WriteOnly))
            file.write(body);
        else
            DebugLog("Updater::replyFinished: failed to open and save file \"%s\"", copy);
    }
    // Read from the body itself, so a copy that could not be written never
    // leaves an older list to be read instead.
    auto doc = std::make_shared<pugi::xml_document>();
    // kParseOptions are the settings files' parse options. After a reset every getText below
    // returns empty, so no offer follows.
    if (!doc->load_buffer(body.constData(), size_t(body.size()), kParseOptions))
        doc->reset(); // a document cut short or broken says nothing, not half of it
    DebugLog("Updater::replyFinished: parce xml file");

    // Forced versions are named Version1, Version2 and so on, and the scan stops at the first
    // missing one. Example: with Version1 "2.0" and Version2 "2.1", version 2.1 matches at n = 2.
    // A gap at Version2 would hide Version3.
    for (int n = 1;; ++n) {
        const std::string version = getText("update/force_update/Version" + std::to_string(n), doc);
        if (version.empty())
            break;
        DebugLog("Updater::replyFinished: check force_version: %s and %s", version, programVersion);
        if (version == programVersion) {
            ForcedUpdate(doc);
            break;
        }
    }
    // A forced update that was declined, or that failed, has already called Quit, so no suggestion
    // follows.
    if (quitting)
        return;

    const std::string suggested = getText("update/suggest_update/Version", doc);
    // ForcedUpdate also sets updateOffered, so a forced download is never followed by a
    // suggestion.
    if (updateOffered || suggested.empty())
        return;
    updateOffered = true;
    // Cleared so that a failure of this optional download returns to the main window instead of
    // quitting.
    forcedUpdate = false;
    DebugLog("Updater::replyFinished: check suggest_version: %s curr ver: %s and check skip update", suggested,
             programVersion);
    // Example: "2.10" against "2.9" compares 2 with 2, then 10 with 9, and is offered. An equal or
    // older version is not offered.
    if (!compareVersions(suggested, programVersion))
        return;
    const QString skip = GlobalValue(settings::gkey::SkipUpdate);
    // A skipped version stays hidden until the manifest suggests a different one.
    if (suggested != skip.toStdString())
        SuggestedUpdate(doc, suggested);
}

QString Updater::VersionText() const
{
    return tr("Your current version is") + QLatin1Char(' ') + QString::fromLatin1(programVersion.c_str());
}

void Updater::ForcedUpdate(const std::shared_ptr<pugi::xml_document> &doc)
{
    DebugLog("Updater::replyFinished: Show force update window");
    UpdateBoxCmd box(QString::fromLatin1(getText("update/force_update/Messagetext", doc).c_str()), VersionText(), 0);
    ExecuteThroughRoot(&box);
    // Any answer other than button 0 ends the program, because a forced version may not keep
    // running.
    if (box.result != 0) {
        Quit("Updater::replyFinished: exit(0)");
        return;
    }
    downloadUrl = getText("update/force_update/URL", doc);
    expectedSha256 = getText("update/force_update/SHA256", doc);
    DebugLog("Updater::replyFinished: Download force update %s", downloadUrl);
    updateOffered = true;
    // From here on, every Fail quits instead of returning to the main window.
    forcedUpdate = true;
    redirects = 0;
    DownloadAndRunNewVersion();
}

void Updater::SuggestedUpdate(const std::shared_ptr<pugi::xml_document> &doc, const std::string &suggested)
{
    DebugLog("Updater::replyFinished: Show suggest update window");
    UpdateBoxCmd box(QString::fromLatin1(getText("update/suggest_update/Messagetext", doc).c_str()), VersionText(), 1);
    ExecuteThroughRoot(&box);
    // Answer 0 downloads, 1 stores this version as skipped, and any other answer only logs.
    if (box.result == 0) {
        downloadUrl = getText("update/suggest_update/URL", doc);
        expectedSha256 = getText("update/suggest_update/SHA256", doc);
        DebugLog("Updater::replyFinished: Download suggest update %s", downloadUrl);
        redirects = 0;
        DownloadAndRunNewVersion();
    } else if (box.result == 1) {
        DebugLog("Updater::replyFinished: Skip this update version");
        if (settings::HarvolySettings *s = GetSettings())
            s->GetGlobal()->Set(settings::gkey::SkipUpdate, QString::fromStdString(suggested));
    } else {
        DebugLog("Updater::replyFinished: Remind later");
    }
}

void Updater::DownloadAndRunNewVersion()
{
    // The waiting window is shown before the checks below, so Fail's switch back to the main
    // window also covers the address and folder failures.
    ShowWindowsCmd windows(WAITING_WINDOW);
    ExecuteThroughRoot(&windows);
    ShowProgressCmd progress(0, tr("Downloading update:") + QStringLiteral(" 0%"));
    ExecuteThroughRoot(&progress);

    TrimSpaces(downloadUrl);
    downloadTotal = 0;
    downloadReceived = 0;
    installerFile.close();
    const QUrl url(QString::fromStdString(downloadUrl));
    // Redirect targets come back through here too, so each hop must be https with a host.
    if (url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        DebugLog("Updater::DownloadAndRunNewVersion: the package address is not an https address");
        Fail(QStringLiteral("Update failed."));
        return;
    }
    // The folder is made once and reused across redirects and later downloads for as long as it
    // stays valid.
    if (!packageDir || !packageDir->isValid()) {
        // Made by mkdtemp: a fresh folder only we can enter (0700).
        packageDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/quillon-update-XXXXXX"));
        if (!packageDir->isValid()) {
            DebugLog("Updater::DownloadAndRunNewVersion: no private folder for the package: %s",
                     packageDir->errorString());
            packageDir.reset();
            Fail(QStringLiteral("Update failed."));
            return;
        }
    }
    installerFile.setFileName(packageDir->filePath(QLatin1String(kPackageName)));
    // A package left from an earlier attempt is removed. replyReadyRead creates the file again on
    // the first accepted chunk.
    installerFile.remove();

    reply = manager->get(HttpHandler::Build(url, nullptr));
    // As a Qt child, the reply is freed with the Updater even if replyFinished never deletes it.
    reply->setParent(this);
    connect(reply, &QIODevice::readyRead, this, &Updater::replyReadyRead);
    connect(reply, &QNetworkReply::errorOccurred, this, &Updater::replyError);
    connect(reply, &QNetworkReply::sslErrors, this, &Updater::replySslErrors);
    connect(reply, &QNetworkReply::downloadProgress, this, &Updater::replyDownloadProgress);
}

void Updater::replyReadyRead()
{
    // Data is dropped when it comes from a superseded reply, after an error box, or from a reply
    // already in error. DownloadCompleted then turns errorShown into a failure.
    if (!reply || sender() != reply || reply->url().isEmpty() || errorShown ||
        reply->error() != QNetworkReply::NoError)
        return;
    // Only the package itself is written, not a redirect's or an error's page.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Example: the body of a 302 or 404 reply never reaches the package file.
    if (status < 200 || status > 299)
        return;
    // The file opens on the first accepted chunk, so a download that never yields a 2xx chunk
    // creates no file.
    if (!installerFile.isOpen() && !installerFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        ShowBox(TranslateText("Autoupdate Error"), TranslateText("Error opening save file: ") + installerFile.errorString());
        return;
    }
    const QByteArray data = reply->readAll();
    // A short write only shows a box. The checksum check in DownloadCompleted then refuses the
    // incomplete file.
    if (installerFile.write(data) != data.size())
        ShowBox(TranslateText("Autoupdate Error"), TranslateText("Error writing to file: ") + installerFile.errorString());
}

void Updater::replyDownloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    if (sender() != reply)
        return;
    // Example: 512000 of 1024000 bytes shows 50%. Without a size, 512000 bytes shows "500 KB".
    if (bytesTotal > 0) {
        const int percent = int(double(bytesReceived) / double(bytesTotal) * 100.0);
        ShowProgressCmd progress(percent, tr("Downloading update:") + QLatin1Char(' ') + QString::number(percent) +
                                              QLatin1Char('%'));
        ExecuteThroughRoot(&progress);
    } else {
        // No size from the server: the amount so far, never a percentage.
        ShowProgressCmd progress(0, tr("Downloading update:") + QLatin1Char(' ') +
                                        QString::number(bytesReceived / 1024) + QStringLiteral(" KB"));
        ExecuteThroughRoot(&progress);
    }
    // Kept for DownloadCompleted's size check; a total of -1 skips that check.
    downloadTotal = bytesTotal;
    downloadReceived = bytesReceived;
}

void Updater::replyError(QNetworkReply::NetworkError code)
{
    if (sender() != reply)
        return;
    DebugLog("Updater::replyError: A network error");
    ShowBox(TranslateText("Autoupdate error"),
            QStringLiteral("A network error %1 has occured\r\nRetry scheduled in an hour.").arg(int(code)));
    // errorShown makes DownloadCompleted fail this download and stops replyReadyRead from writing
    // more of it.
    errorShown = true;
}

void Updater::replySslErrors(const QList<QSslError> &)
{
    if (sender() != reply)
        return;
    DebugLog("Updater::replySslErrors: A network error");
    ShowBox(TranslateText("Autoupdate error"),
            TranslateText("An SSL network error has occured. We will retry updating in an hour."));
    errorShown = true;
}

void Updater::FollowRedirect(QNetworkReply *pReply, const QString &location)
{
    const QUrl target = pReply->url().resolved(QUrl(location));
    DebugLog("Updater::replyFinished: redirect to %s", target.toString());
    // redirects is reset only when a new download is chosen, so with kMaxRedirects 5 the sixth hop
    // in a row fails.
    if (++redirects > kMaxRedirects) {
        DebugLog("Updater::replyFinished: too many redirects");
        Fail(QStringLiteral("Update failed."));
        return;
    }
    downloadUrl = target.toString().toStdString();
    DownloadAndRunNewVersion();
}

void Updater::DownloadCompleted(QNetworkReply *pReply)
{
    DebugLog("Updater::replyFinished: receive the update file");
    const int status = pReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QString failure;
    // The first failing test names the failure, and only a download that passes all four is
    // hashed.
    if (errorShown) {
        failure = QStringLiteral("Update failed.");
    } else if (pReply->error() != QNetworkReply::NoError) {
        failure = QStringLiteral("Network error. ") + QString::asprintf(" (code: %d)", int(pReply->error()));
    } else if (status < 200 || status > 299) {
        failure = QStringLiteral("Network error. ") + QString::asprintf(" (code: %d)", status);
    } else if (downloadTotal >= 0 && downloadTotal != downloadReceived) {
        failure = QStringLiteral("File is not corrected. ") +
                  QString::asprintf(" (size: %lld from %lld)", downloadReceived, downloadTotal);
    } else {
        // The file is closed first, so every buffered byte is on disk before it is hashed and
        // opened.
        installerFile.close();
        const QString path = QFileInfo(installerFile).absoluteFilePath();
        // The bytes on disk are the ones handed over, so they are the ones checked.
        const QByteArray actual = FileSha256(path);
        const QByteArray expected = QByteArray::fromStdString(expectedSha256).trimmed().toLower();
        // An empty expected checksum is refused outright, so a manifest without SHA256 never gets
        // a package opened.
        if (expected.isEmpty() || actual != expected) {
            DebugLog(expected.isEmpty() ? "Updater::replyFinished: the update list gives no checksum for the package"
                                        : "Updater::replyFinished: the package's checksum does not match");
            failure = QStringLiteral("Update failed.");
        } else if (!m_opener(path)) {
            failure = QStringLiteral("Update failed to start.");
        } else {
            // A started opener ends the program through m_quit; the package stays in place for the
            // opener.
            Quit("Updater::replyFinished: Exit program");
            return;
        }
    }
    // Nothing of a failed download is kept: it must never be opened.
    installerFile.close();
    // Every failed branch reaches this point, including checksum mismatches and opener failures,
    // so none of those files remains.
    installerFile.remove();
    Fail(failure);
}

void Updater::Fail(const QString &text)
{
    DebugLog(text);
    ShowBox(TranslateText("Error update!"), text);
    // A forced update never returns to the main window: after the box, the program quits.
    if (forcedUpdate) {
        Quit("Updater::replyFinished: Exit program");
        return;
    }
    ShowWindowsCmd windows(MAIN_WINDOW);
    ExecuteThroughRoot(&windows);
}

void Updater::Quit(const char *why)
{
    DebugLog(why);
    // quitting is set before m_quit, so check_update and HandleManifest stop even if the loop runs
    // a little longer.
    quitting = true;
    m_quit();
}

void Updater::ShowBox(const QString &title, const QString &text)
{
    // Title and text together form the key. Different errors can each show a box, but an identical
    // one is not stacked while a nested event loop keeps it open.
    const QString key = title + QLatin1Char('\n') + text;
    if (openBoxes.contains(key))
        return;
    openBoxes.insert(key);
    ModalQuestion q;
    q.title = title;
    q.text = text;
    q.icon = modal::Critical;
    q.buttons = modal::Ok;
    q.defaultButton = modal::Ok;
    AskModal(q);
    // The key is dropped once the box closes, so the same error can be shown again later.
    openBoxes.remove(key);
}

// Compares dot-separated parts from the left as numbers and returns at the first pair that
// differs. Example: "1.2.3" against "1.2.10" gives false at 3 < 10, and "2.0" against "1.9" gives
// true at the first part.
bool Updater::compareVersions(std::string a, std::string b)
{
    for (;;) {
        const size_t dotA = a.find('.');
        if (dotA == std::string::npos) {
            // a has no dot left. If b still has a dot, as in "2" against "1.5", the answer is
            // false. Equal versions also end here as false: "1.2" against "1.2" compares 2 > 2.
            if (a.empty() || b.empty() || b.find('.') != std::string::npos)
                return false;
            return VersionPart(a) > VersionPart(b);
        }
        const std::string partA = a.substr(0, dotA);
        a = a.substr(dotA + 1);
        const size_t dotB = b.find('.');
        if (dotB != std::string::npos) {
            const std::string partB = b.substr(0, dotB);
            b = b.substr(dotB + 1);
            if (VersionPart(partA) != VersionPart(partB))
                return VersionPart(partA) > VersionPart(partB);
            continue;
        }
        // When b has no dot left but a does, a's part is weighed against b's last part. "1.5"
        // against "1" compares 1 > 1, which is false, then loops with a = "5" and b = "1", where 5
        // > 1 gives true.
        if (!b.empty() && VersionPart(partA) > VersionPart(b))
            return true;
    }
}

std::string Updater::getText(const std::string &path, const std::shared_ptr<pugi::xml_document> &doc)
{
    // A null document reads as empty, like a missing path.
    if (!doc)
        return std::string();
    const pugi::xml_node node = doc->first_element_by_path(path.c_str(), '/');
    if (!node)
        return std::string();
    // Only the first child's value is returned. That is the element's text when its first child is
    // text, and empty when the first child is an element.
    const pugi::xml_node child = node.first_child();
    if (!child)
        return std::string();
    return child.value();
}
