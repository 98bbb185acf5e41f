// Win32 services of the shell: executable path, known folders (roaming AppData, Pictures), files,
// per-monitor DPI awareness, the 1 ms WinMM timer period, sleeping and the fatal message box.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <timeapi.h>

#include "app/platform.h"
#include "app/shell.h"

std::filesystem::path platformExePath() {
    wchar_t buf[MAX_PATH + 1];
    DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
    // A return equal to the buffer size means the path was cut off; it counts as unknown rather
    // than giving a wrong path.
    if (n == 0 || n >= MAX_PATH) return {};
    return std::filesystem::path(std::wstring(buf, n));
}

static bool knownFolder(REFKNOWNFOLDERID id, std::filesystem::path& out) {
    PWSTR p = nullptr;
    bool ok = SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &p)) && p;
    if (ok) out = std::filesystem::path(p);
    // The caller has to free this string even after a failed call, and CoTaskMemFree accepts null.
    CoTaskMemFree(p);
    return ok;
}

bool roamingAppDataDir(std::filesystem::path& out) { return knownFolder(FOLDERID_RoamingAppData, out); }
bool picturesDir(std::filesystem::path& out) { return knownFolder(FOLDERID_Pictures, out); }

std::FILE* openFile(const std::filesystem::path& p, const char* mode) {
    wchar_t wmode[8] = {};
    // Copies at most seven characters, so the last zero of wmode remains as the terminator.
    for (int i = 0; i < 7 && mode[i]; ++i) wmode[i] = wchar_t(mode[i]);
    return _wfopen(p.c_str(), wmode);
}

std::FILE* createNewFile(const std::filesystem::path& p, bool& existed) {
    existed = false;
    // CREATE_NEW fails on an existing file in the same step that would create it. Share mode 0
    // keeps others from opening the file until it is closed.
    HANDLE h = CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        existed = e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS;
        return nullptr;
    }
    // Ownership moves from the handle to the descriptor and then to the FILE. Each failure closes
    // only the newest owner, because closing the descriptor also closes the handle beneath it.
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY | _O_WRONLY);
    if (fd < 0) {
        CloseHandle(h);
        return nullptr;
    }
    std::FILE* f = _fdopen(fd, "wb");
    if (!f) _close(fd);
    return f;
}

void makeDpiAware() {
    // Looked up at run time: older systems lack the call and keep the default awareness.
    using Fn = BOOL(WINAPI*)(HANDLE);
    HMODULE user = GetModuleHandleW(L"user32.dll");
    auto fn = user ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(user, "SetProcessDpiAwarenessContext")))
                   : nullptr;
    if (fn) fn(reinterpret_cast<HANDLE>(static_cast<intptr_t>(-4)));  // per-monitor aware, version 2
}

// Each timeBeginPeriod needs a timeEndPeriod with the same value, so the two functions must be
// called in pairs.
void raiseTimerResolution() { timeBeginPeriod(1); }
void restoreTimerResolution() { timeEndPeriod(1); }
void sleepMs(int ms) { Sleep(DWORD(ms)); }
void yieldThread() { SwitchToThread(); }
uint64_t tickCountMs() { return GetTickCount64(); }

void showErrorBox(const std::string& text) {
    // With length -1 the count includes the terminator. If the conversion fails, the box still
    // appears, with an empty text.
    int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring w(n > 0 ? size_t(n) : 1, L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, w.data(), n);
    MessageBoxW(static_cast<HWND>(mainWindow), w.c_str(), L"Quillbrand", MB_OK | MB_ICONERROR);
}

bool getEnv(const char* name, std::string& out) {
    char buf[1024];
    DWORD n = GetEnvironmentVariableA(name, buf, sizeof buf);
    // A length of zero alone does not count as unset; the error code has to say so too.
    if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
    if (n >= sizeof buf) {
        // Longer than any value the game reads: report it whole so length checks see it.
        std::string big(n, '\0');
        // When the buffer is too small the returned size includes the terminator, but a successful
        // call returns the length without it. A value of 2000 characters gives n = 2001 and m =
        // 2000, and the resize drops the extra zero.
        DWORD m = GetEnvironmentVariableA(name, big.data(), n);
        big.resize(m);
        out = big;
        return true;
    }
    out.assign(buf, n);
    return true;
}
