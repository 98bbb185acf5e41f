// Crash handler for Windows: an unhandled-exception filter that logs the exception code and address,
// walks the stack with DbgHelp (StackWalk64, AMD64) and logs up to 24 frames with SymFromAddr and
// SymGetLineFromAddr64. The mingw build carries DWARF, which DbgHelp on Windows cannot read; when a
// frame has no symbol it is logged as module+offset, which addr2line resolves against the shipped
// executable (the symbol-free release can be matched to its build by that offset).
#include <windows.h>
#include <dbghelp.h>

#include <cstdio>
#include <cstring>

#include "app/log.h"

namespace {

bool installed = false;

void moduleOffset(HANDLE proc, DWORD64 addr, char* out, size_t outLen) {
    DWORD64 base = SymGetModuleBase64(proc, addr);
    char path[MAX_PATH] = "?";
    if (base) GetModuleFileNameA(reinterpret_cast<HMODULE>(base), path, MAX_PATH);
    const char* name = std::strrchr(path, '\\');
    name = name ? name + 1 : path;
    std::snprintf(out, outLen, "%s+0x%llx", name, static_cast<unsigned long long>(base ? addr - base : addr));
}

LONG WINAPI crashFilter(EXCEPTION_POINTERS* ep) {
    char line[600];
    std::snprintf(line, sizeof line, "CRASH code %08lx at %p", static_cast<unsigned long>(ep->ExceptionRecord->ExceptionCode),
                  ep->ExceptionRecord->ExceptionAddress);
    logLine(line);

    HANDLE proc = GetCurrentProcess();
    HANDLE thread = GetCurrentThread();
    SymSetOptions(SYMOPT_UNDNAME | SYMOPT_LOAD_LINES);
    SymInitialize(proc, nullptr, TRUE);

    CONTEXT ctx = *ep->ContextRecord;
    STACKFRAME64 frame{};
    frame.AddrPC.Offset = ctx.Rip;
    frame.AddrPC.Mode = AddrModeFlat;
    frame.AddrFrame.Offset = ctx.Rbp;
    frame.AddrFrame.Mode = AddrModeFlat;
    frame.AddrStack.Offset = ctx.Rsp;
    frame.AddrStack.Mode = AddrModeFlat;

    alignas(SYMBOL_INFO) char symBuf[sizeof(SYMBOL_INFO) + 256];
    for (int i = 0; i < 24; ++i) {
        if (!StackWalk64(IMAGE_FILE_MACHINE_AMD64, proc, thread, &frame, &ctx, nullptr, SymFunctionTableAccess64,
                         SymGetModuleBase64, nullptr))
            break;
        DWORD64 pc = frame.AddrPC.Offset;
        if (pc == 0) break;
        // Return addresses point after the call; look up the call itself for frames past the first.
        DWORD64 look = i == 0 ? pc : pc - 1;
        auto* sym = reinterpret_cast<SYMBOL_INFO*>(symBuf);
        std::memset(symBuf, 0, sizeof symBuf);
        sym->SizeOfStruct = sizeof(SYMBOL_INFO);
        sym->MaxNameLen = 255;
        DWORD64 disp = 0;
        char name[300];
        if (SymFromAddr(proc, look, &disp, sym))
            std::snprintf(name, sizeof name, "%s", sym->Name);
        else
            moduleOffset(proc, look, name, sizeof name);
        IMAGEHLP_LINE64 ln{};
        ln.SizeOfStruct = sizeof ln;
        DWORD lineDisp = 0;
        bool haveLine = SymGetLineFromAddr64(proc, look, &lineDisp, &ln) != 0;
        std::snprintf(line, sizeof line, "  %s  %s:%lu", name, haveLine && ln.FileName ? ln.FileName : "",
                      haveLine ? static_cast<unsigned long>(ln.LineNumber) : 0ul);
        logLine(line);
    }
    SymCleanup(proc);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void installCrashHandler() {
    if (installed) return;
    installed = true;
    SetUnhandledExceptionFilter(crashFilter);
}
