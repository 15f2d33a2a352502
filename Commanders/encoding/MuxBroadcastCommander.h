#pragma once
// MuxBroadcastCommander (kind 49): hands each encoded packet to the broadcast
// chain of its quality profile. One chain (thread wrapper, interleaver,
// broadcast node, sink) per level that any multi-quality level contains,
// built once here; every start chooses the chains that take part, rewires
// them and sends each broadcast node its settings.
//
// Pins: in 0 video access units, in 1 AAC frames, each tagged with its
// profile; out 2k/2k+1 feed the k-th active chain (0/1 in single quality).
// Thread: none of its own. Media comes on the encoders' threads and only
// reads the chain table; start and stop run on the thread delivering them,
// and the upstream start handshake keeps media out until the start is done.
// No lock for the table, the pins or the flags: nothing else writes them.
// Lost streams: 113/114 run on the main thread, which alone (beside the
// start) touches the lost flags; the first loss of a profile deletes the
// live web broadcast and makes every active chain drop its connection.
// Recorded files: the recorders of several chains report (190) on their
// own threads and a rename (191) walks the list on its sender's thread, so
// the list sits under m_filesLock.
// Ownership: packets pass on with their ownership or are deleted here.

#include "Control/Command.h"
#include "Control/CommandTarget.h"
#include "Control/Sync.h"
#include "Control/commands/RecordingCommands.h"
#include "settings/HarvolySettings.h"

#include <QString>

#include <array>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

class AudioVideoMuxerCommander;
class BroadcastCommander;
class CommandPacket;
class InitRTMPWriterCmd;
class SendSpsPpsCmd;
class SinkCommander;
class ThreadWrapperCommander;

struct MuxBroadcastProfile {
    settings::SettingsLevelType level = settings::SettingsLevelType(0);
    bool main = false;
    int videoPin = 0;
    int audioPin = 0;
    int videoCodec = 0;
    bool active = false;
    std::shared_ptr<BroadcastCommander> broadcaster;
    std::shared_ptr<AudioVideoMuxerCommander> interleaver;
    std::shared_ptr<SinkCommander> sink;
    std::shared_ptr<ThreadWrapperCommander> wrapper;
};

// One recording file of the broadcast: its name record and the level of
// the recorder that opened it.
struct LocalFileName {
    Mp4FileName fileName;
    int level = 0;
};

// Gives every recorded file of the last broadcast a new name part.
class RenameLocalFileCmd : public Command
{
public:
    explicit RenameLocalFileCmd(QString name = QString()) : m_name(std::move(name)) {}
    QUILLON_COMMAND_TYPE(RenameLocalFileCmd)
    QString m_name;
};

class MuxBroadcastCommander : public CommandTarget
{
public:
    MuxBroadcastCommander(CommandTarget *parent, const char *name);
    ~MuxBroadcastCommander() override;

    void execCommand(Command *cmd) override;
    void ReceivePacket(Packet *packet, int inPin) override;
    void ReceiveCommandPacket(Packet *packet, int inPin) override;
    void OnStartCommandPacket(Packet *packet) override;

    void CreateChilds();
    void InitializeBroadcastersList();
    void AddBroadcasterTargets();
    void CheckMultiQualityMode();
    void ApplyProfiles();
    int GetMainBroadcasterIndex() const;
    void MakeDisconnections();
    void MakeConnections();
    void SetBroadcasterSettings();
    // Save-to-file is on and this start records no chain: says why, so
    // that an empty recordings folder is explained in the log.
    void LogNothingRecords(settings::HarvolySettings *s) const;
    // The first active chain of the packet's profile, else -1.
    int GetBroadcasterIndex(const Packet *packet) const;
    void SendCommandPacketToAllBroadcasters(CommandPacket *packet, bool videoPins);
    void RedirectSendSpsPpsCmd(SendSpsPpsCmd *cmd);
    void RedirectInitRTMPWriterCmd(InitRTMPWriterCmd *cmd);

    void onNotifyConnectionLostCmd(Command *cmd);
    void onNotifyConnectionLostReconnectSuccessfullCmd(Command *cmd);
    void onLocalFileNameCmd(Command *cmd);
    void onRenameLocalFileCmd(Command *cmd);
    // The name part with path separators, control characters and leading
    // dots replaced, so that it stays one visible file in the folder.
    static QString SafeNamePart(const QString &name);

    // The start time text ("%d%02d%02d-%02d%02d%02d") and the stream
    // identifier (low 24 bits of the seconds sum) of one local-time reading.
    struct StartStamp {
        QString text;
        int identifier = 0;
    };
    static StartStamp MakeStartStamp(const struct tm &local);

    // Sees every command sent straight to a chain's broadcast node, with the
    // chain's index, just before the node runs it (tests).
    using ChainCommandObserver = std::function<void(int chain, const Command &cmd)>;
    void SetChainCommandObserver(ChainCommandObserver observer) { m_observer = std::move(observer); }

    const std::vector<MuxBroadcastProfile> &chains() const { return m_chains; }
    bool multiQuality() const { return m_multiQuality; }
    bool lost(int level) const { return level >= 0 && level < settings::LEVELS_COUNT && m_lost[size_t(level)]; }
    std::vector<LocalFileName> recordedFiles();
    int mainIndex() const { return m_mainIndex; }

private:
    void DisconnectBroadcasters(CommandTarget &node);
    void ConnectBroadcasters(CommandTarget &node, int videoPin, int audioPin, int step);
    void SendToChain(int chain, Command &cmd);
    // Single quality: to every child; else to the profile's active chain only.
    void RedirectCodecCommand(Command &cmd, int level);
    int FindActiveChain(int level) const;

    std::vector<MuxBroadcastProfile> m_chains; // fixed after construction
    bool m_multiQuality = false;
    int m_mainIndex = 0;
    std::array<bool, settings::LEVELS_COUNT> m_lost{}; // main thread (and the start)
    Mutex m_filesLock;
    std::vector<LocalFileName> m_files; // guarded by m_filesLock
    ChainCommandObserver m_observer;
};
