// A hidden SDL window for the OpenGL device tests. Kept apart from the renderer's headers: SDL's headers pull in
// <math.h>, whose global std::lerp clashes with the game's own lerp.
#include <SDL2/SDL.h>

#include <string>

void* probeWindowCreate(int w, int h, std::string& err) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    err = SDL_GetError();
    return nullptr;
  }
  SDL_Window* win = SDL_CreateWindow("probe", 0, 0, w, h, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!win) err = SDL_GetError();
  return win;
}

void probeWindowResize(void* win, int w, int h) { SDL_SetWindowSize(static_cast<SDL_Window*>(win), w, h); }

void probeWindowShow(void* win, bool shown) {
  if (shown)
    SDL_ShowWindow(static_cast<SDL_Window*>(win));
  else
    SDL_HideWindow(static_cast<SDL_Window*>(win));
}

void probeWindowDestroy(void* win) {
  if (win) SDL_DestroyWindow(static_cast<SDL_Window*>(win));
  SDL_Quit();
}
