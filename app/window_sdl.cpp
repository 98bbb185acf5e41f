// Linux window backend on SDL2.
// Implements: the game window (created hidden, shown on ordinary starts), desktop fullscreen toggle,
// keyboard mapped to Windows virtual-key codes (generic Shift/Ctrl/Alt 0x10-0x12, punctuation
// 186-222, numpad, F1-F24), text input limited to codes 32-126 with Backspace and Escape taken from
// key events, mouse, and the first game controller mapped to XInput buttons, triggers, sticks and
// rumble. Not implemented: icons and DPI awareness (SDL handles scaling).
#include <SDL2/SDL.h>

#include <cstring>

#include "app/input.h"
#include "app/seams.h"
#include "app/shell.h"
#include "app/window.h"

// Defined in window_common.cpp and declared in no header, so this signature has to be kept in step
// by hand.
void writeDisplayFile();

namespace {
// Null before windowCreate succeeds and after windowDestroy; mainWindow holds the same pointer for
// the rest of the program.
SDL_Window* window = nullptr;
// The one open controller, owned here. Null means none is open, which is also what lets
// openFirstPad look for another.
SDL_GameController* pad = nullptr;
// Imitates XInput's packet number: it goes up when readPad sees a changed state.
uint32_t padPacket = 0;
// The last requested motor speeds, kept so that readPad can send them again before SDL's time
// limit runs out.
uint16_t rumbleLeft = 0, rumbleRight = 0;
uint32_t rumbleSentAt = 0;

// Works from scancodes, which name key positions, so the result does not depend on the keyboard
// layout. The range tests rely on SDL numbering those keys in sequence: SDL_SCANCODE_C is two past
// A and gives 'C', and keypad 3 gives 0x63. Zero means the key is not mapped.
int vkFromScancodeTable(int sc) {
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return 'A' + (sc - SDL_SCANCODE_A);
    // SDL places 0 after 9, on the main row and on the keypad, so both zeros are handled in the
    // switch below.
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return '1' + (sc - SDL_SCANCODE_1);
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return 0x70 + (sc - SDL_SCANCODE_F1);
    // F13 to F24 need their own range because SDL does not number them directly after F12.
    if (sc >= SDL_SCANCODE_F13 && sc <= SDL_SCANCODE_F24) return 0x7C + (sc - SDL_SCANCODE_F13);
    if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9) return 0x61 + (sc - SDL_SCANCODE_KP_1);
    switch (sc) {
        case SDL_SCANCODE_0: return '0';
        case SDL_SCANCODE_RETURN: return 0x0D;
        case SDL_SCANCODE_ESCAPE: return 0x1B;
        case SDL_SCANCODE_BACKSPACE: return 0x08;
        case SDL_SCANCODE_TAB: return 0x09;
        case SDL_SCANCODE_SPACE: return 0x20;
        case SDL_SCANCODE_MINUS: return 0xBD;
        case SDL_SCANCODE_EQUALS: return 0xBB;
        case SDL_SCANCODE_LEFTBRACKET: return 0xDB;
        case SDL_SCANCODE_RIGHTBRACKET: return 0xDD;
        case SDL_SCANCODE_BACKSLASH: return 0xDC;
        case SDL_SCANCODE_NONUSHASH: return 0xDC;
        case SDL_SCANCODE_SEMICOLON: return 0xBA;
        case SDL_SCANCODE_APOSTROPHE: return 0xDE;
        case SDL_SCANCODE_GRAVE: return 0xC0;
        case SDL_SCANCODE_COMMA: return 0xBC;
        case SDL_SCANCODE_PERIOD: return 0xBE;
        case SDL_SCANCODE_SLASH: return 0xBF;
        case SDL_SCANCODE_NONUSBACKSLASH: return 0xE2;
        case SDL_SCANCODE_CAPSLOCK: return 0x14;
        case SDL_SCANCODE_PRINTSCREEN: return 0x2C;
        case SDL_SCANCODE_SCROLLLOCK: return 0x91;
        case SDL_SCANCODE_PAUSE: return 0x13;
        case SDL_SCANCODE_INSERT: return 0x2D;
        case SDL_SCANCODE_HOME: return 0x24;
        case SDL_SCANCODE_PAGEUP: return 0x21;
        case SDL_SCANCODE_DELETE: return 0x2E;
        case SDL_SCANCODE_END: return 0x23;
        case SDL_SCANCODE_PAGEDOWN: return 0x22;
        case SDL_SCANCODE_RIGHT: return 0x27;
        case SDL_SCANCODE_LEFT: return 0x25;
        case SDL_SCANCODE_DOWN: return 0x28;
        case SDL_SCANCODE_UP: return 0x26;
        case SDL_SCANCODE_NUMLOCKCLEAR: return 0x90;
        case SDL_SCANCODE_KP_DIVIDE: return 0x6F;
        case SDL_SCANCODE_KP_MULTIPLY: return 0x6A;
        case SDL_SCANCODE_KP_MINUS: return 0x6D;
        case SDL_SCANCODE_KP_PLUS: return 0x6B;
        // Same code as the main Return key, so callers cannot tell the two apart.
        case SDL_SCANCODE_KP_ENTER: return 0x0D;
        case SDL_SCANCODE_KP_0: return 0x60;
        case SDL_SCANCODE_KP_PERIOD: return 0x6E;
        case SDL_SCANCODE_APPLICATION: return 0x5D;
        // Left and right modifiers fold into one generic code, as in the wParam of Windows key
        // messages.
        case SDL_SCANCODE_LCTRL: case SDL_SCANCODE_RCTRL: return 0x11;
        case SDL_SCANCODE_LSHIFT: case SDL_SCANCODE_RSHIFT: return 0x10;
        case SDL_SCANCODE_LALT: case SDL_SCANCODE_RALT: return 0x12;
        case SDL_SCANCODE_LGUI: return 0x5B;
        case SDL_SCANCODE_RGUI: return 0x5C;
        default: return 0;
    }
}

// Does nothing while a pad is held, so it can be called for each device event. Joysticks that SDL
// has no controller mapping for are skipped, and a failed open leaves pad null and moves on to the
// next device.
void openFirstPad() {
    if (pad) return;
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_IsGameController(i) && (pad = SDL_GameControllerOpen(i)) != nullptr) return;
}

// An int16_t has no +32768, so the lowest value is clamped to 32767 instead of wrapping back to
// -32768.
int16_t negateAxis(int16_t v) { return v == -32768 ? int16_t(32767) : int16_t(-v); }

// Key-up is passed on for mapped keys alone. On key-down the key handler runs before the matching
// character is sent, the order in which Windows delivers WM_KEYDOWN and WM_CHAR.
void handleKey(const SDL_KeyboardEvent& k, bool down) {
    int vk = vkFromScancodeTable(k.keysym.scancode);
    if (!down) {
        if (vk) inputKeyUp(vk);
        return;
    }
    if (vk) {
        KeyDown r = inputKeyDown(vk, k.repeat != 0);
        if (r == KeyDown::ToggleFullscreen) toggleFullscreen();
    }
    // Backspace and Escape reach text fields as characters, as they do through WM_CHAR.
    if (vk == 0x08) inputChar(8);
    if (vk == 0x1B) inputChar(27);
}
}  // namespace

int vkFromSdlScancode(int scancode) { return vkFromScancodeTable(scancode); }

// Works on plain arrays and touches no device, so it can be fed made-up input. Both arrays are
// indexed by SDL's enum values and must reach the highest button and axis used here. The packet
// number is left for readPad to fill in.
PadState padFromSdl(const bool* buttons, const int16_t* axes) {
    PadState s;
    s.connected = true;
    struct Map {
        SDL_GameControllerButton b;
        uint16_t mask;
    };
    static const Map map[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, PadUp},       {SDL_CONTROLLER_BUTTON_DPAD_DOWN, PadDown},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, PadLeft},   {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, PadRight},
        {SDL_CONTROLLER_BUTTON_START, PadStart},      {SDL_CONTROLLER_BUTTON_BACK, PadBack},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, PadLThumb}, {SDL_CONTROLLER_BUTTON_RIGHTSTICK, PadRThumb},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, PadLB},  {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, PadRB},
        {SDL_CONTROLLER_BUTTON_A, PadA},              {SDL_CONTROLLER_BUTTON_B, PadB},
        {SDL_CONTROLLER_BUTTON_X, PadX},              {SDL_CONTROLLER_BUTTON_Y, PadY},
    };
    for (const Map& m : map)
        if (buttons[m.b]) s.buttons |= m.mask;
    // SDL triggers run 0..32767, XInput's 0..255; SDL's stick y grows downward, XInput's upward.
    auto trigger = [](int16_t v) { return uint8_t(v <= 0 ? 0 : v * 255 / 32767); };
    // The product is worked out as int, so 32767 * 255 does not overflow. A full pull gives 255,
    // 16384 gives 127, and zero or less gives 0.
    s.leftTrigger = trigger(axes[SDL_CONTROLLER_AXIS_TRIGGERLEFT]);
    s.rightTrigger = trigger(axes[SDL_CONTROLLER_AXIS_TRIGGERRIGHT]);
    s.lx = axes[SDL_CONTROLLER_AXIS_LEFTX];
    s.ly = negateAxis(axes[SDL_CONTROLLER_AXIS_LEFTY]);
    s.rx = axes[SDL_CONTROLLER_AXIS_RIGHTX];
    s.ry = negateAxis(axes[SDL_CONTROLLER_AXIS_RIGHTY]);
    return s;
}

bool windowCreate(std::string& err) {
    // Keeps a fullscreen window on screen when it loses focus; SDL could otherwise minimise it.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) != 0) {
        err = SDL_GetError();
        return false;
    }
    SDL_DisplayMode dm;
    // Used when the desktop mode cannot be read; the window then becomes 1024 x 576.
    int sw = 1280, sh = 720;
    if (SDL_GetDesktopDisplayMode(0, &dm) == 0) {
        sw = dm.w;
        sh = dm.h;
    }
    // A 1920 x 1080 desktop gives a 1536 x 864 window at (192, 108).
    int w = sw * 4 / 5, h = sh * 4 / 5;
    window = SDL_CreateWindow("Quillbrand", (sw - w) / 2, (sh - h) / 2, w, h,
                              SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    if (!window) {
        err = SDL_GetError();
        return false;
    }
    mainWindow = window;
    // Makes SDL deliver the SDL_TEXTINPUT events that windowPump turns into characters.
    SDL_StartTextInput();
    openFirstPad();
    return true;
}

void windowMakeTrailerPopup() {
    if (!window) return;
    SDL_SetWindowBordered(window, SDL_FALSE);
    SDL_SetWindowPosition(window, 0, 0);
    SDL_SetWindowSize(window, 1920, 1080);
}

void windowShow() {
    if (!window) return;
    SDL_ShowWindow(window);
    SDL_RaiseWindow(window);
}

void windowPump() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
            case SDL_QUIT: running = false; break;
            case SDL_KEYDOWN:
                handleKey(e.key, true);
                // Leaves the rest of the queue, including a text event waiting behind this key,
                // for the next call.
                if (inputEndsTextBatch(vkFromScancodeTable(e.key.keysym.scancode))) return;
                break;
            case SDL_KEYUP: handleKey(e.key, false); break;
            case SDL_TEXTINPUT:
                // The text is UTF-8, in which a character outside ASCII consists of bytes from 128
                // up, so the range test drops it whole.
                for (const char* c = e.text.text; *c; ++c) {
                    unsigned char u = static_cast<unsigned char>(*c);
                    if (u >= 32 && u <= 126) inputChar(u);
                }
                break;
            case SDL_MOUSEMOTION: inputMouseMove(float(e.motion.x), float(e.motion.y)); break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                bool down = e.type == SDL_MOUSEBUTTONDOWN;
                if (e.button.button == SDL_BUTTON_LEFT) {
                    inputMouseButton(true, down);
                    // While the button is held the mouse is captured, so a drag that leaves the
                    // window still reports its moves and its release.
                    SDL_CaptureMouse(down ? SDL_TRUE : SDL_FALSE);
                } else if (e.button.button == SDL_BUTTON_RIGHT) {
                    inputMouseButton(false, down);
                }
                break;
            }
            case SDL_MOUSEWHEEL:
                // A flipped wheel reports its sign reversed; negating it gives the same direction
                // on both kinds.
                inputWheel(float(e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y));
                break;
            case SDL_CONTROLLERDEVICEADDED: openFirstPad(); break;
            case SDL_CONTROLLERDEVICEREMOVED:
                // The event may concern another controller, so the held one is closed only if it
                // is itself gone. The pointer must be cleared before openFirstPad, which returns
                // at once when it is set.
                if (pad && !SDL_GameControllerGetAttached(pad)) {
                    SDL_GameControllerClose(pad);
                    pad = nullptr;
                    openFirstPad();
                }
                break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) inputFocusLost();
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) running = false;
                // A minimised window or an empty size does not reach the renderer.
                if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED && !windowMinimised() && e.window.data1 > 0 &&
                    e.window.data2 > 0)
                    gfxResize(e.window.data1, e.window.data2);
                break;
            default: break;
        }
    }
}

bool windowMinimised() { return window && (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED); }

void windowClientSize(int& w, int& h) {
    // Both sizes are 0 when there is no window.
    w = h = 0;
    if (window) SDL_GetWindowSize(window, &w, &h);
}

void* windowNativeHandle() { return window; }

void toggleFullscreen() {
    // The flag still holds the old mode here, so true means going back to a window. It is flipped
    // before writeDisplayFile, which therefore records the new mode.
    if (window) SDL_SetWindowFullscreen(window, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    fullscreen = !fullscreen;
    writeDisplayFile();
}

PadState readPad() {
    PadState s;
    if (!pad || !SDL_GameControllerGetAttached(pad)) return s;
    // SDL rumble runs for a bounded time, XInput's until changed: renew a steady request in time.
    if ((rumbleLeft || rumbleRight) && SDL_GetTicks() - rumbleSentAt > 30000) {
        // A request lasts 60000 ms and is renewed once 30000 have passed, so a steady rumble
        // depends on readPad being called regularly. The unsigned subtraction stays right when the
        // tick counter wraps.
        rumbleSentAt = SDL_GetTicks();
        SDL_GameControllerRumble(pad, rumbleLeft, rumbleRight, 60000);
    }
    bool buttons[SDL_CONTROLLER_BUTTON_MAX] = {};
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b)
        buttons[b] = SDL_GameControllerGetButton(pad, SDL_GameControllerButton(b)) != 0;
    int16_t axes[SDL_CONTROLLER_AXIS_MAX] = {};
    for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; ++a) axes[a] = SDL_GameControllerGetAxis(pad, SDL_GameControllerAxis(a));
    s = padFromSdl(buttons, axes);
    // The state from the previous call. The first call compares against a default PadState, so a
    // pad at rest does not raise the packet number then.
    static PadState last;
    if (std::memcmp(&last.buttons, &s.buttons, sizeof s.buttons) != 0 || last.lx != s.lx || last.ly != s.ly ||
        last.leftTrigger != s.leftTrigger || last.rightTrigger != s.rightTrigger || last.rx != s.rx || last.ry != s.ry)
        ++padPacket;
    last = s;
    s.packet = padPacket;
    return s;
}

// Both speeds at zero are sent with a duration of 0, which stops the motors. Without a pad the
// request is not stored, so a controller plugged in later does not start with it.
void setPadRumble(uint16_t left, uint16_t right) {
    if (!pad) return;
    uint32_t now = SDL_GetTicks();
    rumbleLeft = left;
    rumbleRight = right;
    rumbleSentAt = now;
    SDL_GameControllerRumble(pad, left, right, (left || right) ? 60000 : 0);
}

void windowDestroy() {
    // The pad and window go before their SDL subsystems are shut down, and the pointers are
    // cleared so that the null checks elsewhere hold.
    if (pad) SDL_GameControllerClose(pad);
    pad = nullptr;
    if (window) SDL_DestroyWindow(window);
    window = nullptr;
    mainWindow = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER);
}
