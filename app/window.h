// The game window and the platform's input sources, one backend per platform:
// window_win32.cpp (Win32 class, window procedure, XInput 1.4 by ordinal) and window_sdl.cpp
// (SDL2 window, keyboard mapped to Windows virtual-key codes, game controller mapped to XInput).
// Both feed the portable handlers of input.h.
#pragma once

#include <cstdint>
#include <string>

#include "app/input.h"

// Registers the window class and creates the window "Quillbrand" at 4/5 of the primary screen,
// centred, not shown. Sets mainWindow. False with the reason in `err` when no window can be made.
bool windowCreate(std::string& err);
// A borderless popup at (0, 0) with a 1920 x 1080 client area (trailer renders).
void windowMakeTrailerPopup();
// Shows the window and brings it to the front.
void windowShow();
// Removes and dispatches every pending message; a quit clears `running`.
void windowPump();
bool windowMinimised();
void windowClientSize(int& w, int& h);
// The native handle the renderer draws into (HWND or SDL_Window*).
void* windowNativeHandle();
// Switches between windowed and borderless fullscreen and writes display.txt when its path is set.
void toggleFullscreen();
// Pad 0 (XInput user 0); all zero when disconnected.
PadState readPad();
// Motor speeds for pad 0 (left = low frequency).
void setPadRumble(uint16_t left, uint16_t right);
void windowDestroy();

#ifndef _WIN32
// SDL scancode to Windows virtual-key code; 0 for keys the game does not know.
int vkFromSdlScancode(int scancode);
// An SDL game controller's buttons (by SDL button index) and axes (by SDL axis index) as XInput's pad.
PadState padFromSdl(const bool* buttons, const int16_t* axes);
#endif
