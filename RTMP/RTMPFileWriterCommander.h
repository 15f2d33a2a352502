#pragma once
// RTMPFileWriterCommander: records one quality profile of a broadcast to MP4
// files on the local disk, whole or in chunks that start at key frames, and
// in the converting mode turns each chunk into an MPEG-TS segment and keeps
// playlists, manifests and test pages beside them. A file the disk stops
// taking is finished at once with what it holds (it plays up to its last
// frame), the root is told once, and nothing more is recorded in that
// broadcast; the stream goes on. A file that cannot be made is told to the
// root too (once a broadcast): at the start nothing is recorded, at a chunk
// change that chunk is not. With chunks, a chunk's last picture lasts until
// the next chunk's key, so the chunks cover the whole show.
//
// Pins: in 0 encoded H.264 video (VideoFrame format 12), in 1 encoded audio;
// every packet leaves unchanged on the out pin numbered like its in pin
// (out 0, out 1), written or not. Start and stop packets go through the base.
// Thread: none of its own but the process's one start-up scan of the
// recording folder and the folders below it (see initialize). Packets,
// start and stop arrive on the profile's broadcast thread; commands on
// their senders' threads (158, 160 and 181 before the start, 19 from the
// encoder at any time). Longest wait: a start waits up to kFolderHoldWaitMs
// for its folders while a scan clears one.
// Locks: m_lock guards the writer, the file names and the side-file state
// (packet handling, start and stop). m_avcLock guards the AVC record only;
// it is taken inside m_lock (when a file is closed) and alone by the
// encoder's command. The shared root-folder files and the levels' chunk
// names are written under one process-wide lock (RecordingRootLock), taken
// inside m_lock.
// Ownership: a packet received is passed on (ownership goes with it) or, if
// rejected, deleted here. LocalFileNameCmd lives on this thread's stack.

#include "Control/AudioFrame.h"
#include "Control/CommandTarget.h"
#include "Control/Sync.h"
#include "Control/commands/RecordingCommands.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>

class FileWriterBase;

class RTMPFileWriterCommander : public CommandTarget
{
public:
    // Longest wait for the converter of one chunk.
    static constexpr int kConvertTimeoutMs = 30000;
    // Entries of the live playlist.
    static constexpr int kLiveWindow = 6;
    static constexpr int kAvcRecordMax = 512;
    // Names tried for one file when the first is in use ("-2" up to "-100").
    static constexpr int kNameVariants = 100;
    // Longest wait of a start for the hold of its folders (all together)
    // while a start-up scan, or another recorder's start, clears one: they
    // hold a folder only while they remove what a kill left in it.
    static constexpr int kFolderHoldWaitMs = 2000;

    RTMPFileWriterCommander(CommandTarget *parent, const char *name);
    ~RTMPFileWriterCommander() override;

    // Starts finishing what a killed run left unfinished in the recording
    // folder, and in the stream and user folders earlier broadcasts made
    // below it, and removing the kill's temporaries there, on a thread of
    // its own (the first node of the process only), so the main thread does
    // not wait for it; a node's destructor stops it before its next folder
    // and waits for it. Main thread.
    void initialize() override;
    // Handles 19, 158, 160 and 181; ignores every other command.
    void execCommand(Command *cmd) override;
    // Broadcast thread. Allocates nothing per frame once a file is open.
    void ReceivePacket(Packet *packet, int inPin) override;
    void OnStopCommandPacket() override;
    void OnStartCommandPacket(Packet *packet) override;

    // Closes the open file first. Caller holds m_lock.
    bool Mp4Open();
    // Caller holds m_lock. A file the writer could not complete is reported
    // as a recording failure.
    void Mp4Close();
    // Writes (when a file is open) and passes on one audio packet. Caller
    // holds m_lock.
    void WriteAudioFrame(Packet *packet, int outPin);
    // The recording folder; with chunks also the root folder, and the
    // stream folder is made. Every folder below the base is opened from the
    // one above without following a link, and kept open: the files are made
    // from those handles, and the start holds them (a shared flock) until
    // the stop, so that no start-up scan takes their temporaries; a folder
    // the start cannot hold gets its temporaries under names no scan
    // removes. A link, anything but a folder, another user's folder or one
    // this user may not open at a folder's name is refused (logged), and
    // the next free name ("<name>-2", ...) is taken instead. Caller holds
    // m_lock.
    QString GetVideoFolder();
    // The name of the next file (with chunks: the chunk's, made from the
    // chunk number, stream name and first frame index).
    Mp4FileName GetFilePath();
    // Hands the finished chunk to the converter and rewrites the side files;
    // final at stop. Caller holds m_lock.
    void ConvertTs(bool final);

    void onInitRTMPWriterCmd(Command *cmd);
    void onSetProfileLevelTypeCmd(Command *cmd);
    void onSetUserNameFolderCmd(Command *cmd);
    void onSetStreamNameCmd(Command *cmd);

    // For tests: what the node holds now.
    QString recordingFolder() const { return m_recordingFolder; }
    bool recording() const { return m_recording; }

private:
    // A frame the writer could not write (a full disk): the file is finished
    // with what it holds and nothing more is recorded in this broadcast;
    // packets still pass on. Caller holds m_lock.
    void StopRecordingOnFailure();
    // Tells the root once per broadcast that the recording is not being
    // made, with its code: BEC_RECORDING_FAILED (a write failed, logged
    // here), BEC_RECORDING_NOT_STARTED or BEC_RECORDING_PART_NOT_STARTED (no
    // file could be made, at the start or at a chunk change). None of them
    // stops the broadcast. Caller holds m_lock.
    void ReportRecordingFailure(int code);
    // The converter run for the current file; true when it ended well and
    // left a segment. Caller holds m_lock.
    bool ConvertChunk(const QString &segment);
    // Runs program on the current file into the folder work (made new in
    // "ts") and puts its segment at segment's name. Caller holds m_lock.
    bool ConvertInto(int work, const QString &program, const QString &segment);
    // The URL of the stream folder (ending in "/", or empty when relative to
    // the stream folder itself); fromRoot for the root folder's files.
    QString StreamUrl(const QString &streamName, bool fromRoot) const;
    // The name first with "-<variant>" before its extension; with chunks
    // the chunk base name (firstChunk, as GetFilePath made it) changes with
    // it. Caller holds m_lock.
    Mp4FileName NameVariant(const Mp4FileName &first, const QString &firstChunk, int variant);
    // Caller holds m_lock and the root lock for the root files. folderFd is
    // the folder's handle, folder its name for the log; held whether this
    // recording holds the folder (else its temporary's name is one no scan
    // removes).
    void WriteSideFile(int folderFd, const QString &folder, bool held, const char *name, const QString &text);
    void WriteRootFiles(unsigned targetDuration, bool pagesToo, bool manifest);
    // Opens name (made when missing) in the folder parentFd, or the first of
    // "<name>-2" ... "<name>-<kNameVariants>" that is a folder of this user
    // that it may open, reached without a link; with the converting
    // folders, one whose "mp4" and "ts" are such folders too (they go to
    // mp4Fd and tsFd). The name taken goes to taken. -1 when none is.
    // Caller holds m_lock.
    int OpenOwnFolder(int parentFd, const QString &parent, const QString &name, QString &taken, int *mp4Fd,
                      int *tsFd);
    // Lets go of the folder handles. Caller holds m_lock.
    void CloseFolders();

    int m_width = 0;                 // guarded by m_lock
    int m_height = 0;                // guarded by m_lock
    double m_fps = 0.0;              // guarded by m_lock
    double m_videoBitrate = 0.0;     // guarded by m_lock
    int m_audioTimeScale = 0;        // guarded by m_lock
    int m_audioBitrate = 0;          // guarded by m_lock
    AudioFrame::Format m_audioFormat = AudioFrame::ENC_NOT_SET; // guarded by m_lock
    bool m_skipAudioBeforeVideo = true; // guarded by m_lock
    Mutex m_lock;
    Mutex m_avcLock;
    unsigned char m_avc[kAvcRecordMax] = {}; // guarded by m_avcLock
    int m_avcLength = 0;                     // guarded by m_avcLock
    double m_timeOffset = 0.0;       // guarded by m_lock
    bool m_chunking = false;         // guarded by m_lock
    QString m_streamName;            // written before start, then read under m_lock
    int m_chunkNumber = 1;           // guarded by m_lock
    int m_videoCount = 0;            // guarded by m_lock
    unsigned m_framesInChunk = 0;    // guarded by m_lock
    unsigned m_chunkLength = 60;     // guarded by m_lock
    bool m_recording = false;        // guarded by m_lock
    bool m_failureReported = false;  // guarded by m_lock
    QString m_recordingFolder;       // guarded by m_lock
    QString m_rootFolder;            // guarded by m_lock
    // The folders' handles from GetVideoFolder to the stop, -1 when none.
    int m_folderFd = -1;             // the recording folder; guarded by m_lock
    int m_rootFd = -1;               // the root folder (chunks); guarded by m_lock
    int m_mp4Fd = -1;                // its "mp4" (converting); guarded by m_lock
    int m_tsFd = -1;                 // its "ts" (converting); guarded by m_lock
    // Whether the start could hold the recording folder (and with it its
    // "ts") and the root folder; a temporary made in a folder not held
    // takes a name no scan removes. Guarded by m_lock.
    bool m_folderHeld = false;
    bool m_rootHeld = false;
    QString m_userFolderName;        // the user folder taken; guarded by m_lock
    QString m_streamFolderName;      // the stream folder taken; guarded by m_lock
    std::atomic<int> m_level{0};     // settings::SettingsLevelType
    QString m_chunkBaseName;         // guarded by m_lock
    QString m_urlPrefix;             // guarded by m_lock
    bool m_converting = false;       // guarded by m_lock
    bool m_multiQuality = false;     // guarded by m_lock
    QString m_userFolder;            // written before start, then read under m_lock
    Mp4FileName m_currentFileName;   // guarded by m_lock
    FileWriterBase *m_writer = nullptr; // owned; guarded by m_lock
    int m_videoStream = -1;          // guarded by m_lock
    int m_audioStream = -1;          // guarded by m_lock; kRefusedTrack: none in this file
    static constexpr int kRefusedTrack = -2;

    // Side files of the converting mode, reset at start.
    unsigned m_convertedCount = 0;   // guarded by m_lock
    unsigned m_listedCount = 0;      // segments listed so far (their sequence numbers run 1..n)
    bool m_sideFilesWritten = false; // guarded by m_lock
    QStringList m_liveWindow;        // newest first, at most kLiveWindow; guarded by m_lock
    QStringList m_archive;           // oldest first; guarded by m_lock
    bool m_archiveOpen = true;       // guarded by m_lock
};

// The process-wide lock of the shared root-folder files and the levels'
// current chunk names.
Mutex &RecordingRootLock();
