#pragma once
// The texts the recording node writes beside converted chunks so that a
// plain web server can publish them: stream playlists, master playlists,
// F4M manifests and two test pages; plus the path and URL rules for the
// names that go into them. Pure functions, no state; the writing and its
// locking are the node's (RTMPFileWriterCommander).

#include <QString>
#include <QStringList>

namespace recording {

// A stream or user folder name made safe as one path component: separators
// and control characters become "_", and a name of dots only ("." or "..")
// becomes underscores, so it can never leave the folder it is put in.
QString SafePathComponent(const QString &name);

// A name percent-encoded for a URL path segment.
QString UrlComponent(const QString &name);

// Seconds each chunk lasts, as the playlists declare it: chunkLength frames
// at fps frames per second, rounded up to whole seconds. Below 0.5 frames
// per second there is no sensible rate and one frame a second is assumed.
unsigned TargetDuration(unsigned chunkLength, double fps);

// "#EXTINF:<T>, \n<url>\n"
QString PlaylistEntry(unsigned targetDuration, const QString &url);

// The stream playlist: header with the target duration and the sequence
// number of its first entry, the entries in order, and the end tag when
// the list is closed.
QString StreamPlaylist(unsigned targetDuration, unsigned firstSequence, const QStringList &entries, bool ended);

// One member quality of a multi-quality recording.
struct MemberLevel {
    int videoKbps = 0;
    int audioKbps = 0;
    int width = 0;
    int height = 0;
    QString streamUrl; // URL of the member's stream folder, ending in "/" (or empty)
    QString chunkName; // its current chunk's base name
};

// The master playlist over the members' "live.m3u8" or "archive.m3u8".
QString MasterPlaylist(const QList<MemberLevel> &members, const QString &playlistName);

// The manifest of one stream's newest chunk; baseUrl is the URL of the
// stream folder's "mp4" folder without a trailing slash.
QString StreamManifest(unsigned targetDuration, const QString &baseUrl, const QString &chunkName, double kbps,
                       int width, int height);

// The manifest over every member's newest chunk.
QString MultiBitrateManifest(unsigned targetDuration, const QList<MemberLevel> &members);

// The test pages: the stream folder's (stream true) or the root folder's,
// playing "live.m3u8" (live true) or "archive.m3u8".
QString TestPage(bool stream, bool live);

} // namespace recording
