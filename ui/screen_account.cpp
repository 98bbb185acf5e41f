// The account screen: the rider signs in to (or creates) an online account or a local profile, and the
// one-line text field the online screens type into.
#include <algorithm>
#include <cmath>

#include "app/input.h"
#include "app/profiles.h"
#include "app/seams.h"
#include "app/shell.h"
#include "sim/race.h"
#include "online/net.h"
#include "ui/kit.h"
#include "ui/menus.h"
#include "ui/screens.h"

int netState() { return net.state; }
void onlineSignOut() { on::signOut(); }

std::string passwordMask(const std::string& password) { return std::string(std::min<size_t>(password.size(), 21), '*'); }

namespace {

constexpr uint32_t kAmber = 0xFFC653;
constexpr uint32_t kGreyText = 0x9CAABA;

bool caretShown() { return std::fmod(race.realClock, 1.0f) < 0.56f; }

// "Welcome back" while a saved online session is being resumed.
void resumePage(float u) {
  SignInForm& f = signInForm;
  gfx.text(67 * u, 241 * u, 53 * u, hexColour(kPaper), "Welcome back", 0, -0.06f);
  gfx.text(67 * u, 340 * u, 28 * u, hexColour(kPaper, 0.85f), f.message, 0, 0);
  if (button(67 * u, 420 * u, 461 * u, 59 * u, "USE ANOTHER ACCOUNT")) {
    on::useAnotherAccount();  // closes the connection and forgets the remembered session
  }
  if (button(67 * u, 991 * u, 160 * u, 46 * u, "EXIT") || keysPressed[VkEscape]) running = false;
}

void submit(bool online) {
  if (online) {
    // One request at a time: a second press while the first waits for the connection sends nothing.
    if (pendingMessage.empty()) onlineSignIn();
    return;
  }
  submitProfileForm();
  if (!signInForm.active) activateSignedInProfile();
}

void formPage(float u, bool online) {
  SignInForm& f = signInForm;
  const int n = f.createMode ? 3 : 2;
  // A focus left over from the other mode (or set from outside) would type into a field nobody sees.
  if (f.focus < 0 || f.focus >= n) f.focus = 0;

  // Tab walks the fields; with Shift it walks back among three.
  if (keysPressed[VkTab]) {
    int back = (keysHeld[VkShift] && f.createMode) ? 1 : 0;
    f.focus = (f.focus + 1 + back) % n;
  }
  for (int i = 0; i < n; ++i) {
    float fy = float(353 + 119 * i) * u;
    if (mouseClicked && mouseIn(67 * u, fy, 461 * u, 64 * u)) f.focus = i;
  }

  gfx.text(67 * u, 241 * u, 53 * u, hexColour(kPaper), f.createMode ? "Create account" : "Welcome back", 0, -0.06f);
  static const char* const labels[3] = {"USERNAME", "PASSWORD", "CONFIRM PASSWORD"};
  const std::string* texts[3] = {&f.name, &f.password, &f.confirm};
  for (int i = 0; i < n; ++i) {
    float fy = float(353 + 119 * i) * u;
    bool focused = f.focus == i;
    gfx.text(67 * u, fy - 33 * u, 21 * u, hexColour(focused ? kLime : kGreyText), labels[i], 0, 0);
    gfx.rect(67 * u, fy, 461 * u, 64 * u, hexColour(focused ? 0x203035 : 0x18222E));
    gfx.rect(67 * u, fy + 62 * u, 461 * u, 2 * u, hexColour(focused ? kLime : 0x425363));
    std::string shown = i == 0 ? *texts[i] : passwordMask(*texts[i]);
    if (focused && caretShown()) shown += "|";
    gfx.text(84 * u, fy + 13 * u, 30 * u, hexColour(kPaper), shown, 0, 0);
  }

  const float by = float(370 + 119 * n) * u;
  if (!f.message.empty()) gfx.text(67 * u, by - 34 * u, 22 * u, hexColour(kAmber), f.message, 0, 0);
  bool primary = button(67 * u, by, 461 * u, 69 * u, f.createMode ? "CREATE ACCOUNT  >" : "SIGN IN  >", true);
  bool toggle = button(67 * u, by + 82 * u, 461 * u, 59 * u,
                       f.createMode ? "ALREADY REGISTERED?   SIGN IN" : "NEW RIDER?   CREATE ACCOUNT");
  gfx.text(67 * u, 946 * u, 21 * u, hexColour(kGreyText),
           online ? "Your progress is saved online and follows you to any PC."
                  : "Saved on this PC only. Use a unique game password.",
           0, 0);
  bool exitNow = button(67 * u, 991 * u, 160 * u, 46 * u, "EXIT") || keysPressed[VkEscape];
  bool switchForm = onlineEnabled && button(243 * u, 991 * u, 285 * u, 46 * u, online ? "PLAY OFFLINE" : "SIGN IN ONLINE");

  // Enter moves on from every field but the last; on the last it submits, as the primary button does.
  if (keysPressed[VkReturn] && f.focus < n - 1)
    f.focus += 1;
  else if (primary || keysPressed[VkReturn])
    submit(online);
  if (toggle) {
    f.createMode = !f.createMode;
    f.focus = 0;
    wipePasswords(f);
    f.message.clear();
  }
  if (exitNow) running = false;
  if (switchForm) {
    playOffline = online;
    wipePasswords(f);
    f.message.clear();
    f.focus = 0;
  }
}

}  // namespace

void screenAccount() {
  const float u = uiUnit();
  const bool online = onlineEnabled && !playOffline;
  menuBackground(u);
  gfx.text(67 * u, 203 * u, 23 * u, hexColour(kLime),
           online ? "RIDER ACCOUNT     /     ONLINE" : "RIDER PROFILE     /     LOCAL", 0, -0.08f);
  if (online && resuming)
    resumePage(u);
  else
    formPage(u, online);
}

bool textField(float x, float y, float w, float h, std::string& text, const char* placeholder) {
  const float u = uiUnit();
  bool focused = textFocus == &text;
  if (focused) textFieldSeen = true;
  if (mouseClicked && mouseIn(x, y, w, h)) {
    textFocus = &text;
    textMaxLen = 16;
    textFieldSeen = true;
    focused = true;
  }
  gfx.rect(x, y, w, h, hexColour(focused ? 0x203035 : 0x18222E));
  gfx.rect(x, y + h - 2 * u, w, 2 * u, hexColour(focused ? kLime : 0x425363));
  float s = std::min(28 * u, h / 2);
  float tx = x + 16 * u, ty = y + (h - s) / 2 - 2 * u;
  if (text.empty() && !focused) {
    gfx.text(tx, ty, s, hexColour(kGreyText, 0.8f), placeholder ? placeholder : "", 0, 0);
  } else {
    std::string shown = text;
    if (focused && caretShown()) shown += "|";
    gfx.text(tx, ty, s, hexColour(kPaper), shown, 0, 0);
  }
  return focused && keysPressed[VkReturn];
}
