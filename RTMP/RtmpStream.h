#pragma once
// The client side of one RTMP connection: transport connect, the simple
// handshake, connect (with the challenge login variant), createStream/
// publish, metadata, media messages with their per-chunk-stream
// timestamps, and the answers to the server's protocol control messages;
// beside publishing, the player-side requests (connect with player
// arguments, play, shared-object, echo and bandwidth requests) and a
// receive loop that collects what the server sends (at most 20 s a wait).
//
// Thread: none of its own and no lock; every operation blocks the caller's
// thread (one broadcast thread) and every wait is bounded (handshake 10 s
// after the first receive, answers 5 s, plus the transport's own
// time-outs). Another thread may only shutdown() GetSocket() or Abort() the
// transport (GetProto()) to end a wait.
// Results: true/false (a message or null for WaitResult), each failure
// logged. Stream names appear in log lines only masked; passwords and login
// digests never.

#include "QuillonVersion.h"
#include "RTMP/RtmpPacketObject.h"
#include "RTMP/RtmpProto.h"

#include <cstdint>
#include <string>

// MD5 of text (up to its first zero byte) as 32 lowercase hex digits.
std::string Md5Base64(std::string text);

class RtmpStream
{
public:
    RtmpStream();
    virtual ~RtmpStream();
    RtmpStream(const RtmpStream &) = delete;
    RtmpStream &operator=(const RtmpStream &) = delete;

    virtual void Set_RTMP_Logs(bool on) { m_logs = on; }
    virtual bool Init(int version, int chunkSize);
    virtual int StreamId() { return m_streamId; }
    virtual RtmpProto *SetProto(RtmpProto *proto);
    virtual RtmpProto *GetProto() { return m_proto; }
    virtual bool Connect();
    virtual int GetSocket();
    virtual bool Open();
    virtual bool RtmpConnect(std::string app, std::string flashVer, std::string swfUrl, std::string tcUrl, bool fpad,
                             double capabilities, double audioCodecs, double videoCodecs, double videoFunction,
                             std::string pageUrl, std::string type, std::string variant, std::string user,
                             std::string password);
    virtual bool RtmpCreateStream(double transactionId);
    virtual bool RtmpPublish(std::string name);
    virtual bool RtmpFcPublish(std::string name);
    virtual bool RtmpReleaseStream(std::string name);
    virtual bool RtmpSendObject(RtmpPacketObject *message);
    virtual bool FlushSendBuffer();
    virtual bool RtmpReciveObject(RtmpPacketObject *message);
    virtual void BindWidthAnalize(int now, double &wholeConnection, double &lastInterval);

    bool Handshake(bool unused);
    RtmpPacketObject *WaitResult();
    bool ParseAkamaiSetChallenge(RtmpPacketObject *message);
    bool ClientLogin(std::string user, std::string password);
    int GetServerIp() { return static_cast<int>(m_serverIp); }
    int GetPingTime() { return static_cast<int>(m_pingTime); }

    bool RtmpSendMetaData(int audioCodecId, int audioSampleRate, int audioChannels, int audioDataRate,
                          std::string audioDevice, int videoCodecId, int avcProfile, int avcLevel, int width,
                          int height, double videoDataRate, double frameRate, double keyFrameFrequency,
                          std::string author, std::string copyright, unsigned streamIdentifier,
                          std::string videoDevice);
    bool RtmpCloseStream();
    bool RtmpDeleteStream();
    bool RtmpSendBuffer(void *data, int length);
    bool ProcessControlMessage(RtmpPacketObject *message);
    bool ResponseAckWindowSize(RtmpPacketObjectAcknowledgementWindowSize *message);
    void RtmpCalculatePacketTimestamp(RtmpPacketObject *message);
    bool CheckServerRequest();
    bool RtmpPingProcess(RtmpPacketObjectPing *message);

    // The player side. Each request returns false after one log line when
    // the transport has failed or a step fails.
    // Receives pass after pass (answers holds the last pass's messages)
    // until a message of wantedType came, or any message for -1; echoes
    // window sizes and, with answerPings, answers ping requests.
    virtual bool RtmpReciveFrames(RtmpArrayPacket &answers, bool answerPings, bool unused, int wantedType);
    virtual bool RtmpGetAudioVideoFrame(RtmpArrayPacket &answers);
    // The viewer id and developer key come from the global settings.
    virtual bool RtmpConnectPlayer(RtmpArrayPacket &answers, std::string app, std::string flashVer,
                                   std::string swfUrl, std::string tcUrl, bool fpad, double capabilities,
                                   double audioCodecs, double videoCodecs, double videoFunction, std::string pageUrl,
                                   bool unused, bool withoutPlayerArguments);
    virtual bool RtmpCreateStreamPlayer(double transactionId);
    virtual bool RtmpCreateStreamPlay();
    virtual bool RtmpReceiveAudio();
    virtual bool RtmpReceiveAudioPlayer(RtmpArrayPacket &answers, std::string name, bool amf3);
    virtual bool RtmpGetClusterPlayer(RtmpArrayPacket &answers, std::string name);
    // id empty, or of 36 characters (the request's name has a fixed length).
    virtual bool RtmpGetSoLivePlayer(RtmpArrayPacket &answers, std::string id);
    virtual bool RtmpGetEchoDataPlayer(RtmpArrayPacket &answers);
    virtual bool RtmpGetRecDataPlayer(RtmpArrayPacket &answers);
    virtual bool RtmpClosePlayStream();

    // For tests and logs.
    int State() const { return m_state; }
    double ChallengeSessionId() const { return m_sessionId; }
    const std::string &Challenge() const { return m_challenge; }

    static constexpr const char *kAppName = "Quillon " QUILLON_VERSION;
    static constexpr const char *kOperationSystem = "Linux";
    static constexpr int kHandshakeSize = 1536;
    static constexpr double kPlayerWaitMs = 20000.0;
    static constexpr size_t kSoLiveTrackNameLength = 47;

private:
    bool Failed(const char *skipLine);
    // Clears the send stream only: received bytes not yet read stay for
    // the next reader, so a message split across reads is never cut.
    void StartSend();
    // Writes a command message and sends it at once; lines for write,
    // Complite and Send failures.
    bool SendCommand(RtmpPacketObject &message, const char *writeError, const char *compliteError,
                     const char *sendError);
    // True when answer is a command with at least minValues values, value 0
    // the string name and value 1 the number number.
    static bool IsAnswer(RtmpPacketObject *answer, size_t minValues, const char *name, double number);
    // Empty when the publish answer's status object starts the stream;
    // otherwise what to log of the refusal (its code when it is a plain one).
    static std::string PublishRefusal(RtmpPacketObject *answer);
    // Handles every whole message already received; false when the input
    // can no longer be parsed.
    bool DrainIncoming();
    // Waits for the answer and checks it as IsAnswer does; deletes it.
    bool Answered(size_t minValues, const char *name, double number);
    // Writes a control message into the cleared send stream and sends it.
    bool SendControl(RtmpPacketObject *m, const char *compliteError, const char *sendError);
    bool InputBroken();
    // Clears the send stream, and the receive stream too when asked.
    void StartRequest(bool clearReceived);
    // Writes one or two messages and sends them at once; a line per failure.
    bool SendRequest(RtmpPacketObject &first, RtmpPacketObject *second, const char *name);

    bool m_logs = false;
    int m_streamId = -1;
    int m_state = 0;
    uint64_t m_videoTime = 0;
    uint64_t m_audioTime = 0;
    unsigned char m_c2[kHandshakeSize] = {};
    unsigned char m_c1[kHandshakeSize] = {};
    RtmpProto *m_proto = nullptr;  // owned
    unsigned m_serverIp = 0;
    unsigned m_pingTime = 0;
    double m_sessionId = 0;
    std::string m_challenge;
    uint64_t *m_lastTime = nullptr;  // owned, 65536 entries
    int *m_seen = nullptr;  // owned, 65536 entries
    int m_version = 3;
    int m_chunkSize = 128;
};
