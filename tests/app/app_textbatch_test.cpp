// Typing through the SDL event pump: characters typed after Tab wait for the frame in which the form has moved
// its focus, so fast typing at a low frame rate never lands in the field that had the focus.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>

#include "app/input.h"
#include "app/profiles.h"
#include "app/window.h"

namespace {

void pushKey(SDL_Scancode sc) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.scancode = sc;
  SDL_PushEvent(&e);
  e.type = SDL_KEYUP;
  SDL_PushEvent(&e);
}

void pushText(const char* t) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  std::strncpy(e.text.text, t, sizeof e.text.text - 1);
  SDL_PushEvent(&e);
}

TEST(TextBatch, CharactersAfterTabWaitForTheNextFrame) {
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
  ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
  signInForm = SignInForm{};
  signInForm.active = true;
  signInForm.focus = 0;

  pushText("ab");
  pushKey(SDL_SCANCODE_TAB);
  pushText("cd");
  windowPump();
  EXPECT_EQ(signInForm.name, "ab");
  EXPECT_TRUE(keysPressed[VkTab]);
  signInForm.focus = 1;  // what the form does with the Tab when it draws
  windowPump();
  EXPECT_EQ(signInForm.name, "ab");
  EXPECT_EQ(signInForm.password, "cd");

  // Without a field taking typing the queue drains in one go.
  signInForm.active = false;
  textFocus = nullptr;
  pushKey(SDL_SCANCODE_TAB);
  pushKey(SDL_SCANCODE_A);
  windowPump();
  EXPECT_TRUE(keysHeld['A'] == 0 && keysPressed['A']);
  SDL_Quit();
}

}  // namespace
