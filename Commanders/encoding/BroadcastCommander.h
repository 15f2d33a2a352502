#pragma once
// BroadcastCommander (kind 3): one quality profile's output stages between
// its interleaver and its sink. Owns the recording node, the kit muxer and
// the RTMP writer for its whole life, links the ones the flags choose into
// one chain at every start, names the profile's stream and carries media
// and command packets through the chain to the sink.
//
// Pins: in 0/1 from the interleaver (video/audio); out 0/1 to the first
// stage, or to its own in 4/5 when no stage is chosen; in 4/5 from the last
// stage; out 4/5 to the sink. A start or stop packet passes the node twice
// (towards the chain, then towards the sink), so the start count moves by
// two per packet: the node starts on the first pass of the first start and
// stops on the last pass of the last stop.
// Thread: none of its own; packets, start and stop come on the chain
// wrapper's thread. The settings commands arrive before the start packet,
// on the thread that delivers it to the fan-out; RequestStreamNameCmd comes
// from the same profile's writer on its sending thread, which runs only
// between the writer's start and stop, while the chain thread only passes
// packets. No lock: that order keeps the fields from being used by two
// threads at once.
// Ownership: packets pass on (ownership with them) or, before the start and
// after the stop, are deleted here.

#include "Control/Command.h"
#include "Control/CommandTarget.h"

#include <QString>

#include <ctime>
#include <memory>

class MP4vSoftsMuxerCommander;
class RTMPFileWriterCommander;
class RTMPWriterCommander;

class BroadcastCommander : public CommandTarget
{
public:
    BroadcastCommander(CommandTarget *parent, const char *name);
    ~BroadcastCommander() override;

    // 153, 154, 157, 158, 160 and 182 with the enter and leave lines; every
    // command then goes to the children in order.
    void execCommand(Command *cmd) override;
    void ReceivePacket(Packet *packet, int inPin) override;
    void OnStartCommandPacket(Packet *packet) override;

    void CreateChilds();
    void MakeConnections();
    void MakeDisconnections();
    // The stream name of a level and an attempt number: user name, the
    // number in four or more digits, the start time text, the level's suffix
    // in a multi-quality broadcast, "_" and the level's audio plus video
    // bitrate. Makes the start time text from the local time when it is
    // empty.
    QString BuildChannelName(int level, int number);
    // Gives the current stream name to the recording node, then the kit
    // muxer (synchronously, on this thread).
    void SetStreamName();

    // "YYYYMMDD-HHMMSS" of the local time t.
    static QString StartTimeText(time_t t);
    // The stream-name suffix of a level in a multi-quality broadcast.
    static QString LevelSuffix(int level);

    RTMPFileWriterCommander *recorder() const { return m_recorder.get(); }
    MP4vSoftsMuxerCommander *kitMuxer() const { return m_kitMuxer.get(); }
    RTMPWriterCommander *streamingWriter() const { return m_writer.get(); }
    // For tests and the fan-out's statistics.
    bool recording() const { return m_recording; }
    bool streaming() const { return m_streaming; }
    bool kitMuxerChosen() const { return m_useKitMuxer; }
    int profileLevel() const { return m_level; }
    const QString &startTime() const { return m_startTime; }
    const QString &streamName() const { return m_streamName; }

private:
    // The recording stage the kit-muxer flag selects now.
    CommandTarget *RecordingStage() const;

    std::shared_ptr<RTMPFileWriterCommander> m_recorder;
    std::shared_ptr<MP4vSoftsMuxerCommander> m_kitMuxer;
    std::shared_ptr<RTMPWriterCommander> m_writer;
    bool m_recording = false;   // see Thread above
    bool m_useKitMuxer = false; // see Thread above
    bool m_streaming = false;   // see Thread above
    int m_level = -1;           // see Thread above; a settings::SettingsLevelType, -1 until set
    QString m_startTime;        // see Thread above
    QString m_streamName;       // see Thread above
};

// Sent by the fan-out before every start: whether this profile is recorded
// to a local file.
class SaveToFileCmd : public Command
{
public:
    explicit SaveToFileCmd(bool save = false) : m_save(save) {}
    QUILLON_COMMAND_TYPE(SaveToFileCmd)
    bool m_save;
};

// Sent by the fan-out before every start: whether this profile is published
// over RTMP.
class StreamToAkamaiCmd : public Command
{
public:
    explicit StreamToAkamaiCmd(bool stream = false) : m_stream(stream) {}
    QUILLON_COMMAND_TYPE(StreamToAkamaiCmd)
    bool m_stream;
};
