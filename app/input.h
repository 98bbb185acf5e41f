// Keyboard, mouse, text entry and game-pad state, the fifteen actions and their mapping into the
// race's inputs. The window backends (window_win32.cpp, window_sdl.cpp) feed the handlers below
// with Windows virtual-key codes; everything here is portable.
#pragma once

#include <cstdint>
#include <string>

struct Settings;

extern uint8_t keysHeld[256];     // 1 while the key is down
extern uint8_t keysPressed[256];  // 1 in the frame the key went down; cleared every frame
extern float mouseX, mouseY;      // client pixels
extern bool mouseDown;            // left button held
extern bool mouseClicked;         // left button went down this frame
extern bool rightClicked;         // right button went down this frame
extern float mouseWheel;          // notches this frame, positive away from the player
extern std::string* textFocus;    // the text field typed characters go to, or none
extern int64_t textMaxLen;        // longest text the focused field accepts
extern bool textFieldSeen;        // the focused field was drawn this frame
extern bool fullscreen;           // the window is borderless fullscreen

// Pad 0 in XInput terms (the Linux backend maps SDL's game controller onto it).
struct PadState {
    bool connected = false;
    uint32_t packet = 0;
    uint16_t buttons = 0;
    uint8_t leftTrigger = 0, rightTrigger = 0;
    int16_t lx = 0, ly = 0, rx = 0, ry = 0;
};
extern PadState padNow;   // read once per frame by the main loop
extern PadState padPrev;  // as read in the previous frame

enum PadButton : uint16_t {
    PadUp = 0x0001, PadDown = 0x0002, PadLeft = 0x0004, PadRight = 0x0008, PadStart = 0x0010, PadBack = 0x0020,
    PadLThumb = 0x0040, PadRThumb = 0x0080, PadLB = 0x0100, PadRB = 0x0200, PadA = 0x1000, PadB = 0x2000,
    PadX = 0x4000, PadY = 0x8000,
};

// Virtual-key codes the shell itself looks at.
enum : int {
    VkBack = 0x08, VkTab = 0x09, VkReturn = 0x0D, VkShift = 0x10, VkControl = 0x11, VkMenu = 0x12, VkEscape = 0x1B,
    VkSpace = 0x20, VkLeft = 0x25, VkUp = 0x26, VkRight = 0x27, VkDown = 0x28, VkF1 = 0x70, VkF10 = 0x79,
    VkF11 = 0x7A, VkF12 = 0x7B,
};

enum Action {
    ActThrottle, ActBrake, ActSteerLeft, ActSteerRight, ActNitro, ActWheelie, ActSuperman, ActShoveLeft,
    ActShoveRight, ActShove, ActUseItem, ActPoleWhack, ActCamera, ActPause, ActPhoto, ActionCount
};
extern const char* const actionNames[ActionCount];

// Either key bound to the action (0 = unbound) is held / went down this frame. The bindings are the
// live record's unless `s` is given.
bool actionHeld(int action, const Settings* s = nullptr);
bool actionPressed(int action, const Settings* s = nullptr);
// Pad 0 is connected, the button is down now and was up in the previous frame, and nothing consumed the press.
bool padPressed(uint16_t mask);
// Consumes this frame's presses of the buttons: padPressed is false for them until the next frame. (Key presses
// are consumed by clearing their `keysPressed` entries.)
void padConsume(uint16_t mask);

// The race's input block, rebuilt every frame.
struct RaceInputs {
    uint8_t throttle = 0, brake = 0, steerLeft = 0, steerRight = 0, wheelie = 0, superman = 0, nitro = 0,
            shoveLeft = 0, shoveRight = 0, cancan = 0;
    float steerAxis = 0;  // positive toward "Steer left"
};
// Keys and pad into the race inputs; on the settings screen (2) nothing passes.
RaceInputs mapRaceInputs(const Settings& s, const PadState& pad, uint32_t screen);

// What the window backend does with a key-down after the arrays are updated.
enum class KeyDown { Default, Consumed, ToggleFullscreen };
KeyDown inputKeyDown(int vk, bool repeat);
void inputKeyUp(int vk);
// A typed character (Windows WM_CHAR codes: 8 Backspace, 27 Escape, 32-126 printable).
// False when nothing took it (default handling).
bool inputChar(int code);
// A key-down after which the window backend stops draining its queue for this frame: Tab and Enter while a
// text field or the sign-in form takes typing. The screen moves the focus when it draws, so characters typed
// after the key wait for the next frame instead of landing in the field that had the focus.
bool inputEndsTextBatch(int vk);
void inputMouseMove(float x, float y);
void inputMouseButton(bool left, bool down);
void inputWheel(float notches);
// Focus lost: no key or button stays held; a running offline race pauses.
void inputFocusLost();
// End of frame: clears the per-frame events, keeps the pad state, drops an unseen text focus.
void inputEndFrame();
// Clears every input global (tests and start-up).
void inputReset();
