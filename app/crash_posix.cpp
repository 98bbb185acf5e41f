// Crash handler for Linux: fatal signals are caught on an alternate stack, the signal number and the
// faulting address are logged as "CRASH code %08lx at %p", then up to 24 frames from backtrace(),
// each resolved to a function, file and line by addr2line run on the frame's module.
#include <dlfcn.h>
#include <fcntl.h>
#include <execinfo.h>
#include <signal.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <string>

#include "app/log.h"

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
bool installed = false;
volatile sig_atomic_t inHandler = 0;

// Runs addr2line -f -C on one address of `module`; fills the function and "file:line" lines.
bool addr2line(const char* module, uintptr_t offset, std::string& func, std::string& where) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        dup2(fds[1], 1);
        int devnull = open("/dev/null", 1);
        if (devnull >= 0) dup2(devnull, 2);
        close(fds[0]);
        close(fds[1]);
        char addr[32];
        std::snprintf(addr, sizeof addr, "0x%lx", static_cast<unsigned long>(offset));
        execlp("addr2line", "addr2line", "-f", "-C", "-e", module, addr, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buf[512];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    size_t nl = out.find('\n');
    if (nl == std::string::npos) return false;
    func = out.substr(0, nl);
    size_t nl2 = out.find('\n', nl + 1);
    where = out.substr(nl + 1, nl2 == std::string::npos ? std::string::npos : nl2 - nl - 1);
    return true;
}

void logFrame(void* pc, bool isReturnAddress) {
    // A return address points after the call; step back into it so the line is the call's.
    uintptr_t a = reinterpret_cast<uintptr_t>(pc) - (isReturnAddress ? 1 : 0);
    std::string name = "?", file;
    unsigned long line = 0;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(a), &info) && info.dli_fname) {
        if (info.dli_sname) {
            int st = 0;
            char* dem = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &st);
            name = st == 0 && dem ? dem : info.dli_sname;
            std::free(dem);
        }
        uintptr_t base = reinterpret_cast<uintptr_t>(info.dli_fbase);
        std::string func, where;
        // Position-independent modules are resolved by offset; a fixed-address executable by address.
        uintptr_t off = a - base;
        if (!addr2line(info.dli_fname, off, func, where) || func == "??")
            addr2line(info.dli_fname, a, func, where);
        if (!func.empty() && func != "??") name = func;
        size_t colon = where.rfind(':');
        if (colon != std::string::npos && where.compare(0, 2, "??") != 0) {
            file = where.substr(0, colon);
            line = std::strtoul(where.c_str() + colon + 1, nullptr, 10);
        }
        if (name == "?") {
            char buf[64];
            std::snprintf(buf, sizeof buf, "+0x%lx", static_cast<unsigned long>(off));
            name = std::string(info.dli_fname) + buf;
        }
    }
    size_t discr = file.find(" (discriminator");
    if (discr != std::string::npos) file.resize(discr);
    char buf[1024];
    std::snprintf(buf, sizeof buf, "  %s  %s:%lu", name.c_str(), file.c_str(), line);
    logLine(buf);
}

void onFatalSignal(int sig, siginfo_t* si, void* ctx) {
    if (inHandler) _exit(128 + sig);  // a crash inside the handler: leave at once
    inHandler = 1;
    char buf[96];
    std::snprintf(buf, sizeof buf, "CRASH code %08lx at %p", static_cast<unsigned long>(sig), si ? si->si_addr : nullptr);
    logLine(buf);

    void* pc = nullptr;
#if defined(__x86_64__)
    if (ctx) pc = reinterpret_cast<void*>(static_cast<ucontext_t*>(ctx)->uc_mcontext.gregs[REG_RIP]);
#endif
    void* frames[64];
    int n = backtrace(frames, 64);
    // Skip the handler's own frames: start at the interrupted instruction when it is on the list.
    int first = 0;
    for (int i = 0; i < n; ++i)
        if (frames[i] == pc) {
            first = i;
            break;
        }
    if (pc && (first == 0 || frames[first] != pc)) {
        logFrame(pc, false);
        first = 2;  // this handler and the signal trampoline
        int shown = 1;
        for (int i = first; i < n && shown < 24; ++i, ++shown)
            if (frames[i] != pc) logFrame(frames[i], true);
    } else {
        int shown = 0;
        for (int i = first; i < n && shown < 24; ++i, ++shown) logFrame(frames[i], i != first);
    }
    _exit(128 + sig);
}

}  // namespace

void installCrashHandler() {
    if (installed) return;
    installed = true;
    static char altStack[64 * 1024];
    stack_t ss{};
    ss.ss_sp = altStack;
    ss.ss_size = sizeof altStack;
    sigaltstack(&ss, nullptr);
    // backtrace() loads libgcc on first use; do it now, not inside the handler.
    void* warm[1];
    backtrace(warm, 1);
    struct sigaction sa {};
    sa.sa_sigaction = onFatalSignal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int s : kFatalSignals) sigaction(s, &sa, nullptr);
}
