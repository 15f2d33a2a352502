// RTMP codec speed beside memcpy of the same bytes: composing a chunked
// 100000-byte video message, reading one back, and encoding a metadata
// object. "allocs" counts heap allocations per iteration.
// bench-libs: RTMP
#include "AllocCounter.h"
#include "RTMP/FlashField.h"
#include "RTMP/RtmpIoStream.h"
#include "RTMP/RtmpPacketObject.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// Payload size of every media benchmark in this file; Report multiplies it by the iteration count
// to give bytes per second.
constexpr int kMedia = 100000;

// Fills a chunk-format-1 video message on chunk stream 6, type 9, whose 100000 payload bytes
// follow the pattern i * 7 truncated to a byte.
void SetupVideo(RtmpPacketObjectVideo &v)
{
    v.m_format = 1;
    v.m_chunkStreamId = 6;
    v.m_typeId = 9;
    v.m_length = kMedia;
    v.m_data = new unsigned char[kMedia];
    for (int i = 0; i < kMedia; ++i)
        v.m_data[i] = static_cast<unsigned char>(i * 7);
}

// The allocs counter is summed over all rounds; kAvgIterations divides it by the iteration count,
// so it shows allocations per round.
void Report(benchmark::State &state, long bytes, long allocs)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(allocs), benchmark::Counter::kAvgIterations);
}

void BM_ComposeMedia(benchmark::State &state)
{
    RtmpIoStream s;
    s.Initialize(16536);
    s.SetCheckByteMax(4096);
    RtmpPacketObjectVideo v;
    SetupVideo(v);
    v.WriteFull(&s);  // grows the stream once
    long allocs = 0;
    for (auto _ : state) {
        // Only the difference across the timed work is kept, so allocations made while setting up
        // are never counted.
        const long before = g_allocCount.load();
        // Cleaned before every write, so each round composes the same message from the same
        // starting point instead of appending to the last one.
        s.Clean();
        v.WriteFull(&s);
        allocs += g_allocCount.load() - before;
        benchmark::DoNotOptimize(s.Buffer());
    }
    Report(state, kMedia, allocs);
}
BENCHMARK(BM_ComposeMedia);

void BM_ReadObjectMedia(benchmark::State &state)
{
    RtmpIoStream s;
    s.Initialize(16536);
    s.SetCheckByteMax(4096);
    RtmpPacketObjectVideo v;
    SetupVideo(v);
    // RTMP chunk format 0 carries the full message header, so a reader starting at offset 0 with
    // no earlier state can decode the message.
    v.m_format = 0;
    v.WriteFull(&s);
    // Marks the bytes just written as the readable extent; each round then rewinds to 0 and reads
    // the same message.
    s.SetUsed(s.Pos());
    long allocs = 0;
    for (auto _ : state) {
        const long before = g_allocCount.load();
        s.SetPos(0);
        s.StartCheckByte();
        RtmpPacketObject *m = RtmpPacketObject::ReadObject(&s);
        benchmark::DoNotOptimize(m);
        // Freed inside the counted window, so the counter sees the read object's allocations every
        // round.
        delete m;
        allocs += g_allocCount.load() - before;
    }
    Report(state, kMedia, allocs);
}
BENCHMARK(BM_ReadObjectMedia);

// Baseline: copying the same 100000 bytes once per round with no allocation, reported through the
// same Report.
void BM_MemcpyMedia(benchmark::State &state)
{
    std::vector<unsigned char> src(kMedia, 1), dst(kMedia + 64);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), kMedia);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    Report(state, kMedia, 0);
}
BENCHMARK(BM_MemcpyMedia);

// An onMetaData body as a publisher sends it.
void FillMetadata(FlashFieldArrayField &body)
{
    body.m_values.push_back(new FlashFieldString("@setDataFrame"));
    body.m_values.push_back(new FlashFieldString("onMetaData"));
    // Holds the name and value pairs of onMetaData as the third value of the body.
    auto *meta = new FlashFieldArrayNamedField;
    meta->add_number_field("duration", 0);
    meta->add_number_field("width", 1280);
    meta->add_number_field("height", 720);
    meta->add_number_field("videodatarate", 2500);
    meta->add_number_field("framerate", 30);
    meta->add_number_field("videocodecid", 7);
    meta->add_number_field("audiodatarate", 128);
    meta->add_number_field("audiosamplerate", 44100);
    meta->add_number_field("audiosamplesize", 16);
    meta->m_fields.push_back(new FlashFieldNamedField("stereo", new FlashFieldBoolean(true)));
    meta->add_number_field("audiocodecid", 10);
    meta->add_sting_field("encoder", "Tolvane Quillon 1.0.25");
    meta->add_number_field("filesize", 0);
    body.m_values.push_back(meta);
}

void BM_Amf0Metadata(benchmark::State &state)
{
    FlashFieldArrayField body;
    FillMetadata(body);
    RtmpIoStream s;
    s.Initialize(16536);
    long allocs = 0;
    for (auto _ : state) {
        const long before = g_allocCount.load();
        s.Clean();
        body.write_value(&s);
        allocs += g_allocCount.load() - before;
        benchmark::DoNotOptimize(s.Buffer());
    }
    // The bytes reported are s.Pos() after the last write, the encoded size of the body, so the
    // rate is in AMF0 output bytes.
    Report(state, s.Pos(), allocs);
}
BENCHMARK(BM_Amf0Metadata);

void BM_MemcpyMetadata(benchmark::State &state)
{
    FlashFieldArrayField body;
    FillMetadata(body);
    RtmpIoStream s;
    s.Initialize(16536);
    body.write_value(&s);
    // Encoded size measured once, so the baseline copies exactly what BM_Amf0Metadata writes.
    const int n = s.Pos();
    std::vector<unsigned char> dst(n);
    for (auto _ : state) {
        std::memcpy(dst.data(), s.Buffer(), n);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    Report(state, n, 0);
}
BENCHMARK(BM_MemcpyMetadata);

}  // namespace
