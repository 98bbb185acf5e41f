// Windows window backend.
// Implements: the window class "Quillbrand" and its procedure (keys, text, mouse, focus, size,
// cursor), borderless fullscreen on the monitor rectangle with the saved placement, the trailer
// popup, the message pump, and pad 0 through XInput 1.4 imported by ordinal (2 XInputGetState,
// 3 XInputSetState; a missing DLL means no pad).
#include <windows.h>

#include <string>

#include "app/input.h"
#include "app/seams.h"
#include "app/shell.h"
#include "app/window.h"

void writeDisplayFile();

namespace {

// Still null while CreateWindowExW runs, so wndProc, which already receives messages then, uses
// its own h.
HWND hwnd = nullptr;
// Filled on entering fullscreen and used on leaving it. The length member must be set or
// GetWindowPlacement fails.
WINDOWPLACEMENT savedPlacement = {sizeof(WINDOWPLACEMENT)};

// XInput writes through a pointer to this, so order and sizes must match XINPUT_STATE: 4 bytes of
// packet number, then 12 of pad data.
struct XState {
    DWORD packet;
    WORD buttons;
    BYTE lt, rt;
    SHORT lx, ly, rx, ry;
};
// Same layout as XINPUT_VIBRATION, with the low-frequency motor on the left.
struct XVibration {
    WORD left, right;
};
using GetStateFn = DWORD(WINAPI*)(DWORD, XState*);
using SetStateFn = DWORD(WINAPI*)(DWORD, XVibration*);
// Stays null when the DLL or the ordinal is not found; callers test it before use.
GetStateFn xGetState = nullptr;
SetStateFn xSetState = nullptr;
bool xTried = false;

// Tries once per process, so a missing DLL is not searched for on each pad read. The library is
// not released, which keeps both pointers valid.
void loadXInput() {
    if (xTried) return;
    xTried = true;
    HMODULE m = LoadLibraryW(L"xinput1_4.dll");
    if (!m) return;
    xGetState = reinterpret_cast<GetStateFn>(reinterpret_cast<void*>(GetProcAddress(m, MAKEINTRESOURCEA(2))));
    xSetState = reinterpret_cast<SetStateFn>(reinterpret_cast<void*>(GetProcAddress(m, MAKEINTRESOURCEA(3))));
}

// Handled messages return here, while those that break out go to DefWindowProcW for the system's
// normal behaviour.
LRESULT CALLBACK wndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_DESTROY:
            running = false;
            PostQuitMessage(0);
            return 0;
        case WM_SIZE: {
            int w = LOWORD(lp), hh = HIWORD(lp);
            if (wp != SIZE_MINIMIZED && w > 0 && hh > 0) gfxResize(w, hh);
            return 0;
        }
        case WM_KILLFOCUS:
            inputFocusLost();
            return 0;
        case WM_SETCURSOR:
            // Sets the arrow over the client area alone; on the frame the default handling still
            // shows the resize cursors.
            if (LOWORD(lp) == HTCLIENT) {
                SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)));
                return 1;
            }
            break;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN: {
            // Bit 30 tells that the key was already down, which marks an auto-repeat.
            bool repeat = (lp & (1 << 30)) != 0;
            KeyDown r = inputKeyDown(int(wp), repeat);
            if (r == KeyDown::ToggleFullscreen) {
                toggleFullscreen();
                return 0;
            }
            // Keys that are not consumed fall through to the default handling, which is what makes
            // Alt+F4 work.
            if (r == KeyDown::Consumed) return 0;
            break;
        }
        case WM_KEYUP:
        case WM_SYSKEYUP:
            inputKeyUp(int(wp));
            // Returning without the default handling keeps a lone Alt press from activating the
            // window menu.
            return 0;
        case WM_CHAR:
            if (inputChar(int(wp))) return 0;
            break;
        case WM_MOUSEMOVE:
            // The casts to SHORT keep the sign: during a captured drag the pointer can be left of
            // or above the client area, and 0xFFF6 must read as -10, not 65526.
            inputMouseMove(float(SHORT(LOWORD(lp))), float(SHORT(HIWORD(lp))));
            return 0;
        case WM_LBUTTONDOWN:
            inputMouseButton(true, true);
            SetCapture(h);
            return 0;
        case WM_LBUTTONUP:
            inputMouseButton(true, false);
            ReleaseCapture();
            return 0;
        case WM_RBUTTONDOWN:
            inputMouseButton(false, true);
            return 0;
        case WM_MOUSEWHEEL:
            // The wheel distance is signed and counts 120 per notch, so one notch is 1 or -1 and
            // finer wheels give fractions.
            inputWheel(float(SHORT(HIWORD(wp))) / 120.0f);
            return 0;
        default: break;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

}  // namespace

bool windowCreate(std::string& err) {
    HINSTANCE inst = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = wndProc;
    wc.hInstance = inst;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    wc.lpszClassName = L"Quillbrand";
    wc.hIcon = LoadIconW(inst, MAKEINTRESOURCEW(1));
    if (wc.hIcon) {
        wc.hIconSm = static_cast<HICON>(LoadImageW(inst, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                   GetSystemMetrics(SM_CYSMICON), 0));
    } else {
        wc.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(32512));  // the default application icon
    }
    // Has to come before CreateWindowExW, which looks the class up by name.
    RegisterClassExW(&wc);
    int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    int w = sw * 4 / 5, h = sh * 4 / 5;
    // The size includes the frame, so the client area is somewhat smaller. Without WS_VISIBLE the
    // window stays hidden until windowShow.
    hwnd = CreateWindowExW(0, L"Quillbrand", L"Quillbrand", WS_OVERLAPPEDWINDOW, (sw - w) / 2, (sh - h) / 2, w, h,
                           nullptr, nullptr, inst, nullptr);
    mainWindow = hwnd;
    if (!hwnd) err = "CreateWindow failed with error " + std::to_string(GetLastError());
    return hwnd != nullptr;
}

void windowMakeTrailerPopup() {
    if (!hwnd) return;
    SetWindowLongPtrW(hwnd, GWL_STYLE, WS_POPUP);
    RECT r{0, 0, 1920, 1080};
    AdjustWindowRect(&r, WS_POPUP, FALSE);
    // SWP_FRAMECHANGED makes Windows apply the style set above.
    SetWindowPos(hwnd, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                 SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOZORDER);
}

void windowShow() {
    if (!hwnd) return;
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);
    SetForegroundWindow(hwnd);
}

void windowPump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) running = false;
        TranslateMessage(&m);
        DispatchMessageW(&m);
        // TranslateMessage has posted this key's WM_CHAR to the queue, so returning here leaves
        // the character for the next call.
        if (m.message == WM_KEYDOWN && inputEndsTextBatch(int(m.wParam))) return;
    }
}

bool windowMinimised() { return hwnd && IsIconic(hwnd); }

void windowClientSize(int& w, int& h) {
    RECT r{};
    if (hwnd) GetClientRect(hwnd, &r);
    w = r.right - r.left;
    h = r.bottom - r.top;
}

void* windowNativeHandle() { return hwnd; }

void toggleFullscreen() {
    if (hwnd) {
        LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
        if (fullscreen) {
            // The frame style returns first, then the saved placement; the last call moves nothing
            // and just has the frame recalculated.
            SetWindowLongPtrW(hwnd, GWL_STYLE, style | WS_OVERLAPPEDWINDOW);
            SetWindowPlacement(hwnd, &savedPlacement);
            SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                         SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
        } else {
            MONITORINFO mi{sizeof mi};
            // The placement must be saved before the style and size change, or there would be no
            // windowed position to return to. If either query fails, the window is left as it is.
            if (GetWindowPlacement(hwnd, &savedPlacement) &&
                GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &mi)) {
                SetWindowLongPtrW(hwnd, GWL_STYLE, style & ~WS_OVERLAPPEDWINDOW);
                SetWindowPos(hwnd, HWND_TOP, mi.rcMonitor.left, mi.rcMonitor.top, mi.rcMonitor.right - mi.rcMonitor.left,
                             mi.rcMonitor.bottom - mi.rcMonitor.top, SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
            }
        }
    }
    fullscreen = !fullscreen;
    writeDisplayFile();
}

PadState readPad() {
    loadXInput();
    PadState s;
    XState x{};
    // Zero is success; other results, such as no pad connected, give the default state. The button
    // word is copied unchanged below, so the Pad masks must use XInput's bits.
    if (!xGetState || xGetState(0, &x) != 0) return s;
    s.connected = true;
    s.packet = x.packet;
    s.buttons = x.buttons;
    s.leftTrigger = x.lt;
    s.rightTrigger = x.rt;
    s.lx = x.lx;
    s.ly = x.ly;
    s.rx = x.rx;
    s.ry = x.ry;
    return s;
}

void setPadRumble(uint16_t left, uint16_t right) {
    loadXInput();
    if (!xSetState) return;
    XVibration v{left, right};
    xSetState(0, &v);
}

void windowDestroy() {
    // Sends WM_DESTROY to wndProc before returning, so running is already false afterwards.
    if (hwnd) DestroyWindow(hwnd);
    hwnd = nullptr;
    mainWindow = nullptr;
}
