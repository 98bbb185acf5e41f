// Preloaded into the game by frame_bench.py. On the main thread the C++ steady clock stands still between
// presents and moves by exactly 1/30 s at each one, so an autopilot race steps the same way on every build and
// every run. Presents after "game ok" reached the log are counted as frames 1, 2, ...; each one's real time is
// written to $QB_FRAMECLOCK_OUT ("frame wall-ns main-thread-cpu-ns process-cpu-ns"): on a busy machine the CPU
// times show the work itself, the wall time also the wait for a core. The the process ends after $QB_FRAMECLOCK_FRAMES frames.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static int64_t frozen = -1;
static int frame = -1;
static FILE* out;

static int64_t clockNs(clockid_t id) {
  struct timespec ts;
  clock_gettime(id, &ts);
  return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

static int64_t realNs(void) { return clockNs(CLOCK_MONOTONIC); }

static int onMainThread(void) { return syscall(SYS_gettid) == getpid(); }

// std::chrono::_V2::steady_clock::now(): a time_point is one int64 returned in a register.
int64_t _ZNSt6chrono3_V212steady_clock3nowEv(void) {
  if (frozen < 0 || !onMainThread()) return realNs();
  return frozen;
}

static int logSaysLoaded(void) {
  const char* path = getenv("QB_FRAMECLOCK_LOG");
  FILE* f = path ? fopen(path, "r") : NULL;
  if (!f) return 0;
  char line[512];
  int found = 0;
  while (!found && fgets(line, sizeof line, f)) found = strcmp(line, "game ok\n") == 0;
  fclose(f);
  return found;
}

void SDL_GL_SwapWindow(void* window) {
  static void (*real)(void*);
  if (!real) real = (void (*)(void*))dlsym(RTLD_NEXT, "SDL_GL_SwapWindow");
  real(window);
  int64_t now = realNs();
  frozen = frozen < 0 ? now : frozen + 33333333;
  if (frame < 0 && logSaysLoaded()) frame = 0;
  if (frame < 0) return;
  frame += 1;
  if (!out) {
    const char* path = getenv("QB_FRAMECLOCK_OUT");
    if (path) out = fopen(path, "w");
  }
  if (out) {
    fprintf(out, "%d %lld %lld %lld\n", frame, (long long)now, (long long)clockNs(CLOCK_THREAD_CPUTIME_ID),
            (long long)clockNs(CLOCK_PROCESS_CPUTIME_ID));
    fflush(out);
  }
  const char* limit = getenv("QB_FRAMECLOCK_FRAMES");
  if (limit && frame >= atoi(limit)) _exit(0);
}
