#pragma once
// MP4vSoftsMuxerCommander (kind 52): the recording stage a broadcast chain
// links instead of the recording node when "UseVsoftMp4" is above 0. It
// passes every packet on unchanged and hands the encoded media and the
// decoder configuration to the kit's MP4 writer, which writes no file: the
// node names a file, makes the chunk folder and shows its progress texts,
// and records nothing (its start says so in the log).
//
// Pins: in 0 encoded video, in 1 encoded audio; each packet leaves on the
// out pin numbered like its in pin, whatever the writer did.
// Thread: none of its own. Media, start and stop come on the chain wrapper's
// thread (kind 24); 20 and 21 on the encoders' threads; 181 on its sender's.
// Locks: m_lock guards the writer, the held configuration and the stream
// name; packets are forwarded with it held.
// Ownership: the writer is made at every start (when the conditions hold)
// and deleted at every stop; the held SPS, PPS and audio configuration are
// copies owned here, which the writer points into.

#include "Codec/QTMP4VsoftWriter.h"
#include "Control/CommandTarget.h"
#include "Control/Sync.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class MP4vSoftsMuxerCommander : public CommandTarget
{
public:
    // Longest chunk folder name taken from a stream name.
    static constexpr int kFolderNameMax = 100;

    MP4vSoftsMuxerCommander(CommandTarget *parent, const char *name);
    ~MP4vSoftsMuxerCommander() override;

    void initialize() override {}
    // 19, 20, 21 and 181 with the enter and leave lines; nothing is passed on.
    void execCommand(Command *cmd) override;
    void ReceivePacket(Packet *packet, int inPin) override;
    void OnStartCommandPacket(Packet *packet) override;
    void OnStopCommandPacket() override;

    void onInitRTMPWriterCmd(Command *cmd);
    void onSendSpsPpsCmd(Command *cmd);
    void onSendAudioConfigCmd(Command *cmd);
    void onSetStreamNameCmd(Command *cmd);

    // The chunk folder's name for a stream name: letters, digits, '-', '_'
    // and '.' kept, anything else '_', no leading dots, at most
    // kFolderNameMax characters; empty when nothing is left.
    static QString SafeFolderName(const QString &streamName);
    // "<folder>/Quillon-YYYYMMDD-HHMMSS.mp4" of the local time t.
    static QString BuildFileName(const QString &folder, time_t t);

    // For tests: whether a writer is open, and what it holds (null when none).
    bool hasWriter();
    const MP4VsoftWriter *writer();
    QString streamName();
    // The name the last start gave its writer (empty when it made none).
    QString fileName();

private:
    // Caller holds m_lock.
    void FreeConfig();
    // The folder the file is named in; with chunks the stream's folder below
    // it, made when missing. Empty when no folder can be had.
    QString VideoFolder(bool chunks);

    Mutex m_lock;
    std::unique_ptr<QTMP4VsoftWriter> m_writer; // guarded by m_lock
    std::vector<char> m_sps;                    // guarded by m_lock
    std::vector<char> m_pps;                    // guarded by m_lock
    std::vector<char> m_audioConfig;            // guarded by m_lock
    bool m_haveSps = false;                     // guarded by m_lock
    bool m_haveAudioConfig = false;             // guarded by m_lock
    QString m_streamName;                       // guarded by m_lock
    QString m_fileName;                         // guarded by m_lock
};
