/*
 * Builds the texts published next to recorded chunks: HLS stream and master playlists, F4M
 * manifests and HTML test pages, plus the cleaning of names used as folders and URL segments. Each
 * function only joins its arguments with fixed fragments, so the caller chooses the entries, their
 * order and where each text is written.
 */
#include "RTMP/RecordingSideFiles.h"

#include <QUrl>

namespace recording {

namespace {

// Fixed codec attributes joined into every master-playlist line; only the numbers after
// RESOLUTION= vary.
const char *const kPlaylistCodecs = ",CODECS=\"avc1.42E01E, mp4a.40.2\",RESOLUTION=";
const char *const kManifestHead = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n <manifest xmlns=\"";
const char *const kF4mNamespace = "http://ns.adobe.com/f4m/1.0";
const char *const kManifestKinds = "</duration>\n <mimeType>video/mp4</mimeType>\n <streamType>recorded</streamType>\n"
                                   " <deliveryType>streaming</deliveryType>\n";
const char *const kPageHead = "<!DOCTYPE html>\n<html>\n <head>\n  <title>Video TS test</title>\n </head>\n <body>\n"
                              "  <video id=\"movie\" autoplay=\"true\" preload controls> <source src=\"";
const char *const kPageVideoEnd = "\" /> NO HTML5 </video>";

// Leaves the duration element open: kManifestKinds, appended next by both manifest builders,
// begins with its closing tag.
QString ManifestStart(unsigned targetDuration)
{
    return QLatin1String(kManifestHead) + QLatin1String(kF4mNamespace) + QLatin1String("\">\n <id>Test</id>\n <duration>") +
           QString::number(targetDuration);
}

} // namespace

QString SafePathComponent(const QString &name)
{
    QString safe = name;
    // One character is replaced by one, so the length never changes; "a/b\\c" becomes "a_b_c".
    for (QChar &c : safe)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('_');
    // Tested after the replacement: ".." becomes "__", while "../x" is already ".._x" and stays as
    // it is.
    if (!safe.isEmpty() && safe.count(QLatin1Char('.')) == safe.size())
        safe.fill(QLatin1Char('_'));
    return safe;
}

QString UrlComponent(const QString &name)
{
    // toPercentEncoding works on the UTF-8 bytes and leaves only letters, digits and -._~ bare, so
    // "a b/c" gives "a%20b%2Fc"; the result is ASCII, so reading it as Latin-1 loses nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(name));
}

unsigned TargetDuration(unsigned chunkLength, double fps)
{
    // The rate rounded to whole frames; under 0.5 it is 0 and the frame count itself is returned
    // as seconds.
    const unsigned whole = static_cast<unsigned>(fps + 0.5);
    if (whole == 0)
        return chunkLength;
    const unsigned seconds = static_cast<unsigned>(chunkLength / fps);
    // The remainder uses the rounded rate: 260 frames at 25 fps gives 10 + 1 = 11, 250 frames
    // gives exactly 10, and 30 frames at 29.97 fps gives 1 because 30 % 30 is 0.
    return chunkLength % whole != 0 ? seconds + 1 : seconds;
}

QString PlaylistEntry(unsigned targetDuration, const QString &url)
{
    return QLatin1String("#EXTINF:") + QString::number(targetDuration) + QLatin1String(", \n") + url +
           QLatin1Char('\n');
}

QString StreamPlaylist(unsigned targetDuration, unsigned firstSequence, const QStringList &entries, bool ended)
{
    QString text = QLatin1String("#EXTM3U\n#EXT-X-ALLOW-CACHE:NO\n#EXT-X-TARGETDURATION:") +
                   QString::number(targetDuration) + QLatin1String("\n#EXT-X-MEDIA-SEQUENCE:") +
                   QString::number(firstSequence) + QLatin1Char('\n');
    for (const QString &e : entries)
        text += e;
    // The end tag is added without a trailing newline.
    if (ended)
        text += QLatin1String("#EXT-X-ENDLIST");
    return text;
}

QString MasterPlaylist(const QList<MemberLevel> &members, const QString &playlistName)
{
    QString text = QStringLiteral("#EXTM3U\n");
    for (const MemberLevel &m : members) {
        text += QLatin1String("#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=") +
                QString::number((static_cast<long long>(m.videoKbps) + m.audioKbps) * 1000) +
                QLatin1String(kPlaylistCodecs) + QString::number(m.width) + QLatin1Char('x') +
                QString::number(m.height) + QLatin1Char('\n') + m.streamUrl + playlistName + QLatin1Char('\n');
    }
    return text;
}

QString StreamManifest(unsigned targetDuration, const QString &baseUrl, const QString &chunkName, double kbps,
                       int width, int height)
{
    return ManifestStart(targetDuration) + QLatin1String(kManifestKinds) + QLatin1String(" <baseURL>") + baseUrl +
           QLatin1String("</baseURL>\n<media url=\"/") + chunkName + QLatin1String(".mp4\" bitrate=\"") +
           QString::number(kbps, 'g', 6) + QLatin1String("\" width=\"") + QString::number(width) +
           QLatin1String("\" height=\"") + QString::number(height) + QLatin1String("\" />\n</manifest>");
}

QString MultiBitrateManifest(unsigned targetDuration, const QList<MemberLevel> &members)
{
    QString text = ManifestStart(targetDuration) + QLatin1String(kManifestKinds);
    for (const MemberLevel &m : members) {
        // There is no baseURL here: each media URL is the member folder plus "mp4/", and the
        // bitrate stays in kbps rather than bits per second.
        text += QLatin1String("<media url=\"") + m.streamUrl + QLatin1String("mp4/") + m.chunkName +
                QLatin1String(".mp4\" bitrate=\"") + QString::number(static_cast<long long>(m.videoKbps) + m.audioKbps) +
                QLatin1String("\" width=\"") + QString::number(m.width) + QLatin1String("\" height=\"") +
                QString::number(m.height) + QLatin1String("\" />\n");
    }
    return text + QLatin1String("</manifest>");
}

QString TestPage(bool stream, bool live)
{
    const QString head = QLatin1String(kPageHead) + QLatin1String(live ? "live.m3u8" : "archive.m3u8") +
                         QLatin1String(kPageVideoEnd);
    // The three variants differ only in the whitespace before the closing body tag.
    if (!stream)
        return head + QLatin1String("\n </body>\n</html>");
    return head + QLatin1String(live ? " </body>\n</html>" : "  </body>\n</html>");
}

} // namespace recording
