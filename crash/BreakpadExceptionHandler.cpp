/*
 * Installs one process-wide handler for five fatal signals. On a crash it writes a text dump into
 * a folder descriptor opened in advance, calls the callback, then hands the signal on: to the
 * default action or to the handlers saved at install. Install claims g_handler by
 * compare-exchange, loads the unwinder, maps an alternate stack when needed and saves the previous
 * actions in g_previous. set_dump_path publishes each Folder through the atomic m_folder and keeps
 * old ones in m_folders, so a handler still reading one never sees it freed. Output is buffered in
 * DumpWriter and written with write().
 */
#include "crash/BreakpadExceptionHandler.h"

#include "crash/CrashPrivateFolder.h"
#include "Control/SafeFile.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

namespace BreakpadQt {

namespace {

// g_previous is indexed in this same order by Install and RestorePrevious.
const int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kSignalCount = int(sizeof(kSignals) / sizeof(kSignals[0]));
constexpr int kMaxFrames = 128;
constexpr size_t kAltStackSize = 256 * 1024; // the unwinder runs on it

std::atomic<ExceptionHandler *> g_handler{nullptr};
// exchange lets only the first crashing thread write a dump.
std::atomic<int> g_reporting{0};     // set by the first thread that crashes
// Makes the ids of several dumps written in one second by one process differ: seconds 12 and pid
// 34 give "12-34-0", then "12-34-1".
std::atomic<unsigned> g_dumpCount{0}; // makes dump names unique within a second
struct sigaction g_previous[kSignalCount];
// Static, so zero-filled, and LastDumpId gives "" until a dump is written.
char g_lastDumpId[64];

// ---- async-signal-safe text output ----

// Appends the decimal form of v to out (which has room).
char *AppendDec(char *out, uint64_t v)
{
    // Digits are produced lowest first and then reversed: 407 collects "704" and writes "407". The
    // do-while makes 0 write "0". The returned pointer at the terminator lets callers keep
    // appending.
    char digits[24];
    int n = 0;
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    while (n)
        *out++ = digits[--n];
    *out = '\0';
    return out;
}

class DumpWriter
{
public:
    explicit DumpWriter(int fd) : m_fd(fd) {}

    void Text(const char *s)
    {
        while (*s)
            Put(*s++);
    }
    void Dec(uint64_t v)
    {
        // A uint64_t has at most 20 digits, plus the terminator.
        char text[24];
        AppendDec(text, v);
        Text(text);
    }
    void SignedDec(int64_t v)
    {
        if (v < 0) {
            Put('-');
            // Negating through unsigned also covers INT64_MIN, which has no positive int64_t; -5
            // writes "-5".
            Dec(uint64_t(0) - uint64_t(v));
        } else {
            Dec(uint64_t(v));
        }
    }
    // "0x" and sixteen lower-case digits.
    void Hex(uint64_t v)
    {
        static const char kDigits[] = "0123456789abcdef";
        Text("0x");
        // Always sixteen digits: 255 writes 0x00000000000000ff.
        for (int shift = 60; shift >= 0; shift -= 4)
            Put(kDigits[(v >> shift) & 0xf]);
    }
    void Line(const char *key, uint64_t hexValue)
    {
        Text(key);
        Text(": ");
        Hex(hexValue);
        Put('\n');
    }
    void Bytes(const char *data, size_t size)
    {
        // Buffered text must reach the file before the raw bytes, or the order would change.
        Flush();
        WriteAll(data, size);
    }
    bool Flush()
    {
        if (m_used) {
            WriteAll(m_buffer, m_used);
            m_used = 0;
        }
        // m_ok stays false after any failed write, so the final Flush reports the whole dump.
        return m_ok;
    }

private:
    void Put(char c)
    {
        if (m_used == sizeof(m_buffer))
            Flush();
        m_buffer[m_used++] = c;
    }
    void WriteAll(const char *data, size_t size)
    {
        while (size) {
            const ssize_t n = ::write(m_fd, data, size);
            // Interrupted writes are retried; partial writes advance. A return of 0 counts as
            // failure so the loop cannot spin.
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_ok = false;
                return;
            }
            data += n;
            size -= size_t(n);
        }
    }

    int m_fd;
    char m_buffer[512];
    size_t m_used = 0;
    bool m_ok = true;
};

const char *SignalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    // A dump on request passes signal 0 and gets "none".
    default: return "none";
    }
}

void WriteRegisters(DumpWriter &out, const ucontext_t *uc)
{
    out.Text("registers:\n");
    // Without a context only the heading is written.
    if (!uc)
        return;
#if defined(__x86_64__)
    static const struct
    {
        const char *name;
        int index;
    } kRegs[] = {
        {"rax", REG_RAX}, {"rbx", REG_RBX}, {"rcx", REG_RCX}, {"rdx", REG_RDX},
        {"rsi", REG_RSI}, {"rdi", REG_RDI}, {"rbp", REG_RBP}, {"rsp", REG_RSP},
        {"r8", REG_R8},   {"r9", REG_R9},   {"r10", REG_R10}, {"r11", REG_R11},
        {"r12", REG_R12}, {"r13", REG_R13}, {"r14", REG_R14}, {"r15", REG_R15},
        {"rip", REG_RIP}, {"eflags", REG_EFL}, {"err", REG_ERR}, {"trapno", REG_TRAPNO},
        {"cr2", REG_CR2},
    };
    for (const auto &reg : kRegs)
        out.Line(reg.name, uint64_t(uc->uc_mcontext.gregs[reg.index]));
#elif defined(__aarch64__)
    static const char *const kNames[31] = {
        "x0", "x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9", "x10",
        "x11", "x12", "x13", "x14", "x15", "x16", "x17", "x18", "x19", "x20",
        "x21", "x22", "x23", "x24", "x25", "x26", "x27", "x28", "x29", "x30",
    };
    for (int i = 0; i < 31; ++i)
        out.Line(kNames[i], uint64_t(uc->uc_mcontext.regs[i]));
    out.Line("sp", uint64_t(uc->uc_mcontext.sp));
    out.Line("pc", uint64_t(uc->uc_mcontext.pc));
    out.Line("pstate", uint64_t(uc->uc_mcontext.pstate));
#else
    (void)uc;
#endif
}

uint64_t ProgramCounter(const ucontext_t *uc)
{
    if (!uc)
        return 0;
#if defined(__x86_64__)
    return uint64_t(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return uint64_t(uc->uc_mcontext.pc);
#else
    return 0;
#endif
}

void CopyMemoryMap(DumpWriter &out)
{
    out.Text("memory_map:\n");
    out.Flush();
    int fd;
    do {
        // If the map cannot be opened, the section heading stays empty.
        fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return;
    char chunk[1024];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.Bytes(chunk, size_t(n));
    }
    ::close(fd);
}

// Writes one dump into the folder; id receives its name without ".dmp".
// Async-signal-safe. info and uc are null for a dump on request.
bool WriteDumpFile(int folderFd, int sig, const siginfo_t *info, const ucontext_t *uc, char *id)
{
    struct timespec now = {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const long pid = long(::getpid());
    const long tid = ::syscall(SYS_gettid);
    // The id is "seconds-pid-count": at most 3×20 digits, 2 dashes and a terminator, 63 bytes,
    // which fits the 64-byte id; the file name adds ".dmp" within 80.
    char *at = AppendDec(id, uint64_t(now.tv_sec));
    *at++ = '-';
    at = AppendDec(at, uint64_t(pid));
    *at++ = '-';
    AppendDec(at, g_dumpCount.fetch_add(1));

    char fileName[80];
    std::strcpy(fileName, id);
    std::strcat(fileName, ".dmp");
    int fd;
    do {
        // openat works from the descriptor opened earlier, so the folder path is not looked up at
        // crash time. O_EXCL refuses an existing name and O_NOFOLLOW a symbolic link; the file is
        // readable by its owner only.
        fd = ::openat(folderFd, fileName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;

    DumpWriter out(fd);
    out.Text("Quillon crash dump 1\n");
    // A null info is what marks a dump written on request.
    out.Text(info ? "reason: signal\n" : "reason: request\n");
    out.Text("signal: ");
    out.Dec(uint64_t(sig));
    out.Text("\nsignal_name: ");
    out.Text(SignalName(sig));
    out.Text("\ncode: ");
    out.SignedDec(info ? info->si_code : 0);
    out.Text("\n");
    out.Line("fault_address", info ? uint64_t(uintptr_t(info->si_addr)) : 0);
    out.Line("pc", ProgramCounter(uc));
    out.Text("pid: ");
    out.Dec(uint64_t(pid));
    out.Text("\ntid: ");
    out.Dec(uint64_t(tid));
    out.Text("\ntime: ");
    out.Dec(uint64_t(now.tv_sec));
    out.Text("\n");
    WriteRegisters(out, uc);

    void *frames[kMaxFrames];
    // Uses the unwinder already loaded by Install.
    const int count = ::backtrace(frames, kMaxFrames);
    out.Text("backtrace:\n");
    for (int i = 0; i < count; ++i) {
        out.Hex(uint64_t(uintptr_t(frames[i])));
        out.Text("\n");
    }
    CopyMemoryMap(out);
    out.Text("end\n");
    const bool ok = out.Flush();
    ::close(fd);
    return ok;
}

void SetAction(int sig, const struct sigaction &action)
{
    ::sigaction(sig, &action, nullptr);
}

void RestoreDefault(int sig)
{
    struct sigaction action;
    // The default action with no flags and an empty mask.
    std::memset(&action, 0, sizeof(action));
    sigemptyset(&action.sa_mask);
    action.sa_handler = SIG_DFL;
    SetAction(sig, action);
}

void RestorePrevious()
{
    for (int i = 0; i < kSignalCount; ++i)
        SetAction(kSignals[i], g_previous[i]);
}

// C-linkage trampoline with the three-argument shape SA_SIGINFO calls.
extern "C" void CrashSignalEntry(int sig, siginfo_t *info, void *ucontext)
{
    ExceptionHandler::HandleSignal(sig, info, ucontext);
}

} // namespace

void ExceptionHandler::HandleSignal(int sig, void *rawInfo, void *rawContext)
{
    siginfo_t *info = static_cast<siginfo_t *>(rawInfo);
    const ucontext_t *uc = static_cast<const ucontext_t *>(rawContext);

    // A second crashing thread waits at most 60 one-second sleeps, then ends the process with its
    // own signal under the default action.
    if (g_reporting.exchange(1) != 0) {
        // Another thread is writing its report and will end the process; a
        // second report would only race it. Wait, bounded, then end anyway.
        for (int i = 0; i < 60; ++i) {
            struct timespec second = {1, 0};
            ::nanosleep(&second, nullptr);
        }
        RestoreDefault(sig);
        ::syscall(SYS_tgkill, long(::getpid()), ::syscall(SYS_gettid), long(sig));
        return;
    }

    bool handled = false;
    // With no registered handler, handled stays false and the previous handlers get the signal.
    ExceptionHandler *self = g_handler.load();
    if (self) {
        const Folder *folder = self->m_folder.load();
        char id[64] = "";
        // A missing folder or a descriptor of -1 skips the dump, and written is false.
        const bool written = folder && folder->fd >= 0 && WriteDumpFile(folder->fd, sig, info, uc, id);
        if (written)
            std::memcpy(g_lastDumpId, id, sizeof(g_lastDumpId));
        // With a callback its answer decides; without one, the outcome of the write does.
        handled = self->m_callback
            ? self->m_callback(folder ? folder->path.c_str() : "", id, self->m_context, written)
            : written;
    }

    // Handled: end with the signal's own default action. Not handled: give
    // the signal to whoever handled it before us.
    if (handled)
        RestoreDefault(sig);
    else
        RestorePrevious();

    // A fault re-occurs when the handler returns; a sent signal (raise, kill,
    // abort) has to be sent again. It stays blocked until we return.
    if (!info || info->si_code <= 0 || sig == SIGABRT)
        ::syscall(SYS_tgkill, long(::getpid()), ::syscall(SYS_gettid), long(sig));
}

ExceptionHandler::ExceptionHandler(const QString &dumpPath, MinidumpCallback callback, void *context,
                                   bool install)
    : m_callback(callback), m_context(context)
{
    // The folder is published before Install, so a crash right after install already finds it.
    set_dump_path(dumpPath);
    if (install)
        m_installed = Install();
}

ExceptionHandler::~ExceptionHandler()
{
    // The handlers go before the folder descriptors are closed.
    if (m_installed)
        Uninstall();
    std::lock_guard<std::mutex> guard(m_lock);
    // Unpublished before the descriptors close.
    m_folder.store(nullptr);
    for (const auto &folder : m_folders) {
        if (folder->fd >= 0)
            ::close(folder->fd);
    }
}

bool ExceptionHandler::set_dump_path(const QString &path)
{
    // A new Folder each call; an empty path leaves fd at -1, which turns dumps off and answers
    // false.
    auto folder = std::make_unique<Folder>();
    if (!path.isEmpty()) {
        folder->path = QFile::encodeName(path).toStdString();
        folder->fd = OpenPrivateFolder(path);
    }
    const bool usable = folder->fd >= 0;
    std::lock_guard<std::mutex> guard(m_lock);
    // Old folders stay in m_folders, since a handler may still hold a pointer to one.
    m_folder.store(folder.get());
    m_folders.push_back(std::move(folder));
    return usable;
}

QString ExceptionHandler::dump_path() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    const Folder *folder = m_folder.load();
    return folder ? QFile::decodeName(folder->path.c_str()) : QString();
}

bool ExceptionHandler::WriteMinidump()
{
    // Read without the lock, as the signal handler does.
    const Folder *folder = m_folder.load();
    if (!folder || folder->fd < 0)
        return false;
    ucontext_t uc;
    // The registers are those of this call; signal 0 and a null info make the dump a request.
    if (::getcontext(&uc) != 0)
        return false;
    char id[64] = "";
    if (!WriteDumpFile(folder->fd, 0, nullptr, &uc, id))
        return false;
    std::memcpy(g_lastDumpId, id, sizeof(g_lastDumpId));
    return true;
}

const char *ExceptionHandler::LastDumpId()
{
    return g_lastDumpId;
}

bool ExceptionHandler::Install()
{
    ExceptionHandler *expected = nullptr;
    // A second instance installs nothing; m_installed stays false, so its destructor uninstalls
    // nothing.
    if (!g_handler.compare_exchange_strong(expected, this))
        return false; // one handler per process

    // The unwinder is loaded on first use; do that now, not in the handler.
    void *warm[4];
    ::backtrace(warm, 4);

    stack_t current;
    // A new stack is mapped only when none is set or the one set is below 256 KiB; a larger one is
    // kept.
    if (::sigaltstack(nullptr, &current) == 0
        && ((current.ss_flags & SS_DISABLE) || current.ss_size < kAltStackSize)) {
        void *memory = ::mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory != MAP_FAILED) {
            stack_t ours = {};
            ours.ss_sp = memory;
            ours.ss_size = kAltStackSize;
            // If the stack cannot be set, the mapping is released again.
            if (::sigaltstack(&ours, nullptr) == 0) {
                m_altStack = memory;
                m_altStackSize = kAltStackSize;
            } else {
                ::munmap(memory, kAltStackSize);
            }
        }
    }

    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    sigemptyset(&action.sa_mask);
    for (int sig : kSignals)
        sigaddset(&action.sa_mask, sig); // one fatal signal at a time
    action.sa_sigaction = CrashSignalEntry;
    // SA_SIGINFO gives the three-argument form; SA_ONSTACK uses the alternate stack where one is
    // set.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    for (int i = 0; i < kSignalCount; ++i)
        ::sigaction(kSignals[i], &action, &g_previous[i]);
    return true;
}

void ExceptionHandler::Uninstall()
{
    // The previous actions are back before g_handler is cleared.
    RestorePrevious();
    g_handler.store(nullptr);
    // The alternate stack stays mapped: a thread other than this one may have
    // been the one that installed it.
}

} // namespace BreakpadQt
