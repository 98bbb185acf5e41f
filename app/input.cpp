// Input state and its handlers, shared by both window backends.
#include "app/input.h"

#include <cmath>
#include <cstring>

#include "app/profiles.h"
#include "app/seams.h"
#include "app/settings.h"

uint8_t keysHeld[256];
uint8_t keysPressed[256];
float mouseX, mouseY;
bool mouseDown, mouseClicked, rightClicked;
float mouseWheel;
std::string* textFocus;
int64_t textMaxLen;
bool textFieldSeen;
bool fullscreen;
PadState padNow, padPrev;
static uint16_t padConsumed;  // buttons whose press this frame was already handled

const char* const actionNames[ActionCount] = {
    "Throttle", "Brake", "Steer left", "Steer right", "Nitro", "Wheelie / can-can", "Superman",
    "Shove left / seat grab", "Shove right / no-hander", "Shove", "Use item", "Pole whack", "Change camera",
    "Pause", "Photo mode",
};

static bool boundIn(const uint8_t* keys, int action, const Settings* s) {
    if (action < 0 || action >= ActionCount) return false;
    const Settings& st = s ? *s : liveSettings();
    // An action has two key slots. Slot value 0 is skipped, so an event with code 0 triggers no
    // unbound action.
    for (int i = 0; i < 2; ++i) {
        uint8_t k = st.key[action][i];
        if (k != 0 && keys[k]) return true;
    }
    return false;
}

bool actionHeld(int action, const Settings* s) { return boundIn(keysHeld, action, s); }
bool actionPressed(int action, const Settings* s) { return boundIn(keysPressed, action, s); }

bool padPressed(uint16_t mask) {
    // With several buttons in the mask, a new press of one counts only if none of them was down in
    // the previous frame. For PadB | PadStart, pressing Start while B stays held gives false.
    return padNow.connected && (padNow.buttons & mask & ~padConsumed) && !(padPrev.buttons & mask);
}

void padConsume(uint16_t mask) { padConsumed |= mask; }

RaceInputs mapRaceInputs(const Settings& s, const PadState& pad, uint32_t screen) {
    RaceInputs r;
    bool c = pad.connected;
    auto btn = [&](uint16_t m) { return c && (pad.buttons & m); };
    // Triggers run from 0 to 255 and act as on/off switches here: 60 is still off, 61 is on.
    r.throttle = actionHeld(ActThrottle, &s) || (c && pad.rightTrigger > 60);
    r.brake = actionHeld(ActBrake, &s) || (c && pad.leftTrigger > 60);
    r.steerLeft = actionHeld(ActSteerLeft, &s);
    r.steerRight = actionHeld(ActSteerRight, &s);
    r.nitro = actionHeld(ActNitro, &s) || btn(PadA);
    r.wheelie = actionHeld(ActWheelie, &s) || btn(PadX);
    r.superman = actionHeld(ActSuperman, &s) || btn(PadY);
    r.shoveLeft = actionHeld(ActShoveLeft, &s) || btn(PadLB);
    r.shoveRight = actionHeld(ActShoveRight, &s) || btn(PadRB);
    // One control drives both moves, so cancan copies the finished wheelie value, pad button
    // included.
    r.cancan = r.wheelie;
    if (c) {
        float x = pad.lx / 32767.0f;
        // Dead zone: 5898 / 32767 is just under 0.18 and is ignored, 5899 passes. The value is not
        // rescaled, so steering starts at about 0.18 rather than 0. The sign flips because stick
        // left is negative while steerAxis is positive to the left.
        if (std::fabs(x) > 0.18f) r.steerAxis = -x;
    }
    if (screen == 2) r = RaceInputs{};  // keys are being rebound: nothing, the stick included, reaches the race
    return r;
}

KeyDown inputKeyDown(int vk, bool repeat) {
    if (vk >= 0 && vk < 256) {
        // Only a change from up to down counts as a press. After a focus loss has cleared
        // keysHeld, the repeats of a key still down mark it held again without a new press.
        if (!keysHeld[vk] && !repeat) keysPressed[vk] = 1;
        keysHeld[vk] = 1;
    }
    // Tested after the arrays are updated, so the Enter of Alt+Enter is also recorded as a press.
    // A repeat is consumed without toggling, or holding the keys would flip the window back and
    // forth.
    if ((vk == VkReturn && keysHeld[VkMenu]) || vk == VkF11) return repeat ? KeyDown::Consumed : KeyDown::ToggleFullscreen;
    if (vk == VkMenu || vk == VkF10) return KeyDown::Consumed;  // no system menu
    return KeyDown::Default;
}

void inputKeyUp(int vk) {
    if (vk >= 0 && vk < 256) keysHeld[vk] = 0;
}

static void popBack(std::string& s) {
    if (!s.empty()) {
        // The byte is zeroed before it is dropped, since the text may be a password.
        s.back() = 0;
        s.pop_back();
    }
}

bool inputChar(int code) {
    bool printable = code >= 32 && code <= 126;
    // An open sign-in form takes every character, even those it ignores, so none reaches textFocus
    // or the default handling.
    if (signInForm.active) {
        SignInForm& f = signInForm;
        // A focus other than 0, 1 or 2 is on no text field: the character is swallowed without
        // effect.
        std::string* field = f.focus == 0 ? &f.name : f.focus == 1 ? &f.password : f.focus == 2 ? &f.confirm : nullptr;
        if (!field) return true;
        size_t limit = f.focus == 0 ? kNameMax : kPasswordMax;
        if (printable && field->size() < limit)
            field->push_back(char(code));
        else if (code == 8)
            popBack(*field);
        return true;
    }
    if (textFocus) {
        if (code == 27) {
            textFocus = nullptr;
            keysPressed[VkEscape] = 0;  // the field took this Escape: no screen acts on it too
        }
        else if (code == 8)
            popBack(*textFocus);
        else if (printable && int64_t(textFocus->size()) < textMaxLen)
            textFocus->push_back(char(code));
        return true;
    }
    return false;
}

bool inputEndsTextBatch(int vk) { return (vk == VkTab || vk == VkReturn) && (signInForm.active || textFocus); }

void inputMouseMove(float x, float y) {
    mouseX = x;
    mouseY = y;
}

void inputMouseButton(bool left, bool down) {
    if (left) {
        mouseDown = down;
        // The click stays set until inputEndFrame, so a press and release within one frame still
        // counts.
        if (down) mouseClicked = true;
    } else if (down) {
        rightClicked = true;
    }
}

// Several wheel messages can arrive in one frame, so they add up.
void inputWheel(float notches) { mouseWheel += notches; }

void inputFocusLost() {
    // The key-up of a key released in another window does not arrive here, so it would otherwise
    // stay held.
    std::memset(keysHeld, 0, sizeof keysHeld);
    mouseDown = false;
    pauseRaceOnFocusLoss();
}

void inputEndFrame() {
    std::memset(keysPressed, 0, sizeof keysPressed);
    mouseClicked = false;
    rightClicked = false;
    mouseWheel = 0;
    // This must come before the next pad read: padPressed compares the two states to find new
    // presses.
    padPrev = padNow;
    padConsumed = 0;
    // A focused field has to set textFieldSeen in each frame it is drawn. The flag is tested
    // before it is cleared for the next frame, so one frame without the field ends the typing.
    if (!textFieldSeen) textFocus = nullptr;
    textFieldSeen = false;
}

void inputReset() {
    std::memset(keysHeld, 0, sizeof keysHeld);
    std::memset(keysPressed, 0, sizeof keysPressed);
    mouseX = mouseY = 0;
    mouseDown = mouseClicked = rightClicked = false;
    mouseWheel = 0;
    textFocus = nullptr;
    textMaxLen = 0;
    textFieldSeen = false;
    padNow = padPrev = PadState{};
    padConsumed = 0;
}
