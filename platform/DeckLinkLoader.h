#pragma once

// Finds the DeckLink interface at run time. The library is looked up once per
// process, at the first CreateDeckLinkIteratorInstance(), by an absolute path:
// the one set with decklinkapi::SetLibraryPath, else $QUILLON_DECKLINK_LIBRARY,
// else "libquillon-decklink.so" in the program's lib folder (<bin>/../lib).
// Never by name: a relative path, or a file or folder others can write, is
// refused and reported through the log hook. Without a library or its entry,
// CreateDeckLinkIteratorInstance() gives null ("driver missing").
//
// The same library may also export the older iterator entries and the
// streaming discovery entry; they are looked up in it when first asked for.
//
// Header-only, so the device library can use it without linking anything above
// plain C++ and libdl.

#include "platform/DeckLinkAPI.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace decklinkapi {

typedef IDeckLinkIterator *(*IteratorEntry)();
typedef void (*LogHook)(const char *line);
typedef IBMDStreamingDiscovery *(*DiscoveryEntry)();

// The C function the library exports: a new iterator over its cards.
constexpr const char *kIteratorEntryName = "QuillonCreateDeckLinkIterator";
constexpr const char *kIteratorEntryV8_0Name = "QuillonCreateDeckLinkIterator_v8_0";
constexpr const char *kIteratorEntryV7_6Name = "QuillonCreateDeckLinkIterator_v7_6";
constexpr const char *kDiscoveryEntryName = "QuillonCreateStreamingDiscovery";
constexpr const char *kLibraryFileName = "libquillon-decklink.so";
constexpr const char *kLibraryEnv = "QUILLON_DECKLINK_LIBRARY";

struct SLoadResult
{
    IteratorEntry entry = nullptr;
    void *handle = nullptr;
    std::string error; // why there is no entry
};

namespace detail {

inline std::mutex &ConfigMutex()
{
    static std::mutex *m = new std::mutex; // never destroyed: callable at exit
    return *m;
}
inline std::string &ConfiguredPath()
{
    static std::string *path = new std::string; // guarded by ConfigMutex()
    return *path;
}
inline std::atomic<IteratorEntry> &EntryOverride()
{
    static std::atomic<IteratorEntry> entry{nullptr};
    return entry;
}
// The older iterator entries and the discovery entry a test installs beside
// the iterator override.
inline std::atomic<IteratorEntry> &EntryV8_0Override()
{
    static std::atomic<IteratorEntry> entry{nullptr};
    return entry;
}
inline std::atomic<IteratorEntry> &EntryV7_6Override()
{
    static std::atomic<IteratorEntry> entry{nullptr};
    return entry;
}
inline std::atomic<DiscoveryEntry> &DiscoveryOverride()
{
    static std::atomic<DiscoveryEntry> entry{nullptr};
    return entry;
}
inline void StderrLog(const char *line) { std::fprintf(stderr, "DeckLink: %s\n", line); }
inline std::atomic<LogHook> &Hook()
{
    static std::atomic<LogHook> hook{&StderrLog};
    return hook;
}
inline void Log(const std::string &line) { Hook().load()(line.c_str()); }

// Empty when nobody but root or this user can change `st`'s file.
inline std::string CheckOwner(const std::string &path, const struct stat &st)
{
    if (st.st_uid != 0 && st.st_uid != geteuid())
        return "owned by another user: " + path;
    const bool stickyDir = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX);
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !stickyDir)
        return "writable by others: " + path;
    return std::string();
}

} // namespace detail

// Checks `path` and every folder above it, then opens it and resolves the
// entry. Does not remember anything: the once-per-process look-up is
// CreateDeckLinkIteratorInstance's.
inline SLoadResult LoadLibrary(const std::string &path)
{
    SLoadResult r;
    if (path.empty() || path[0] != '/') {
        r.error = "refused a library path that is not absolute: \"" + path + "\"";
        return r;
    }
    char real[PATH_MAX];
    if (!realpath(path.c_str(), real)) {
        r.error = "no library at " + path;
        return r;
    }
    std::string p(real);
    struct stat st;
    if (stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        r.error = "not a file: " + p;
        return r;
    }
    for (std::string cur = p;;) {
        if (stat(cur.c_str(), &st) != 0) {
            r.error = "cannot check " + cur;
            return r;
        }
        const std::string bad = detail::CheckOwner(cur, st);
        if (!bad.empty()) {
            r.error = "refused a library others can replace, " + bad;
            return r;
        }
        if (cur == "/")
            break;
        const size_t slash = cur.find_last_of('/');
        cur = slash == 0 ? std::string("/") : cur.substr(0, slash);
    }
    r.handle = dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!r.handle) {
        const char *e = dlerror();
        r.error = std::string("cannot open ") + p + ": " + (e ? e : "unknown error");
        return r;
    }
    r.entry = reinterpret_cast<IteratorEntry>(dlsym(r.handle, kIteratorEntryName));
    if (!r.entry) {
        r.error = std::string("no entry ") + kIteratorEntryName + " in " + p;
        dlclose(r.handle);
        r.handle = nullptr;
    }
    return r;
}

// The path the first look-up uses when none was set.
inline std::string DefaultLibraryPath()
{
    if (const char *env = std::getenv(kLibraryEnv); env && *env)
        return env;
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return std::string();
    std::string dir(exe, static_cast<size_t>(n));
    dir.erase(dir.find_last_of('/'));
    return dir + "/../lib/" + kLibraryFileName;
}

// Set by the program at start, before the first look-up.
inline void SetLibraryPath(const std::string &path)
{
    std::lock_guard<std::mutex> lock(detail::ConfigMutex());
    detail::ConfiguredPath() = path;
}

// Where the loader's refusals go (standard error unless replaced).
inline void SetLogHook(LogHook hook) { detail::Hook().store(hook ? hook : &detail::StderrLog); }

// Test seam: an in-process card answers instead of any library while set.
inline void SetEntryOverride(IteratorEntry entry) { detail::EntryOverride().store(entry); }

// The entry found by the once-per-process look-up, or null.
inline IteratorEntry LoadedEntry()
{
    static const IteratorEntry entry = [] {
        std::string path;
        {
            std::lock_guard<std::mutex> lock(detail::ConfigMutex());
            path = detail::ConfiguredPath();
        }
        if (path.empty())
            path = DefaultLibraryPath();
        if (path.empty())
            return IteratorEntry(nullptr);
        struct stat st;
        if (path[0] == '/' && lstat(path.c_str(), &st) != 0)
            return IteratorEntry(nullptr); // no library installed: the usual case, nothing to say
        SLoadResult r = LoadLibrary(path);
        if (!r.entry)
            detail::Log(r.error);
        return r.entry; // the library stays loaded for the life of the process
    }();
    return entry;
}

// Test seam beside SetEntryOverride: while that override is set, these answer
// for the older entries and the discovery (null: that entry is missing).
inline void SetOtherEntryOverrides(IteratorEntry v8_0, IteratorEntry v7_6, DiscoveryEntry discovery)
{
    detail::EntryV8_0Override().store(v8_0);
    detail::EntryV7_6Override().store(v7_6);
    detail::DiscoveryOverride().store(discovery);
}

// A further symbol of the library the first look-up loaded, or null.
inline void *LoadedSymbol(const char *name)
{
    static void *const handle = []() -> void * {
        const IteratorEntry entry = LoadedEntry();
        Dl_info info;
        if (!entry || !dladdr(reinterpret_cast<void *>(entry), &info) || !info.dli_fname)
            return nullptr;
        // Already loaded: this only finds it again.
        return dlopen(info.dli_fname, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    }();
    return handle ? dlsym(handle, name) : nullptr;
}

} // namespace decklinkapi

// A new iterator over the cards, or null when the driver is missing.
inline IDeckLinkIterator *CreateDeckLinkIteratorInstance()
{
    if (decklinkapi::IteratorEntry entry = decklinkapi::detail::EntryOverride().load())
        return entry();
    decklinkapi::IteratorEntry entry = decklinkapi::LoadedEntry();
    return entry ? entry() : nullptr;
}

namespace decklinkapi::detail {

// An entry other than the iterator's: the test's override while one is
// installed, else the loaded library's symbol; null without either.
template <class TEntry>
TEntry OtherEntry(std::atomic<TEntry> &override, const char *name)
{
    if (EntryOverride().load())
        return override.load();
    return reinterpret_cast<TEntry>(LoadedSymbol(name));
}

} // namespace decklinkapi::detail

// The entries of older drivers: null when the driver has none.
inline IDeckLinkIterator *CreateDeckLinkIteratorInstance_v8_0()
{
    auto e = decklinkapi::detail::OtherEntry(decklinkapi::detail::EntryV8_0Override(),
                                            decklinkapi::kIteratorEntryV8_0Name);
    return e ? e() : nullptr;
}

inline IDeckLinkIterator *CreateDeckLinkIteratorInstance_v7_6()
{
    auto e = decklinkapi::detail::OtherEntry(decklinkapi::detail::EntryV7_6Override(),
                                            decklinkapi::kIteratorEntryV7_6Name);
    return e ? e() : nullptr;
}

// The streaming interface's entry object, or null without it.
inline IBMDStreamingDiscovery *CreateBMDStreamingDiscoveryInstance()
{
    auto e = decklinkapi::detail::OtherEntry(decklinkapi::detail::DiscoveryOverride(),
                                            decklinkapi::kDiscoveryEntryName);
    return e ? e() : nullptr;
}
