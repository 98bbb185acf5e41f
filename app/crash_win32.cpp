// Crash handler for Windows: an unhandled-exception filter that logs the exception code and address,
// walks the stack with DbgHelp (StackWalk64, AMD64) and logs up to 24 frames with SymFromAddr and
// SymGetLineFromAddr64. The mingw build carries DWARF, which DbgHelp cannot read, so frames of the
// executable that DbgHelp leaves unnamed are looked up in the symbol map written beside it at build
// time ("<exe>.map": function starts and the line table by image offset, see symbol_map.py). A frame
// found nowhere is logged as module+offset.
#include <windows.h>
#include <dbghelp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "app/log.h"

namespace {

bool installed = false;

struct MapHit {
    DWORD64 fnRva = 0, lineRva = 0;
    bool fn = false, line = false;
    char name[256] = "";
    char file[128] = "";
    unsigned long lineNo = 0;
};

// One pass over the map: for each offset, the last function start and line row at or before it.
void mapLookup(const DWORD64* rvas, MapHit* hits, int n) {
    wchar_t path[MAX_PATH + 8];
    DWORD len = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (len < 4 || len >= MAX_PATH) return;
    wcscpy(path + len - 4, L".map");
    std::FILE* f = _wfopen(path, L"r");
    if (!f) return;
    char buf[1024];
    while (std::fgets(buf, sizeof buf, f)) {
        size_t l = std::strlen(buf);
        bool whole = l && buf[l - 1] == '\n';
        if (whole) buf[--l] = 0;
        if ((buf[0] == 'F' || buf[0] == 'L') && buf[1] == ' ') {
            char* rest = nullptr;
            DWORD64 rva = std::strtoull(buf + 2, &rest, 16);
            if (rest && *rest == ' ') {
                ++rest;
                for (int i = 0; i < n; ++i) {
                    MapHit& h = hits[i];
                    if (rva > rvas[i]) continue;
                    if (buf[0] == 'F' && (!h.fn || rva >= h.fnRva)) {
                        h.fn = true;
                        h.fnRva = rva;
                        std::snprintf(h.name, sizeof h.name, "%s", rest);
                    } else if (buf[0] == 'L' && (!h.line || rva >= h.lineRva)) {
                        char* file = nullptr;
                        unsigned long no = std::strtoul(rest, &file, 10);
                        if (file && *file == ' ') {
                            h.line = true;
                            h.lineRva = rva;
                            h.lineNo = no;
                            std::snprintf(h.file, sizeof h.file, "%s", file + 1);
                        }
                    }
                }
            }
        }
        while (!whole && std::fgets(buf, sizeof buf, f)) {  // skip the rest of an over-long line
            l = std::strlen(buf);
            whole = l && buf[l - 1] == '\n';
        }
    }
    std::fclose(f);
}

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

    DWORD64 pcs[24];
    int count = 0;
    for (; count < 24; ++count) {
        if (!StackWalk64(IMAGE_FILE_MACHINE_AMD64, proc, thread, &frame, &ctx, nullptr, SymFunctionTableAccess64,
                         SymGetModuleBase64, nullptr))
            break;
        if (frame.AddrPC.Offset == 0) break;
        // Return addresses point after the call; look up the call itself for frames past the first.
        pcs[count] = count == 0 ? frame.AddrPC.Offset : frame.AddrPC.Offset - 1;
    }
    DWORD64 exeBase = reinterpret_cast<DWORD64>(GetModuleHandleW(nullptr));
    DWORD64 rvas[24];
    static MapHit hits[24];
    for (int i = 0; i < count; ++i) {
        hits[i] = MapHit{};
        rvas[i] = SymGetModuleBase64(proc, pcs[i]) == exeBase ? pcs[i] - exeBase : ~DWORD64(0);
    }
    mapLookup(rvas, hits, count);

    alignas(SYMBOL_INFO) char symBuf[sizeof(SYMBOL_INFO) + 256];
    for (int i = 0; i < count; ++i) {
        DWORD64 look = pcs[i];
        auto* sym = reinterpret_cast<SYMBOL_INFO*>(symBuf);
        std::memset(symBuf, 0, sizeof symBuf);
        sym->SizeOfStruct = sizeof(SYMBOL_INFO);
        sym->MaxNameLen = 255;
        DWORD64 disp = 0;
        char name[300];
        if (SymFromAddr(proc, look, &disp, sym))
            std::snprintf(name, sizeof name, "%s", sym->Name);
        else if (rvas[i] != ~DWORD64(0) && hits[i].fn)
            std::snprintf(name, sizeof name, "%s", hits[i].name);
        else
            moduleOffset(proc, look, name, sizeof name);
        IMAGEHLP_LINE64 ln{};
        ln.SizeOfStruct = sizeof ln;
        DWORD lineDisp = 0;
        const char* file = "";
        unsigned long lineNo = 0;
        if (SymGetLineFromAddr64(proc, look, &lineDisp, &ln) && ln.FileName) {
            file = ln.FileName;
            lineNo = ln.LineNumber;
        } else if (rvas[i] != ~DWORD64(0) && hits[i].line) {
            file = hits[i].file;
            lineNo = hits[i].lineNo;
        }
        std::snprintf(line, sizeof line, "  %s  %s:%lu", name, file, lineNo);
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
