/*
 * Runs scripted sequences of the Init, Fix and Cleanup timestamp calls for one device key,
 * checking each Fix answer, the time it leaves behind, and the exact text written to stderr over
 * the whole sequence. The expected values show the pattern: the first video time only arms the
 * device, and the next video time becomes the zero point. Audio is rebased only while an armed
 * video stream exists for the same key. A fresh Init on a running stream, or a clean-up, ends the
 * rebasing.
 */
#include "capture/CaptureTimestampRepair.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Init and clean-up steps only make their call; VIDEO and AUDIO steps also check the Fix answer
// and the resulting time.
enum Op { INIT_VIDEO, INIT_AUDIO, VIDEO, AUDIO, CLEAN_VIDEO, CLEAN_AUDIO };

struct Step
{
    Op op;
    // Copied into a local before the call, so that timeOut is compared with whatever the Fix call
    // leaves in that copy.
    int64_t time = 0; // in, for VIDEO and AUDIO
    int64_t scale = 0;
    bool ok = true;       // expected answer
    int64_t timeOut = 0; // expected time after the call
};

struct Sequence
{
    const char *name;
    std::vector<Step> steps;
    const char *stderrText;
};

// stderr is captured for the whole sequence, so the expected text must hold every line that all of
// its steps print, in order.
void RunSequence(const void *device, const Sequence &s)
{
    testing::internal::CaptureStderr();
    for (size_t i = 0; i < s.steps.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "step " << i);
        const Step &st = s.steps[i];
        int64_t time = st.time;
        switch (st.op) {
        // continue skips the time check at the end of the loop body, which only applies to VIDEO
        // and AUDIO steps.
        case INIT_VIDEO: InitVideoTimestamp(device); continue;
        case INIT_AUDIO: InitAudioTimestamp(device); continue;
        case CLEAN_VIDEO: CleanupVideoTimestamp(device); continue;
        case CLEAN_AUDIO: CleanupAudioTimestamp(device); continue;
        case VIDEO: EXPECT_EQ(FixVideoTimestamp(device, time, st.scale), st.ok); break;
        case AUDIO: EXPECT_EQ(FixAudioTimestamp(device, time, st.scale), st.ok); break;
        }
        EXPECT_EQ(time, st.timeOut);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), s.stderrText);
}

} // namespace

TEST(CaptureTimestampRepair, Sequences)
{
    // Worked example: after arming at 1000, the video time 1020 at scale 600 becomes 0 and 1050
    // becomes 30. After the scale changes to 1200, 2100 becomes 60, because 2100/1200 s minus
    // 1020/600 s is 0.05 s, which is 60 ticks. The printed device_time matches 1020/600 s written
    // in milliseconds.
    const Sequence sequences[] = {
        {"video arms, then starts at zero",
         {{INIT_VIDEO}, {VIDEO, 1000, 600, false, 1000}, {VIDEO, 1020, 600, true, 0}, {VIDEO, 1050, 600, true, 30}},
         "----#100----       sync video device_time=1700.00\n"},
        {"audio waits for the video to arm",
         {{INIT_VIDEO},
          {INIT_AUDIO},
          {AUDIO, 500, 48000, false, 500},
          {AUDIO, 600, 48000, false, 600},
          {VIDEO, 1000, 600, false, 1000},
          {AUDIO, 48000, 48000, true, 0},
          {AUDIO, 49024, 48000, true, 1024}},
         "----#100----       sync audio device_time=1000.00\n"},
        {"audio alone passes unchanged",
         {{INIT_AUDIO}, {AUDIO, 777, 48000, true, 777}, {AUDIO, 778, 44100, true, 778}},
         ""},
        {"never initialised", {{VIDEO, 5, 600, true, 5}, {AUDIO, 6, 600, true, 6}}, ""},
        {"audio clean-up while video armed removes the entry",
         {{INIT_VIDEO}, {VIDEO, 1000, 600, false, 1000}, {CLEAN_AUDIO}, {VIDEO, 1020, 600, true, 1020}},
         ""},
        {"scale change while running",
         {{INIT_VIDEO},
          {VIDEO, 1000, 600, false, 1000},
          {VIDEO, 1020, 600, true, 0},
          {VIDEO, 1050, 600, true, 30},
          {VIDEO, 2100, 1200, true, 60},
          {VIDEO, 2161, 1200, true, 121}},
         "----#100----       sync video device_time=1700.00\n"},
        {"video clean-up ends the audio rebasing too",
         {{INIT_VIDEO},
          {INIT_AUDIO},
          {VIDEO, 10, 600, false, 10},
          {AUDIO, 480, 48000, true, 0},
          {CLEAN_VIDEO},
          {AUDIO, 960, 48000, true, 960}, // no prepared video: unchanged
          {CLEAN_AUDIO},
          {AUDIO, 960, 48000, true, 960}},
         "----#100----       sync audio device_time=10.00\n"},
        {"init on a running video stream passes times unchanged",
         {{INIT_VIDEO},
          {VIDEO, 100, 600, false, 100},
          {VIDEO, 120, 600, true, 0},
          {INIT_VIDEO},
          {VIDEO, 150, 600, true, 150}},
         "----#100----       sync video device_time=200.00\n"},
    };
    // Only the address of this int is used, as the key shared by every call. The clean-up calls
    // after each sequence stop one sequence's state from reaching the next.
    int device = 0;
    for (const Sequence &s : sequences) {
        SCOPED_TRACE(s.name);
        RunSequence(&device, s);
        CleanupVideoTimestamp(&device);
        CleanupAudioTimestamp(&device);
        CleanupVideoTimestamp(&device);
    }
}
