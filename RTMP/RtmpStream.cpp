#include "RTMP/RtmpStream.h"

#include "Control/DebugLog.h"
#include "Control/SystemTime.h"
#include "settings/SecretMask.h"
#include "settings/SettingsObject.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr int kTableSize = 65536;
// 0xFFFFFF itself would announce an extended timestamp that we never
// write, so the largest field we send is one below it.
constexpr uint64_t kMaxTimestamp = 0xFFFFFE;
constexpr double kHandshakeTimeoutMs = 10000.0;
constexpr double kHandshakeNagMs = 2000.0;
constexpr double kAnswerTimeoutMs = 5000.0;
constexpr int kHandshakeReply = 1 + 2 * RtmpStream::kHandshakeSize;
constexpr char kC1Text[] = "This is Quillon, by Tolvane";

void Add(RtmpPacketObjectObjects &m, FlashField *value)
{
    m.m_values.m_values.push_back(value);
}

// An AMF0 command at time 0 whose values start: name, number, null.
std::unique_ptr<RtmpPacketObjectObjects> Command(int format, int csid, int streamId, const char *name,
                                                 double number = 0)
{
    auto m = std::make_unique<RtmpPacketObjectObjects>();
    m->m_format = format;
    m->m_chunkStreamId = csid;
    m->m_timestamp = 0;
    m->m_typeId = 20;
    m->m_streamId = streamId;
    Add(*m, new FlashFieldString(name));
    Add(*m, new FlashFieldNumber(number));
    Add(*m, new FlashFieldNull);
    return m;
}

// An AMF3 command message (type 17): with leadingZero its body starts with
// the one byte 0x00, then the AMF0 values name, number, null.
std::unique_ptr<RtmpPacketObjectObjects> Amf3Command(int format, int csid, int timestamp, int streamId,
                                                     const char *name, double number, bool leadingZero = true)
{
    auto m = std::make_unique<RtmpPacketObjectObjects>();
    m->m_format = format;
    m->m_chunkStreamId = csid;
    m->m_timestamp = timestamp;
    m->m_typeId = 17;
    m->m_streamId = streamId;
    if (leadingZero)
        Add(*m, new FlashFieldNull(FlashField::kNumber)); // the marker byte alone: 0x00
    Add(*m, new FlashFieldString(name));
    Add(*m, new FlashFieldNumber(number));
    Add(*m, new FlashFieldNull);
    return m;
}

// A request sent as its body bytes.
void FillRaw(RtmpPacketObjectRaw &m, int format, int csid, int timestamp, int type,
             const std::vector<unsigned char> &body)
{
    m.m_format = format;
    m.m_chunkStreamId = csid;
    m.m_timestamp = timestamp;
    m.m_typeId = static_cast<unsigned char>(type);
    m.m_length = static_cast<int>(body.size());
    delete[] m.m_data;
    m.m_data = new unsigned char[body.size()];
    std::memcpy(m.m_data, body.data(), body.size());
}

const std::vector<FlashField *> *Values(RtmpPacketObject *m)
{
    if (!m || m->m_typeId != 20 || (m->m_kind != RtmpPacketObject::kObjects && m->m_kind != RtmpPacketObject::kNotify))
        return nullptr;
    return &static_cast<RtmpPacketObjectObjects *>(m)->m_values.m_values;
}

bool IsString(const FlashField *f, const char *text)
{
    return f && f->m_type == FlashField::kString && static_cast<const FlashFieldString *>(f)->m_value == text;
}

bool IsNumber(const FlashField *f, double value)
{
    return f && f->m_type == FlashField::kNumber && static_cast<const FlashFieldNumber *>(f)->m_value == value;
}

// A text property of an AMF0 object (empty when missing or not a text).
std::string TextProperty(const FlashField *object, const char *name)
{
    if (!object || (object->m_type != FlashField::kObject && object->m_type != FlashField::kEcmaArray))
        return {};
    for (const FlashFieldNamedField *f : static_cast<const FlashFieldArrayNamedField *>(object)->m_fields)
        if (f->m_name.m_value == name && f->m_value && f->m_value->m_type == FlashField::kString)
            return static_cast<const FlashFieldString *>(f->m_value)->m_value;
    return {};
}

// Header stream ids go out least significant byte first.
int WireStreamId(int id)
{
    RtmpIoStream::buffer_swap(reinterpret_cast<unsigned char *>(&id), 4);
    return id;
}

std::string Format(const char *format, const std::string &text, double number)
{
    char buf[512];
    std::snprintf(buf, sizeof buf, format, text.c_str(), number);
    return buf;
}

}  // namespace

std::string Md5Base64(std::string text)
{
    const QByteArray bytes(text.c_str(), static_cast<qsizetype>(std::strlen(text.c_str())));
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toStdString();
}

RtmpStream::RtmpStream() = default;

RtmpStream::~RtmpStream()
{
    delete m_proto;
    delete[] m_lastTime;
    delete[] m_seen;
}

RtmpProto *RtmpStream::SetProto(RtmpProto *proto)
{
    if (proto != m_proto)
        delete m_proto;
    m_proto = proto;
    return m_proto;
}

bool RtmpStream::Init(int version, int chunkSize)
{
    if (!m_lastTime) {
        m_lastTime = new uint64_t[kTableSize];
        m_seen = new int[kTableSize];
    }
    std::memset(m_lastTime, 0, sizeof(uint64_t) * kTableSize);
    std::memset(m_seen, 0, sizeof(int) * kTableSize);
    m_version = version;
    m_chunkSize = chunkSize;
    if (m_proto) {
        m_proto->ReceiveStream().SetCheckByteMax(128);
        m_proto->SendStream().SetCheckByteMax(128);
    }
    return true;
}

bool RtmpStream::Failed(const char *skipLine)
{
    if (m_proto && !m_proto->Failed())
        return false;
    DebugLog(skipLine);
    return true;
}

int RtmpStream::GetSocket()
{
    return m_proto ? m_proto->GetSocket() : 0;
}

bool RtmpStream::Connect()
{
    if (m_state != 0)
        return false;
    if (!m_proto) {
        DebugLog("RtmpStream: TCP/HTTP impossible to Connect");
        return false;
    }
    m_state = 1;
    m_serverIp = 0;
    const bool ok = m_proto->Connect(m_serverIp);
    if (ok)
        DebugLog("RtmpStream: TCP/HTTP Connect Successful (%d.%d.%d.%d)", int(m_serverIp & 0xFF),
                 int((m_serverIp >> 8) & 0xFF), int((m_serverIp >> 16) & 0xFF), int(m_serverIp >> 24));
    else
        DebugLog("RtmpStream: TCP/HTTP Connect ERROR");
    return ok;
}

bool RtmpStream::Open()
{
    if (m_state != 1)
        return false;
    if (!m_proto) {
        DebugLog("RtmpStream: Open ERROR");
        return false;
    }
    m_state = 2;
    return m_proto->Open();
}

bool RtmpStream::Handshake(bool)
{
    if (Failed("RtmpStream::Handshake Skip (Fail)"))
        return false;
    if (m_state != 2) {
        DebugLog("RtmpStream: HandShake ERROR (Use Open before)");
        return false;
    }
    m_proto->Clean(0);
    m_proto->Prepare();
    m_proto->SendStream().StopCheckByte();
    m_proto->WriteByte(static_cast<unsigned char>(m_version));
    for (unsigned char &b : m_c1)
        b = static_cast<unsigned char>(std::rand() & 0xFF);
    std::memset(m_c1, 0, 8);
    std::memcpy(m_c1 + 8, kC1Text, sizeof kC1Text);
    if (m_proto->WriteBuffer(m_c1, kHandshakeSize) != 0) {
        DebugLog("RtmpStream: HandShake Write ERROR (Too small buffer)");
        return false;
    }
    if (!m_proto->Complite()) {
        DebugLog("RtmpStream: HandShake Complite ERROR (Too small buffer)");
        return false;
    }
    const double t0 = GetSystemTimeMillisec();
    if (!m_proto->Send(true)) {
        DebugLog("RtmpStream: HandShake Send ERROR");
        return false;
    }
    const double t1 = GetSystemTimeMillisec();
    if (!m_proto->Recieve()) {
        DebugLog("RtmpStream: HandShake receive ERROR");
        return false;
    }
    RtmpIoStream &in = m_proto->ReceiveStream();
    double lastNag = t1;
    while (in.Used() <= kHandshakeReply - 1 && GetSystemTimeMillisec() - t1 < kHandshakeTimeoutMs) {
        if (m_proto->Failed()) {
            DebugLog("RtmpStream: Handshake Fail");
            return false;
        }
        if (GetSystemTimeMillisec() - lastNag > kHandshakeNagMs) {
            DebugLog("RtmpStream: Handshake receive Once More");
            lastNag = GetSystemTimeMillisec();
        }
        if (!m_proto->Recieve()) {
            DebugLog("RtmpStream: HandShake receive ERROR");
            return false;
        }
    }
    if (in.Used() != kHandshakeReply)
        return false;
    const unsigned char *r = in.Buffer();
    if (r[0] != static_cast<unsigned char>(m_version))
        return false;
    m_pingTime = static_cast<unsigned>(GetSystemTimeMillisec() - t0);
    DebugLog("RtmpStream: Ping time (%d)", int(m_pingTime));
    if (std::memcmp(r + 1 + kHandshakeSize + 8, m_c1 + 8, kHandshakeSize - 8) != 0)
        return false;
    std::memcpy(m_c2, r + 1, kHandshakeSize);
    std::memset(m_c2 + 4, 0, 4);
    m_state = 3;
    DebugLog("RtmpStream: Handshake Successful");
    return true;
}

void RtmpStream::StartSend()
{
    m_proto->SendStream().StopCheckByte();
    m_proto->Clean(2);
    m_proto->Prepare();
}

bool RtmpStream::SendCommand(RtmpPacketObject &message, const char *writeError, const char *compliteError,
                             const char *sendError)
{
    if (message.WriteFull(&m_proto->SendStream()) != 0) {
        DebugLog(writeError);
        return false;
    }
    if (!m_proto->Complite()) {
        DebugLog(compliteError);
        return false;
    }
    if (!m_proto->Send(true)) {
        DebugLog(sendError);
        return false;
    }
    return true;
}

bool RtmpStream::IsAnswer(RtmpPacketObject *answer, size_t minValues, const char *name, double number)
{
    const auto *v = Values(answer);
    return v && v->size() >= minValues && minValues >= 2 && IsString((*v)[0], name) && IsNumber((*v)[1], number);
}

std::string RtmpStream::PublishRefusal(RtmpPacketObject *answer)
{
    const auto *v = Values(answer);
    const FlashField *info = v && v->size() >= 4 ? (*v)[3] : nullptr;
    const std::string level = TextProperty(info, "level");
    const std::string code = TextProperty(info, "code");
    if (level != "error" && (code.empty() || code == "NetStream.Publish.Start"))
        return {};
    // The code is the server's text: only a short one of the usual form is
    // logged, so that nothing the server echoes (a stream key) reaches the log.
    const bool plain = code.size() <= 64 && code.rfind("NetStream.", 0) == 0 &&
                       code.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz.") ==
                           std::string::npos;
    return plain ? code : std::string("level ") + (level == "error" ? "error" : "status") + ", unknown code";
}

bool RtmpStream::Answered(size_t minValues, const char *name, double number)
{
    RtmpPacketObject *answer = WaitResult();
    const bool ok = IsAnswer(answer, minValues, name, number);
    delete answer;
    return ok;
}

bool RtmpStream::RtmpConnect(std::string app, std::string flashVer, std::string swfUrl, std::string tcUrl,
                             bool fpad, double capabilities, double audioCodecs, double videoCodecs,
                             double videoFunction, std::string pageUrl, std::string type, std::string variant,
                             std::string user, std::string password)
{
    if (Failed("RtmpStream::RtmpConnect Skip (Fail)"))
        return false;
    if (m_state != 3) {
        DebugLog("RtmpStream: Connect error(Use handshake first)");
        return false;
    }
    RtmpIoStream &out = m_proto->SendStream();
    out.StopCheckByte();
    m_proto->Clean(0);
    m_proto->Prepare();
    if (m_proto->WriteBuffer(m_c2, kHandshakeSize) != 0) {
        DebugLog("RtmpStream: Connect WriteBuffer error(Memory LEEK!!)");
        return false;
    }
    out.SetCheckByteMax(m_chunkSize);
    RtmpPacketObjectChunkSize chunk(m_chunkSize);
    chunk.m_chunkStreamId = 2;
    chunk.m_typeId = 1;
    chunk.WriteFull(&out);

    RtmpPacketObjectObjects connect;
    connect.m_chunkStreamId = 3;
    connect.m_typeId = 20;
    Add(connect, new FlashFieldString("connect"));
    Add(connect, new FlashFieldNumber(1.0));
    auto *o = new FlashFieldArrayNamedField;
    Add(connect, o);
    o->add_sting_field("app", app);
    if (!tcUrl.empty())
        o->add_sting_field("tcUrl", tcUrl);
    if (!flashVer.empty())
        o->add_sting_field("flashVer", flashVer);
    if (!swfUrl.empty())
        o->add_sting_field("swfUrl", swfUrl);
    o->m_fields.push_back(new FlashFieldNamedField("fpad", new FlashFieldBoolean(fpad)));
    const std::pair<const char *, double> numbers[] = {{"capabilities", capabilities},
                                                       {"audioCodecs", audioCodecs},
                                                       {"videoCodecs", videoCodecs},
                                                       {"videoFunction", videoFunction}};
    for (const auto &[name, value] : numbers)
        if (value > -1)
            o->add_number_field(name, value);
    if (!pageUrl.empty())
        o->add_sting_field("pageUrl", pageUrl);
    o->add_sting_field("broadcasting_app", kAppName);
    o->add_sting_field("operation_system", kOperationSystem);
    if (!type.empty())
        o->add_sting_field("type", type);
    const bool akamai = variant == "AKAMAI";
    if (akamai) {
        Add(connect, new FlashFieldString(Format("encoder:1.2.3.4:%s", user, 0)));
        Add(connect, new FlashFieldString("EntryPoint"));
        Add(connect, new FlashFieldNull);
    }
    if (!SendCommand(connect, "RtmpStream: Error writing data", "RtmpStream: CONNECTING Complite error(Memory LEEK!!)",
                     "RtmpStream: CONNECTING Send error"))
        return false;

    RtmpPacketObject *answer = WaitResult();
    const bool ok = IsAnswer(answer, 2, "_result", 1.0);
    delete answer;
    if (!ok) {
        DebugLog("RtmpStream: Connect Fail");
        return false;
    }
    if (akamai) {
        RtmpPacketObject *challenge = WaitResult();
        if (challenge && ParseAkamaiSetChallenge(challenge))
            DebugLog("Akamai: SessionId(%.2f) Challenge(%s)", m_sessionId, m_challenge);
        else
            DebugLog("Akamai: error getting SessionId and Challenge");
        delete challenge;
        if (!ClientLogin(user, password)) {
            DebugLog("RtmpStream: ClientLogin Failed");
            return false;
        }
    }
    m_state = 4;
    DebugLog("RtmpStream: Connect Successful");
    return true;
}

bool RtmpStream::InputBroken()
{
    return m_proto->ReceiveStream().Error() != 0;
}

RtmpPacketObject *RtmpStream::WaitResult()
{
    if (Failed("RtmpStream::WaitResult Skip (Fail)"))
        return nullptr;
    const double start = GetSystemTimeMillisec();
    RtmpIoStream &in = m_proto->ReceiveStream();
    for (;;) {
        if (in.Availible() > 0) {
            in.StartCheckByte();
            RtmpPacketObject *m = RtmpPacketObject::ReadObject(&in);
            if (m) {
                const auto *v = Values(m);
                if (ProcessControlMessage(m) || (v && !v->empty() && IsString((*v)[0], "onBWDone"))) {
                    delete m;
                    if (InputBroken())
                        return nullptr;
                    continue;
                }
                return m;
            }
            if (InputBroken()) {
                DebugLog("RtmpStream: WaitResult unreadable input");
                return nullptr;
            }
        }
        if (!m_proto->Recieve()) {
            DebugLog("RtmpStream: WaitResult receive error");
            return nullptr;
        }
        const double elapsed = GetSystemTimeMillisec() - start;
        if (elapsed > kAnswerTimeoutMs) {
            DebugLog("RtmpStream: WaitResult fail TimeOut %.2fms", elapsed);
            return nullptr;
        }
    }
}

bool RtmpStream::ParseAkamaiSetChallenge(RtmpPacketObject *message)
{
    const auto *v = Values(message);
    if (!v || v->size() < 5 || !IsString((*v)[0], "setChallenge") || !IsNumber((*v)[1], 0) ||
        (*v)[2]->m_type != FlashField::kNull || (*v)[3]->m_type != FlashField::kNumber ||
        (*v)[4]->m_type != FlashField::kString)
        return false;
    m_sessionId = static_cast<FlashFieldNumber *>((*v)[3])->m_value;
    m_challenge = static_cast<FlashFieldString *>((*v)[4])->m_value;
    return true;
}

bool RtmpStream::ClientLogin(std::string user, std::string password)
{
    if (Failed("RtmpStream::ClientLogin Skip (Fail)"))
        return false;
    DebugLog("RtmpStream::ClientLogin ...");
    StartSend();
    const std::string login = Format("encoder:1.2.3.4:%s:%.1f", user, m_sessionId);
    const std::string first = Md5Base64(login + ":" + m_challenge + ":" + password);
    const std::string response = Md5Base64(m_challenge + ":" + password + first);
    auto m = Command(0, 3, 0, "ClientLogin");
    Add(*m, new FlashFieldString(login));
    Add(*m, new FlashFieldString(response));
    if (!SendCommand(*m, "RtmpStream: Error writing data", "RtmpStream: ClientLogin Complite error(Memory LEEK!!)",
                     "RtmpStream: ClientLogin Send error"))
        return false;
    const bool ok = Answered(2, "onClientLogin", 0);
    DebugLog(ok ? "RtmpStream: ClientLogin Successful" : "RtmpStream: ClientLogin Cant find answer object");
    return ok;
}

bool RtmpStream::RtmpReleaseStream(std::string name)
{
    DebugLog("RtmpStream: ReleaseStream (%s)", MaskStreamKey(name));
    if (Failed("RtmpStream::ReleaseStream Skip (Fail)"))
        return false;
    StartSend();
    auto m = Command(0, 4, 0, "releaseStream");
    Add(*m, new FlashFieldString(name));
    DebugLog("RtmpStream: ReleaseStream request send");
    if (!SendCommand(*m, "RtmpStream: Error writing data", "RtmpStream: ReleaseStream Complite error (Memory LEEK!!!)",
                     "RtmpStream: ReleaseStream Send error"))
        return false;
    const bool ok = Answered(4, "onStatus", 0);
    DebugLog(ok ? "RtmpStream: ReleaseStream Successful" : "RtmpStream: ReleaseStream Fail");
    return ok;
}

bool RtmpStream::RtmpFcPublish(std::string name)
{
    DebugLog("RtmpStream: FCPublish (%s)", MaskStreamKey(name));
    if (Failed("RtmpStream::Publish Skip (Fail)"))
        return false;
    StartSend();
    if (m_state != 4) {
        DebugLog("RtmpStream: FCPublish error (Use CreateStream first)");
        return false;
    }
    if (m_streamId == -1)
        m_streamId = 0;
    auto m = Command(1, 4, 0, "FCPublish");
    Add(*m, new FlashFieldString(name));
    DebugLog("RtmpStream: FCPublish request send");
    if (!SendCommand(*m, "RtmpStream: Publish WriteFull error (Memory LEEK!!!)",
                     "RtmpStream: FCPublish Complite error (Memory LEEK!!!)", "RtmpStream: FCPublish Send error"))
        return false;
    const bool ok = Answered(4, "onFCPublish", 0);
    DebugLog(ok ? "RtmpStream: FCPublish Successful" : "RtmpStream: FCPublish no answer publish packet");
    return ok;
}

bool RtmpStream::RtmpCreateStream(double transactionId)
{
    if (Failed("RtmpStream::RtmpCreateStream Skip (Fail)"))
        return false;
    StartSend();
    if (m_state != 4)
        return false;
    auto m = Command(0, 3, 0, "createStream", transactionId);
    if (!SendCommand(*m, "RtmpStream: Error writing data", "RtmpStream: CreateStream write_body error(Memory leek!!!)",
                     "RtmpStream: CreateStream send error"))
        return false;
    RtmpPacketObject *answer = WaitResult();
    bool ok = IsAnswer(answer, 4, "_result", transactionId) && (*Values(answer))[3]->m_type == FlashField::kNumber;
    double id = ok ? static_cast<FlashFieldNumber *>((*Values(answer))[3])->m_value : 0;
    delete answer;
    if (!ok) {
        DebugLog("RtmpStream: CreateStream can't find answer object");
        return false;
    }
    // The id ends up in every header we write: refuse what no int holds.
    if (!std::isfinite(id) || id <= -1.0 || id >= 2147483648.0) {
        DebugLog("RtmpStream: CreateStream bad stream id");
        return false;
    }
    m_streamId = static_cast<int>(id);
    DebugLog("RtmpStream: CreateStream Successfull (stream_id=%d)", m_streamId);
    m_state = 5;
    return true;
}

bool RtmpStream::RtmpPublish(std::string name)
{
    DebugLog("RtmpStream: Publish (%s)", MaskStreamKey(name));
    if (Failed("RtmpStream::Publish Skip (Fail)"))
        return false;
    StartSend();
    if (m_state != 5) {
        DebugLog("RtmpStream: Publish error (Use CreateStream first)");
        return false;
    }
    if (m_streamId == -1) {
        DebugLog("RtmpStream: Publish no stream (Use CreateStream first)");
        return false;
    }
    auto m = Command(0, 4, WireStreamId(m_streamId), "publish");
    Add(*m, new FlashFieldString(name));
    if (!SendCommand(*m, "RtmpStream: Publish WriteFull error (Memory LEEK!!!)",
                     "RtmpStream: Publish Complite error (Memory LEEK!!!)", "RtmpStream: Publish Send error"))
        return false;
    RtmpPacketObject *answer = WaitResult();
    const bool answered = IsAnswer(answer, 4, "onStatus", 0);
    const std::string refusal = answered ? PublishRefusal(answer) : std::string();
    delete answer;
    if (!answered) {
        DebugLog("RtmpStream: Publish no answer publish packet");
        return false;
    }
    // Servers refuse a publish (a name in use, a wrong key) with an
    // onStatus of their own: taking it for a start would leave us sending
    // into nothing while we believe we are live.
    if (!refusal.empty()) {
        DebugLog("RtmpStream: Publish refused (%s)", refusal);
        return false;
    }
    m_state = 6;
    return true;
}

bool RtmpStream::RtmpSendMetaData(int audioCodecId, int audioSampleRate, int audioChannels, int audioDataRate,
                                  std::string audioDevice, int videoCodecId, int avcProfile, int avcLevel, int width,
                                  int height, double videoDataRate, double frameRate, double keyFrameFrequency,
                                  std::string author, std::string copyright, unsigned streamIdentifier,
                                  std::string videoDevice)
{
    if (Failed("RtmpStream::RtmpSendMetaData Skip (Fail)"))
        return false;
    StartSend();
    DebugLog("RtmpStream: SendMetaData Audio(%d %d %d %d) (%s)", audioSampleRate, audioChannels, audioCodecId,
             audioDataRate, audioDevice);
    DebugLog("                         Video(%d (%d %d) %dx%d %.2fkbts %.2fFps %.2fKeyFrameInt)", videoCodecId,
             avcProfile, avcLevel, width, height, videoDataRate, frameRate, keyFrameFrequency);
    DebugLog("                         (%s) (%s) Id(%.6X) Device(%s)", author, copyright, streamIdentifier,
             videoDevice);
    if (m_state != 6) {
        DebugLog("RtmpStream: SendMetaData (Use Publish first)");
        return false;
    }
    RtmpPacketNotify m;
    m.m_chunkStreamId = 4;
    m.m_typeId = 18;
    m.m_streamId = WireStreamId(m_streamId);
    Add(m, new FlashFieldString("@setDataFrame"));
    Add(m, new FlashFieldString("onMetaData"));
    auto *o = new FlashFieldArrayNamedField;
    Add(m, o);
    if (!author.empty())
        o->add_sting_field("author", author);
    if (!copyright.empty())
        o->add_sting_field("copyright", copyright);
    o->add_sting_field("broadcasting_app", kAppName);
    o->add_sting_field("operation_system", kOperationSystem);
    o->add_sting_field("presetname", "Custom");
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[64];
    std::snprintf(date, sizeof date, "%d.%02d.%02d-%02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    o->add_sting_field("creationdate", date);
    if (audioCodecId == 99)
        o->add_sting_field("audiocodecid", "mp4a");
    else
        o->add_number_field("audiocodecid", audioCodecId);
    o->add_number_field("audiosamplerate", audioSampleRate);
    o->add_number_field("audiochannels", audioChannels);
    o->add_number_field("audiodatarate", audioDataRate);
    if (videoCodecId == 99) {
        o->add_sting_field("videocodecid", "avc1");
        o->add_number_field("avcprofile", avcProfile);
        o->add_number_field("avclevel", avcLevel);
    } else {
        o->add_number_field("videocodecid", videoCodecId);
    }
    o->add_number_field("width", width);
    o->add_number_field("height", height);
    o->add_number_field("videodatarate", videoDataRate);
    o->add_sting_field("keywords", "");
    o->add_sting_field("rating", "");
    o->add_sting_field("title", "Quillon stream");
    o->add_sting_field("videodevice", videoDevice);
    o->add_number_field("framerate", frameRate);
    o->add_number_field("videokeyframe_frequency", keyFrameFrequency);
    o->add_sting_field("audiodevice", audioDevice);
    o->add_number_field("audioinputvolume", 100);
    char id[32];
    std::snprintf(id, sizeof id, "%.6X", streamIdentifier);
    o->add_sting_field("streamIdentifier", id);
    return SendCommand(m, "RtmpStream: SendMetaData WriteFull error",
                       "RtmpStream: SendMetaData Complite error (Memory LEEK!!!)", "RtmpStream: SendMetaData Send error");
}

bool RtmpStream::RtmpCloseStream()
{
    if (Failed("RtmpStream::RtmpCloseStream Skip (Fail)"))
        return false;
    DebugLog("RtmpStream: CloseStream");
    StartSend();
    if (m_state != 6) {
        DebugLog("RtmpStream: CloseStream (Use Publish first)");
        return false;
    }
    auto m = Command(1, 4, 0, "closeStream");
    DebugLog("RtmpStream: CloseStream request send");
    if (!SendCommand(*m, "RtmpStream: Error writing data", "RtmpStream: CloseStream Complite error (Memory LEEK!!!)",
                     "RtmpStream: CloseStream Send error"))
        return false;
    const bool ok = Answered(2, "onStatus", 0);
    if (!ok) {
        DebugLog("RtmpStream: RtmpCloseStream Fail");
        return false;
    }
    m_state = 5;
    return true;
}

bool RtmpStream::RtmpDeleteStream()
{
    if (Failed("RtmpStream::RtmpDeleteStream Skip (Fail)"))
        return false;
    DebugLog("RtmpStream: DeleteStream");
    StartSend();
    if (m_state != 5) {
        DebugLog("RtmpStream: DeleteStream (Use RTMP_CloseStream first)");
        return false;
    }
    auto m = Command(1, 4, 0, "deleteStream");
    Add(*m, new FlashFieldNumber(m_streamId));
    DebugLog("RtmpStream: DeleteStream request send");
    if (!SendCommand(*m, "RtmpStream: Error writing data", "RtmpStream: DeleteStream Complite error (Memory LEEK!!!)",
                     "RtmpStream: DeleteStream Send error"))
        return false;
    m_streamId = -1;
    m_state = 0;
    return true;
}

void RtmpStream::RtmpCalculatePacketTimestamp(RtmpPacketObject *m)
{
    const int csid = m->m_chunkStreamId & 0xFFFF;
    if (!m_seen[csid]) {
        m->m_format = 0;
        int64_t t = static_cast<int64_t>(m->m_absoluteTime);
        if (t < 0) {
            DebugLog("RtmpStream: ** Time stamp Error detected. ** Packet time is negative %d", static_cast<long long>(t));
            t = 0;
        } else if (static_cast<uint64_t>(t) > kMaxTimestamp) {
            DebugLog("RtmpStream: ** Time stamp Error detected. ** Packet time is huge %d", static_cast<long long>(t));
            t = static_cast<int64_t>(kMaxTimestamp);
        }
        m->m_absoluteTime = static_cast<uint64_t>(t);
        m->m_timestamp = static_cast<int>(t);
        m_lastTime[csid] = static_cast<uint64_t>(t);
        m_seen[csid] = 1;
        return;
    }
    m->m_format = 1;
    int64_t delta = static_cast<int64_t>(m->m_absoluteTime - m_lastTime[csid]);
    if (delta < 0) {
        DebugLog("RtmpStream: ** Time stamp Error detected. ** Negative time stamp flow Previous(%d) Current(%d)",
                 static_cast<long long>(m_lastTime[csid]), static_cast<long long>(m->m_absoluteTime));
        delta = 0;
    } else if (static_cast<uint64_t>(delta) > kMaxTimestamp) {
        DebugLog("RtmpStream: ** Time stamp Error detected. ** IT is almost impossible");
        delta = static_cast<int64_t>(kMaxTimestamp);
    }
    m_lastTime[csid] += static_cast<uint64_t>(delta);
    m->m_timestamp = static_cast<int>(delta);
}

bool RtmpStream::RtmpSendObject(RtmpPacketObject *m)
{
    if (Failed("RtmpStream::RtmpSendObject Skip (Fail)"))
        return false;
    RtmpCalculatePacketTimestamp(m);
    RtmpIoStream::buffer_swap(reinterpret_cast<unsigned char *>(&m->m_streamId), 4);
    StartSend();
    RtmpIoStream &out = m_proto->SendStream();
    const unsigned char saved = out.CheckByteCode();
    out.SetCheckByteCode(static_cast<unsigned char>(0xC0 | (m->m_chunkStreamId & 0x3F)));
    const int headerPos = out.Pos();
    if (m->write_header(&out) != 0) {
        DebugLog("RtmpStream: Object write header error (MEMORY leak!!)");
        out.SetCheckByteCode(saved);
        return false;
    }
    const int bodyPos = out.Pos();
    out.StartCheckByte();
    if (m->write_body(&out) != 0) {
        out.StopCheckByte();
        out.SetCheckByteCode(saved);
        DebugLog("RtmpStream: Object write body error (MEMORY leak!!)");
        return false;
    }
    const int end = out.Pos();
    m->m_length = end - bodyPos - out.CheckedBytes();
    if (m->m_typeId == 9)
        m_videoTime += static_cast<uint64_t>(m->m_timestamp);
    else if (m->m_typeId == 8)
        m_audioTime += static_cast<uint64_t>(m->m_timestamp);
    if (m_logs) {
        int sid = m->m_streamId;
        RtmpIoStream::buffer_swap(reinterpret_cast<unsigned char *>(&sid), 4);
        if (m->m_typeId == 9 || m->m_typeId == 8)
            DebugLog(m->m_typeId == 9 ? "RtmpStream: (Video) [%d] t(%d) abs(%i) H(%d) F(%d) SID(%d)"
                                      : "RtmpStream: (Audio) [%d] t(%d) abs(%i) H(%d) F(%d) SID(%d)",
                     m->m_length, m->m_timestamp,
                     static_cast<unsigned long long>(m->m_typeId == 9 ? m_videoTime : m_audioTime), m->m_format,
                     m->m_chunkStreamId, sid);
        else
            DebugLog("RtmpStream: (%d) [%d] t(%d)", int(m->m_typeId), m->m_length, m->m_timestamp);
    }
    out.SetPos(headerPos);
    out.StopCheckByte();
    m->write_header(&out);
    out.SetPos(end);
    if (!m_proto->Complite()) {
        out.SetCheckByteCode(saved);
        DebugLog("RtmpStream: Object packet setup error (MEMORY leak!!)");
        return false;
    }
    if (!m_proto->Send(false)) {
        out.SetCheckByteCode(saved);
        DebugLog("RtmpStream: Send object error");
        return false;
    }
    out.SetCheckByteCode(saved);
    if (m_proto->CheckForRead() && m_proto->Recieve())
        return DrainIncoming();
    return true;
}

bool RtmpStream::DrainIncoming()
{
    RtmpIoStream &in = m_proto->ReceiveStream();
    while (in.Availible() > 0) {
        in.StartCheckByte();
        RtmpPacketObject *m = RtmpPacketObject::ReadObject(&in);
        if (!m)
            break;
        if (!ProcessControlMessage(m))
            DebugLog("RtmpStream: Unhanded Rtmp packet *****");
        delete m;
        if (InputBroken())
            return false;
    }
    return !InputBroken();
}

bool RtmpStream::ProcessControlMessage(RtmpPacketObject *m)
{
    switch (m->m_typeId) {
    case 1: {
        const int size =
            m->m_kind == RtmpPacketObject::kChunkSize ? static_cast<RtmpPacketObjectChunkSize *>(m)->m_chunkSize : 0;
        if (size < 1 || size > 0xFFFFFF) {
            // Nothing after it could be framed: the connection cannot go on.
            DebugLog("RtmpStream: Chunk size %d refused", size);
            m_proto->ReceiveStream().SetError();
            return true;
        }
        DebugLog("RtmpStream: Chunk size %d", size);
        m_proto->ReceiveStream().SetCheckByteMax(size);
        return true;
    }
    case 2:
        DebugLog("RtmpStream: Abort (Not processed) +++");
        return true;
    case 3:
        return true;
    case 4:
        if (m->m_kind == RtmpPacketObject::kPing)
            RtmpPingProcess(static_cast<RtmpPacketObjectPing *>(m));
        return true;
    case 5:
        if (m->m_kind != RtmpPacketObject::kAcknowledgementWindowSize ||
            !ResponseAckWindowSize(static_cast<RtmpPacketObjectAcknowledgementWindowSize *>(m)))
            DebugLog("RtmpStream: Acknowledgment Window size response Error");
        return true;
    case 6:
        return true;
    default:
        return false;
    }
}

bool RtmpStream::SendControl(RtmpPacketObject *m, const char *compliteError, const char *sendError)
{
    StartSend();
    RtmpIoStream &out = m_proto->SendStream();
    if (m->write_header(&out) != 0) {
        DebugLog("RtmpStream: write_header error (MEMORY leak!!)");
        return false;
    }
    if (m->write_body(&out) != 0) {
        DebugLog("RtmpStream: write_body error (MEMORY leak!!)");
        return false;
    }
    if (!m_proto->Complite()) {
        DebugLog(compliteError);
        return false;
    }
    if (!m_proto->Send(true)) {
        DebugLog(sendError);
        return false;
    }
    return true;
}

bool RtmpStream::ResponseAckWindowSize(RtmpPacketObjectAcknowledgementWindowSize *m)
{
    m->m_timestamp = 0;
    return SendControl(m, "RtmpStream: Complite object error (MEMORY leak!!)", "RtmpStream: Send buffer error");
}

bool RtmpStream::RtmpPingProcess(RtmpPacketObjectPing *m)
{
    if (m->m_typeId != 4 || m->m_length != 6 || !m->m_data || m->m_data[0] != 0 || m->m_data[1] != 6)
        return false;
    m->m_data[1] = 7;
    m->m_format = 1;
    m->m_timestamp = 0;
    m->m_streamId = 0;
    if (!SendControl(m, "RtmpStream: RtmpPingProcess Complite object error (MEMORY leak!!)",
                     "RtmpStream: RtmpPingProcess Send buffer error"))
        return false;
    DebugLog("RtmpStream: Ping sent");
    return true;
}

bool RtmpStream::FlushSendBuffer()
{
    if (!m_proto || m_proto->Failed())
        return false;
    return m_proto->FlushSendBuffer();
}

void RtmpStream::BindWidthAnalize(int now, double &wholeConnection, double &lastInterval)
{
    if (m_proto)
        m_proto->BindWidthAnalize(now, wholeConnection, lastInterval);
}

bool RtmpStream::RtmpSendBuffer(void *data, int length)
{
    if (!m_proto)
        return false;
    StartSend();
    if (m_proto->WriteBuffer(data, length) != 0 || !m_proto->Complite()) {
        DebugLog("RtmpStream: SendBuffer error (MEMORY leak!!)");
        return false;
    }
    if (!m_proto->Send(true)) {
        DebugLog("RtmpStream: Send buffer error");
        return false;
    }
    return true;
}

bool RtmpStream::CheckServerRequest()
{
    return m_proto && m_proto->TryFullpacketRecive();
}

bool RtmpStream::RtmpReciveObject(RtmpPacketObject *)
{
    return false;
}

// ---- the player side ----

bool RtmpStream::RtmpReciveFrames(RtmpArrayPacket &answers, bool answerPings, bool, int wantedType)
{
    if (Failed("RtmpStream:: RtmpGetAudioVideoFrames Skip (Fail)"))
        return false;
    const double start = GetSystemTimeMillisec();
    RtmpIoStream &in = m_proto->ReceiveStream();
    for (;;) {
        answers.clear();
        // A receive that only timed out brings nothing; a failed one ends the wait.
        if (!m_proto->Recieve() && m_proto->Failed()) {
            DebugLog("RtmpStream::RtmpReciveFrames receive error!!!!!!!");
            return false;
        }
        if (answers.read(&in) != 0) {
            DebugLog("RtmpStream::RtmpReciveFrames object parsing error");
            return false;
        }
        bool wanted = false;
        for (RtmpPacketObject *m : answers.m_packets) {
            switch (m->m_typeId) {
            case 5:
                DebugLog("RtmpStream::RtmpReciveFrames RTMP_ACK_WINDOW_SIZE");
                if (m->m_kind != RtmpPacketObject::kAcknowledgementWindowSize ||
                    !ResponseAckWindowSize(static_cast<RtmpPacketObjectAcknowledgementWindowSize *>(m))) {
                    DebugLog("RtmpStream: RTMP_ResponseProcess error");
                    return false;
                }
                break;
            case 6:
                DebugLog("RtmpStream::RtmpReciveFrames RTMP_PEER_BANDWIDTH");
                break;
            case 4:
                DebugLog("RtmpStream::RtmpReciveFrames RTMP_USER_CONTROL_MESSAGE");
                if (answerPings && m->m_kind == RtmpPacketObject::kPing)
                    RtmpPingProcess(static_cast<RtmpPacketObjectPing *>(m));
                break;
            default:
                break;
            }
            if (int(m->m_typeId) == wantedType)
                wanted = true;
        }
        if (wanted || (wantedType == -1 && !answers.m_packets.empty()))
            return true;
        const double elapsed = GetSystemTimeMillisec() - start;
        if (elapsed >= kPlayerWaitMs) {
            DebugLog("RtmpStream: Receive RtmpReciveFrames wait (type: %d) fail in %.2fms", wantedType, elapsed);
            return false;
        }
    }
}

bool RtmpStream::RtmpGetAudioVideoFrame(RtmpArrayPacket &answers)
{
    if (Failed("RtmpStream::RtmpGetAudioVideoFrame Skip (Fail)"))
        return false;
    return RtmpReciveFrames(answers, true, true, -1);
}

void RtmpStream::StartRequest(bool clearReceived)
{
    m_proto->SendStream().StopCheckByte();
    m_proto->Clean(clearReceived ? 0 : 2);
    m_proto->Prepare();
}

bool RtmpStream::SendRequest(RtmpPacketObject &first, RtmpPacketObject *second, const char *name)
{
    RtmpIoStream &out = m_proto->SendStream();
    for (RtmpPacketObject *m : {&first, second}) {
        if (m && m->WriteFull(&out) != 0) {
            DebugLog("RtmpStream: %s WriteFull error", std::string(name));
            return false;
        }
    }
    if (!m_proto->Complite()) {
        DebugLog("RtmpStream: %s Complite error", std::string(name));
        return false;
    }
    if (!m_proto->Send(true)) {
        DebugLog("RtmpStream: %s Send error", std::string(name));
        return false;
    }
    return true;
}

bool RtmpStream::RtmpConnectPlayer(RtmpArrayPacket &answers, std::string app, std::string flashVer,
                                   std::string swfUrl, std::string tcUrl, bool fpad, double capabilities,
                                   double audioCodecs, double videoCodecs, double videoFunction, std::string pageUrl,
                                   bool, bool withoutPlayerArguments)
{
    if (Failed("RtmpStream::RtmpConnect Skip (Fail)"))
        return false;
    if (m_state != 3) {
        DebugLog("RtmpStream: CONNECTING error(Use handshake first)");
        return false;
    }
    StartRequest(true);
    if (m_proto->WriteBuffer(m_c2, kHandshakeSize) != 0) {
        DebugLog("RtmpStream: CONNECTING WriteBuffer error(Memory LEEK!!)");
        return false;
    }
    RtmpPacketObjectObjects connect;
    connect.m_chunkStreamId = 3;
    connect.m_typeId = 20;
    Add(connect, new FlashFieldString("connect"));
    Add(connect, new FlashFieldNumber(1.0));
    auto *o = new FlashFieldArrayNamedField;
    Add(connect, o);
    o->add_sting_field("app", app);
    for (const auto &[name, value] : {std::pair<const char *, const std::string *>{"flashVer", &flashVer},
                                      {"swfUrl", &swfUrl},
                                      {"tcUrl", &tcUrl}})
        if (!value->empty())
            o->add_sting_field(name, *value);
    o->m_fields.push_back(new FlashFieldNamedField("fpad", new FlashFieldBoolean(fpad)));
    const std::pair<const char *, double> numbers[] = {{"capabilities", capabilities},
                                                       {"audioCodecs", audioCodecs},
                                                       {"videoCodecs", videoCodecs},
                                                       {"videoFunction", videoFunction}};
    for (const auto &[name, value] : numbers)
        if (value > -1)
            o->add_number_field(name, value);
    if (!pageUrl.empty())
        o->add_sting_field("pageUrl", pageUrl);
    o->add_number_field("objectEncoding", 0);
    if (!withoutPlayerArguments) {
        std::string viewerId, devKey;
        if (settings::HarvolySettings *s = GetSettings()) {
            auto global = s->GetGlobal();
            viewerId = global->Get(settings::gkey::rtmp_player_viewer_id).toStdString();
            devKey = global->Get(settings::gkey::rtmp_player_dev_key).toStdString();
        }
        Add(connect, new FlashFieldString("player"));
        Add(connect, new FlashFieldNull);
        Add(connect, new FlashFieldString("instance383"));
        Add(connect, new FlashFieldString(""));
        Add(connect, new FlashFieldNull);
        auto *player = new FlashFieldArrayNamedField;
        Add(connect, player);
        player->add_sting_field("viewerId", viewerId);
        player->add_sting_field("devKey", devKey);
        if (!tcUrl.empty())
            player->add_sting_field("embedUrl", tcUrl);
    }
    if (!SendRequest(connect, nullptr, "CONNECTING"))
        return false;
    if (!RtmpReciveFrames(answers, true, true, -1)) {
        DebugLog("RtmpStream: CONNECTING WaitObject error");
        return false;
    }
    m_state = 4;
    DebugLog("RtmpStream: Connect Successful");
    return true;
}

bool RtmpStream::RtmpCreateStreamPlayer(double transactionId)
{
    if (Failed("RtmpStream::RtmpCreateStreamPlayer Skip (Fail)"))
        return false;
    StartRequest(true);
    auto m = Command(0, 3, 0, "createStream", transactionId);
    if (!SendRequest(*m, nullptr, "CreateStreamPlayer"))
        return false;
    RtmpArrayPacket answers;
    return RtmpReciveFrames(answers, true, true, -1);
}

bool RtmpStream::RtmpCreateStreamPlay()
{
    if (Failed("RtmpStream::RtmpCreateStreamPlay Skip (Fail)"))
        return false;
    StartRequest(true);
    auto m = Amf3Command(0, 3, 1123, 0, "createStream", 2);
    if (!SendRequest(*m, nullptr, "CreateStreamPlay"))
        return false;
    RtmpArrayPacket answers;
    return RtmpReciveFrames(answers, true, true, -1);
}

bool RtmpStream::RtmpReceiveAudio()
{
    if (Failed("RtmpStream::RtmpReceiveAudio Skip (Fail)"))
        return false;
    StartRequest(false);
    auto m = Amf3Command(0, 8, 1018, WireStreamId(1), "receiveAudio", 0);
    Add(*m, new FlashFieldBoolean(true));
    return SendRequest(*m, nullptr, "ReceiveAudio");
}

bool RtmpStream::RtmpReceiveAudioPlayer(RtmpArrayPacket &answers, std::string name, bool amf3)
{
    if (Failed("RtmpStream::RtmpReceiveAudioPlayer Skip (Fail)"))
        return false;
    StartRequest(false);
    auto play = Amf3Command(0, 8, 1, WireStreamId(1), "play", 0, amf3);
    Add(*play, new FlashFieldString(name));
    std::unique_ptr<RtmpPacketObjectObjects> receive;
    if (amf3) {
        receive = Amf3Command(1, 8, 1, WireStreamId(1), "receiveAudio", 0);
        Add(*receive, new FlashFieldBoolean(true));
    }
    if (!SendRequest(*play, receive.get(), "ReceiveAudioPlayer"))
        return false;
    return RtmpReciveFrames(answers, true, true, -1);
}

bool RtmpStream::RtmpGetClusterPlayer(RtmpArrayPacket &answers, std::string name)
{
    if (Failed("RtmpStream::RtmpGetClusterPlayer Skip (Fail)"))
        return false;
    StartRequest(true);
    auto m = Command(0, 3, 0, "getCluster3", 3);
    m->m_timestamp = 182;
    Add(*m, new FlashFieldString(name));
    if (!SendRequest(*m, nullptr, "GetClusterPlayer"))
        return false;
    return RtmpReciveFrames(answers, true, true, -1);
}

bool RtmpStream::RtmpGetSoLivePlayer(RtmpArrayPacket &answers, std::string id)
{
    if (Failed("RtmpStream::RtmpGetSoLivePlayer Skip (Fail)"))
        return false;
    const std::string name = id.empty() ? std::string("soLive") : "soLiveTrack" + id;
    if (!id.empty() && name.size() != kSoLiveTrackNameLength) {
        // The request's name field has a fixed length: another id would
        // make a message the server cannot read.
        DebugLog("RtmpStream::RtmpGetSoLivePlayer refused an id of %d characters (36 expected)", int(id.size()));
        return false;
    }
    StartRequest(true);
    // Shared-object body: name, version, persistence flags, then one "use"
    // event without data.
    std::vector<unsigned char> body;
    body.push_back(static_cast<unsigned char>(name.size() >> 8));
    body.push_back(static_cast<unsigned char>(name.size() & 0xFF));
    body.insert(body.end(), name.begin(), name.end());
    body.insert(body.end(), 4 + 8, 0);
    body.push_back(1);
    body.insert(body.end(), 4, 0);
    RtmpPacketObjectRaw so;
    FillRaw(so, 1, 3, id.empty() ? 325 : 194, 19, body);
    if (!SendRequest(so, nullptr, "GetSoLivePlayer"))
        return false;
    return RtmpReciveFrames(answers, true, true, 19);
}

bool RtmpStream::RtmpGetEchoDataPlayer(RtmpArrayPacket &answers)
{
    if (Failed("RtmpStream::RtmpGetSoLivePlayer Skip (Fail)"))
        return false;
    StartRequest(true);
    // Format 2 carries only the time delta: the body is "echoData", 12,
    // null and fifteen zero bytes, written as they go out.
    std::vector<unsigned char> body = {0x02, 0x00, 0x08, 'e', 'c', 'h', 'o', 'D', 'a', 't', 'a', 0x00};
    const double twelve = 12.0;
    uint64_t bits = 0;
    std::memcpy(&bits, &twelve, 8);
    for (int shift = 56; shift >= 0; shift -= 8)
        body.push_back(static_cast<unsigned char>(bits >> shift));
    body.push_back(0x05);
    body.insert(body.end(), 15, 0);
    RtmpPacketObjectRaw echo;
    FillRaw(echo, 2, 3, 189, 20, body);
    if (!SendRequest(echo, nullptr, "GetEchoDataPlayer"))
        return false;
    return RtmpReciveFrames(answers, true, true, 19);
}

bool RtmpStream::RtmpGetRecDataPlayer(RtmpArrayPacket &answers)
{
    if (Failed("RtmpStream::RtmpGetSoLivePlayer Skip (Fail)"))
        return false;
    StartRequest(true);
    auto m = Command(1, 3, 0, "recData", 13);
    m->m_timestamp = 3;
    Add(*m, new FlashFieldNumber(0));
    std::string data;
    data.reserve(16000);
    for (int i = 0; i < 4000; ++i)
        data += "C->S";
    Add(*m, new FlashFieldString(data));
    if (!SendRequest(*m, nullptr, "GetRecDataPlayer"))
        return false;
    return RtmpReciveFrames(answers, true, true, 19);
}

bool RtmpStream::RtmpClosePlayStream()
{
    if (Failed("RtmpStream::RtmpClosePlayStream Skip (Fail)"))
        return false;
    DebugLog("RtmpStream: ClosePlayStream (stream_id=%d)", m_streamId);
    if (m_state != 6) {
        DebugLog("RtmpStream: CloseStream (Use Play first)");
        return false;
    }
    StartRequest(true);
    auto m = Command(1, 4, 0, "closeStream");
    if (!SendRequest(*m, nullptr, "ClosePlayStream"))
        return false;
    m_state = 5;
    return true;
}
