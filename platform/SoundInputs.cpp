/*
 * Lists the system's sound inputs. It asks a PulseAudio server for its sources and its default
 * source through a private main loop bounded by a deadline. When that fails or no server answers,
 * it lists ALSA's capture PCM hints instead. Each entry keeps the back-end name as its unique id,
 * adds a "pulse:" or "alsa:" model id, and names the default input by its display name.
 */
#include "platform/SoundInputs.h"

#include <alsa/asoundlib.h>
#include <chrono>
#include <pulse/pulseaudio.h>

namespace {

// "a|b" would cut an audio device id in the wrong place.
std::string NoBar(std::string s)
{
    // "a|b" becomes "a/b"; only the model id and display name pass through here, and the unique id
    // keeps the raw name.
    for (char &c : s)
        if (c == '|')
            c = '/';
    return s;
}

struct PulseQuery
{
    SoundInputSnapshot snap;
    std::string defaultName;
    // Counts the two replies still owed; each callback counts down once when its reply ends.
    int pending = 0;
    bool failed = false;
};

void OnSource(pa_context *, const pa_source_info *info, int eol, void *user)
{
    auto *q = static_cast<PulseQuery *>(user);
    // A negative eol marks a failed listing, but it still counts down so the wait can end; an
    // empty description falls back to the name.
    if (eol) {
        if (eol < 0)
            q->failed = true;
        --q->pending;
        return;
    }
    const std::string name = info->name ? info->name : "";
    const std::string description = info->description && *info->description ? info->description : name;
    q->snap.inputs.push_back({name, "pulse:" + NoBar(name), NoBar(description)});
}

void OnServer(pa_context *, const pa_server_info *info, void *user)
{
    auto *q = static_cast<PulseQuery *>(user);
    if (info && info->default_source_name)
        q->defaultName = info->default_source_name;
    // Counts down even when info is null, so the wait loop does not spin until the deadline.
    --q->pending;
}

} // namespace

SoundInputSnapshot TakePulseSnapshot(int timeoutMs)
{
    PulseQuery q;
    pa_mainloop *loop = pa_mainloop_new();
    if (!loop)
        return q.snap;
    pa_context *ctx = pa_context_new(pa_mainloop_get_api(loop), "Quillon device list");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // One pass of the loop, never beyond the deadline; false once it passed.
    auto step = [&] {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        // Each poll waits at most 100000 microseconds or the time remaining, so the deadline is
        // checked between passes.
        if (pa_mainloop_prepare(loop, int(std::min<long long>(left.count(), 100000))) < 0)
            return false;
        if (pa_mainloop_poll(loop) < 0)
            return false;
        return pa_mainloop_dispatch(loop) >= 0;
    };
    // PA_CONTEXT_NOAUTOSPAWN keeps a missing server from being started just to answer.
    if (ctx && pa_context_connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        pa_context_state_t st = PA_CONTEXT_UNCONNECTED;
        while ((st = pa_context_get_state(ctx)) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(st) && step()) {
        }
        if (st == PA_CONTEXT_READY) {
            // Set before both requests are issued, so callbacks dispatched during step count down
            // from 2.
            q.pending = 2;
            pa_operation *a = pa_context_get_source_info_list(ctx, OnSource, &q);
            pa_operation *b = pa_context_get_server_info(ctx, OnServer, &q);
            if (!a || !b)
                q.failed = true;
            while (!q.failed && q.pending > 0 && step()) {
            }
            if (a)
                pa_operation_unref(a);
            if (b)
                pa_operation_unref(b);
            q.snap.pulseAnswered = !q.failed && q.pending == 0;
        }
        pa_context_disconnect(ctx);
    }
    if (ctx)
        pa_context_unref(ctx);
    pa_mainloop_free(loop);
    // A partial or timed-out answer is discarded whole, so the caller falls back to ALSA rather
    // than keeping half a list.
    if (!q.snap.pulseAnswered)
        return SoundInputSnapshot{};
    // The default source is matched by its raw name against uniqueId; with no match
    // defaultInputName stays empty.
    for (const auto &d : q.snap.inputs)
        if (d.uniqueId == q.defaultName)
            q.snap.defaultInputName = d.displayName;
    return q.snap;
}

SoundInputSnapshot TakeAlsaSnapshot()
{
    SoundInputSnapshot snap;
    void **hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0 || !hints)
        return snap;
    for (void **h = hints; *h; ++h) {
        char *name = snd_device_name_get_hint(*h, "NAME");
        char *desc = snd_device_name_get_hint(*h, "DESC");
        char *ioid = snd_device_name_get_hint(*h, "IOID");
        // A hint without IOID serves both directions and counts as capture; "Output" hints are
        // skipped.
        const bool capture = !ioid || std::string(ioid) == "Input";
        if (name && capture && std::string(name) != "null") {
            std::string display = desc ? desc : name;
            display = display.substr(0, display.find('\n')); // the first line names the card
            snap.inputs.push_back({name, "alsa:" + NoBar(name), NoBar(display)});
            if (std::string(name) == "default")
                snap.defaultInputName = snap.inputs.back().displayName;
        }
        // These strings are allocated by snd_device_name_get_hint; free on a null one does
        // nothing.
        free(name);
        free(desc);
        free(ioid);
    }
    snd_device_name_free_hint(hints);
    return snap;
}

SoundInputSnapshot TakeSoundInputSnapshot(int timeoutMs)
{
    SoundInputSnapshot snap = TakePulseSnapshot(timeoutMs);
    return snap.pulseAnswered ? snap : TakeAlsaSnapshot();
}
