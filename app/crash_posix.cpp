// Crash handler for Linux: fatal signals are caught on an alternate stack, the signal number and the
// faulting address are logged as "CRASH code %08lx at %p", then up to 24 frames from backtrace(),
// each resolved to a function, file and line by addr2line run on the frame's module.
//
// A crash can strike inside the allocator or while a lock is held, so the handler itself only makes
// async-signal-safe calls on memory prepared at start: it formats into static buffers, write()s to the log
// and hands the frame addresses to a resolver process forked when the handler is installed, while the
// program is still sound. The resolver reads the crashed process's module map, runs addr2line and sends
// the finished lines back. When it cannot answer in time the frames are logged raw (backtrace_symbols_fd).
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/log.h"

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kMaxFrames = 24;
constexpr int kLineMax = 1023;         // longest frame line, as the log has always cut them
constexpr int kResolverWaitMs = 20000;  // per reply chunk; a stuck addr2line must not hang the crash

bool installed = false;
volatile sig_atomic_t inHandler = 0;
int requestFd = -1;  // handler -> resolver
int replyFd = -1;    // resolver -> handler

struct Request {
    uint32_t count;
    uintptr_t addr[kMaxFrames];  // already stepped back into the call for return addresses
};

// Handler memory, reserved before any crash.
char headLine[96];
char replyBuf[(kLineMax + 1) * kMaxFrames + 64];
void* frameAddr[kMaxFrames];

// ---- async-signal-safe helpers ---------------------------------------------------------------------

void writeAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += w;
        n -= size_t(w);
    }
}

char* putText(char* o, const char* s) {
    while (*s) *o++ = *s++;
    return o;
}

char* putHex(char* o, uintptr_t v, int minDigits) {
    char tmp[2 * sizeof v];
    int n = 0;
    do {
        tmp[n++] = "0123456789abcdef"[v & 15];
        v >>= 4;
    } while (v);
    while (n < minDigits) tmp[n++] = '0';
    while (n) *o++ = tmp[--n];
    return o;
}

// The open log, or the log opened (truncated) at its recorded path when nothing was logged yet.
int crashLogFd() {
    int fd = logDescriptor();
    if (fd >= 0) return fd;
    const char* path = crashLogPath();
    if (!path[0]) return -1;
    return open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

// Reads up to `lines` complete lines from the resolver into replyBuf; returns the bytes of whole lines.
size_t readReply(int lines) {
    size_t have = 0, whole = 0;
    int seen = 0;
    while (seen < lines && have < sizeof replyBuf) {
        pollfd pf{replyFd, POLLIN, 0};
        int r = poll(&pf, 1, kResolverWaitMs);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        ssize_t n = read(replyFd, replyBuf + have, sizeof replyBuf - have);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (size_t i = have; i < have + size_t(n) && seen < lines; ++i)
            if (replyBuf[i] == '\n') {
                ++seen;
                whole = i + 1;
            }
        have += size_t(n);
    }
    return whole;
}

void onFatalSignal(int sig, siginfo_t* si, void* ctx) {
    if (inHandler) _exit(128 + sig);  // a crash inside the handler: leave at once
    inHandler = 1;
    const int fd = crashLogFd();

    char* o = putText(headLine, "CRASH code ");
    o = putHex(o, uintptr_t(unsigned(sig)), 8);
    o = putText(o, " at ");
    void* where = si ? si->si_addr : nullptr;
    o = where ? putHex(putText(o, "0x"), reinterpret_cast<uintptr_t>(where), 1) : putText(o, "(nil)");
    *o++ = '\n';
    if (fd >= 0) writeAll(fd, headLine, size_t(o - headLine));

    void* pc = nullptr;
#if defined(__x86_64__)
    if (ctx) pc = reinterpret_cast<void*>(static_cast<ucontext_t*>(ctx)->uc_mcontext.gregs[REG_RIP]);
#endif
    void* frames[64];
    int n = backtrace(frames, 64);
    // Skip the handler's own frames: start at the interrupted instruction when it is on the list.
    Request rq{};
    auto add = [&](void* a, bool isReturnAddress) {
        // A return address points after the call; step back into it so the line is the call's.
        uintptr_t v = reinterpret_cast<uintptr_t>(a) - (isReturnAddress ? 1 : 0);
        frameAddr[rq.count] = reinterpret_cast<void*>(v);
        rq.addr[rq.count++] = v;
    };
    int first = 0;
    for (int i = 0; i < n; ++i)
        if (frames[i] == pc) {
            first = i;
            break;
        }
    if (pc && (first == 0 || frames[first] != pc)) {
        add(pc, false);
        first = 2;  // this handler and the signal trampoline
        int shown = 1;
        for (int i = first; i < n && shown < kMaxFrames; ++i, ++shown)
            if (frames[i] != pc) add(frames[i], true);
    } else {
        int shown = 0;
        for (int i = first; i < n && shown < kMaxFrames; ++i, ++shown) add(frames[i], i != first);
    }
    if (fd < 0) _exit(128 + sig);

    int done = 0;
    if (requestFd >= 0 && replyFd >= 0 && rq.count > 0) {
        struct sigaction ign {};
        ign.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ign, nullptr);  // a resolver that died must not end us before the raw trace
        writeAll(requestFd, reinterpret_cast<const char*>(&rq), sizeof rq);
        size_t bytes = readReply(int(rq.count));
        writeAll(fd, replyBuf, bytes);
        for (size_t i = 0; i < bytes; ++i) done += replyBuf[i] == '\n';
    }
    for (int i = done; i < int(rq.count); ++i) {
        writeAll(fd, "  ", 2);
        backtrace_symbols_fd(&frameAddr[i], 1, fd);
    }
    _exit(128 + sig);
}

// ---- the resolver process (ordinary code: it is not inside a signal handler) ---------------------

struct Mapping {
    uintptr_t start = 0, end = 0, offset = 0;
    std::string path;
};

std::vector<Mapping> readMaps(pid_t pid) {
    std::vector<Mapping> maps;
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(in, line);) {
        std::istringstream ls(line);
        std::string range, perms, offset, dev, inode, path;
        ls >> range >> perms >> offset >> dev >> inode;
        std::getline(ls >> std::ws, path);
        size_t dash = range.find('-');
        if (dash == std::string::npos || path.empty() || path[0] != '/') continue;
        Mapping m;
        m.start = std::strtoull(range.c_str(), nullptr, 16);
        m.end = std::strtoull(range.c_str() + dash + 1, nullptr, 16);
        m.offset = std::strtoull(offset.c_str(), nullptr, 16);
        m.path = path;
        const std::string deleted = " (deleted)";  // a binary rebuilt while the game ran
        if (m.path.size() > deleted.size() && m.path.compare(m.path.size() - deleted.size(), deleted.size(), deleted) == 0)
            m.path.resize(m.path.size() - deleted.size());
        maps.push_back(m);
    }
    return maps;
}

// Runs addr2line -f -C on the addresses of one module; two lines (function, "file:line") per address.
std::vector<std::string> addr2line(const std::string& module, const std::vector<uintptr_t>& addrs) {
    std::vector<std::string> out;
    int fds[2];
    if (addrs.empty() || pipe(fds) != 0) return out;
    std::vector<std::string> args = {"addr2line", "-f", "-C", "-e", module};
    for (uintptr_t a : addrs) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "0x%lx", static_cast<unsigned long>(a));
        args.push_back(buf);
    }
    std::vector<char*> argv;
    for (std::string& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return out;
    }
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        execvp("addr2line", argv.data());
        _exit(127);
    }
    close(fds[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) text.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    std::istringstream ts(text);
    for (std::string l; std::getline(ts, l);) out.push_back(l);
    if (out.size() != addrs.size() * 2) out.clear();
    return out;
}

std::vector<std::string> resolveFrames(pid_t pid, const Request& rq) {
    const std::vector<Mapping> maps = readMaps(pid);
    struct Frame {
        uintptr_t a = 0, base = 0;
        const Mapping* m = nullptr;
        std::string name = "?", func, where;
    };
    std::vector<Frame> fr(rq.count);
    for (uint32_t k = 0; k < rq.count; ++k) {
        Frame& f = fr[k];
        f.a = rq.addr[k];
        for (const Mapping& m : maps)
            if (f.a >= m.start && f.a < m.end) {
                f.m = &m;
                break;
            }
        if (!f.m) continue;
        f.base = f.m->start - f.m->offset;
        for (const Mapping& m : maps)
            if (m.path == f.m->path && m.offset == 0) {
                f.base = m.start;
                break;
            }
        // Modules loaded before the resolver was forked sit at the same place here: their exported names.
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(f.a), &info) && info.dli_sname &&
            reinterpret_cast<uintptr_t>(info.dli_fbase) == f.base) {
            int st = 0;
            char* dem = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &st);
            f.name = st == 0 && dem ? dem : info.dli_sname;
            std::free(dem);
        }
    }
    // Position-independent modules are resolved by offset; a fixed-address executable by address.
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<std::string> done;
        for (Frame& f : fr) {
            if (!f.m || !(f.func.empty() || f.func == "??")) continue;
            const std::string& module = f.m->path;
            bool seen = false;
            for (const std::string& d : done) seen = seen || d == module;
            if (seen) continue;
            done.push_back(module);
            std::vector<Frame*> group;
            std::vector<uintptr_t> addrs;
            for (Frame& g : fr)
                if (g.m && g.m->path == module && (g.func.empty() || g.func == "??")) {
                    group.push_back(&g);
                    addrs.push_back(pass == 0 ? g.a - g.base : g.a);
                }
            std::vector<std::string> lines = addr2line(module, addrs);
            if (lines.empty()) continue;
            for (size_t i = 0; i < group.size(); ++i) {
                group[i]->func = lines[i * 2];
                group[i]->where = lines[i * 2 + 1];
            }
        }
    }
    std::vector<std::string> out;
    for (Frame& f : fr) {
        std::string file;
        unsigned long line = 0;
        if (f.m) {
            if (!f.func.empty() && f.func != "??") f.name = f.func;
            size_t colon = f.where.rfind(':');
            if (colon != std::string::npos && f.where.compare(0, 2, "??") != 0) {
                file = f.where.substr(0, colon);
                line = std::strtoul(f.where.c_str() + colon + 1, nullptr, 10);
            }
            if (f.name == "?") {
                char buf[64];
                std::snprintf(buf, sizeof buf, "+0x%lx", static_cast<unsigned long>(f.a - f.base));
                f.name = f.m->path + buf;
            }
        }
        size_t discr = file.find(" (discriminator");
        if (discr != std::string::npos) file.resize(discr);
        char buf[kLineMax + 1];
        std::snprintf(buf, sizeof buf, "  %s  %s:%lu", f.name.c_str(), file.c_str(), line);
        // A line is one line: a newline inside a name would shift every frame after it.
        for (char* c = buf; *c; ++c)
            if (*c == '\n') *c = ' ';
        out.push_back(std::string(buf) + "\n");
    }
    return out;
}

[[noreturn]] void resolverMain(pid_t parent, int in, int out) {
    Request rq{};
    size_t have = 0;
    while (have < sizeof rq) {
        ssize_t n = read(in, reinterpret_cast<char*>(&rq) + have, sizeof rq - have);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) _exit(0);  // the game ended without crashing
        have += size_t(n);
    }
    if (rq.count > kMaxFrames) rq.count = kMaxFrames;
    for (const std::string& l : resolveFrames(parent, rq)) writeAll(out, l.data(), l.size());
    _exit(0);
}

void startResolver() {
    int req[2], rep[2];
    if (pipe2(req, O_CLOEXEC) != 0) return;
    if (pipe2(rep, O_CLOEXEC) != 0) {
        close(req[0]);
        close(req[1]);
        return;
    }
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        for (int f : {req[0], req[1], rep[0], rep[1]}) close(f);
        return;
    }
    if (pid == 0) {
#ifdef __linux__
        prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
        if (getppid() != parent) _exit(0);
        signal(SIGINT, SIG_IGN);  // Ctrl+C is the game's to handle; the resolver ends with it
        // Hold none of the game's files or pipes: keep only the two ends it uses, on 3 and 4.
        int in = fcntl(req[0], F_DUPFD_CLOEXEC, 10), out = fcntl(rep[1], F_DUPFD_CLOEXEC, 10);
        int null = open("/dev/null", O_RDWR);
        if (in < 0 || out < 0 || null < 0) _exit(0);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        dup2(in, 3);
        dup2(out, 4);
        fcntl(3, F_SETFD, FD_CLOEXEC);
        fcntl(4, F_SETFD, FD_CLOEXEC);
        if (syscall(SYS_close_range, 5u, ~0u, 0u) != 0)
            for (int f = 5; f < 4096; ++f) close(f);
        resolverMain(parent, 3, 4);
    }
    close(req[0]);
    close(rep[1]);
    requestFd = req[1];
    replyFd = rep[0];
}

}  // namespace

void installCrashHandler() {
    if (installed) return;
    installed = true;
    prepareCrashLog();
    startResolver();
    static char altStack[64 * 1024];
    stack_t ss{};
    ss.ss_sp = altStack;
    ss.ss_size = sizeof altStack;
    sigaltstack(&ss, nullptr);
    // backtrace() and backtrace_symbols_fd() load libgcc on first use; do it now, not inside the handler.
    void* warm[1];
    int n = backtrace(warm, 1);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        backtrace_symbols_fd(warm, n, null);
        close(null);
    }
    struct sigaction sa {};
    sa.sa_sigaction = onFatalSignal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int s : kFatalSignals) sigaction(s, &sa, nullptr);
}
