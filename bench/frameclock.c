// Preloaded into the game by frame_bench.py. The main loop's reads of the C++ steady clock stand still between
// presents and move by exactly 1/30 s at each one, so an autopilot race steps the same way on every build and
// every run; every other read (the renderer's pass timings, the log) sees the real clock, so the game's own
// timing lines still measure. Presents after "game ok" reached the log are counted as frames 1, 2, ...; each
// one's real time is written to $QB_FRAMECLOCK_OUT ("frame wall-ns main-thread-cpu-ns process-cpu-ns"): on a busy
// machine the CPU times show the work itself, the wall time also the wait for a core. The process ends after
// $QB_FRAMECLOCK_FRAMES frames.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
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

// Where the main loop's code lies in memory: its symbol in the executable's symbol table plus the load bias.
// Without a symbol table (a stripped build) every main-thread read is frozen, as the loop needs.
static uintptr_t loopFrom, loopTo;
static int loopLooked;

static int biasOfProgram(struct dl_phdr_info* info, size_t size, void* data) {
  (void)size;
  *(uintptr_t*)data = info->dlpi_addr;
  return 1;  // the first object is the program itself
}

static void findLoop(void) {
  loopLooked = 1;
  int fd = open("/proc/self/exe", O_RDONLY);
  if (fd < 0) return;
  struct stat st;
  const unsigned char* m = MAP_FAILED;
  if (fstat(fd, &st) == 0 && st.st_size > (off_t)sizeof(Elf64_Ehdr))
    m = mmap(NULL, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (m == MAP_FAILED) return;
  const size_t n = (size_t)st.st_size;
  const Elf64_Ehdr* eh = (const Elf64_Ehdr*)m;
  if (memcmp(eh->e_ident, ELFMAG, SELFMAG) == 0 && eh->e_ident[EI_CLASS] == ELFCLASS64 &&
      eh->e_shoff + (size_t)eh->e_shnum * sizeof(Elf64_Shdr) <= n) {
    const Elf64_Shdr* sh = (const Elf64_Shdr*)(m + eh->e_shoff);
    for (int i = 0; i < eh->e_shnum; ++i) {
      if (sh[i].sh_type != SHT_SYMTAB || sh[i].sh_link >= eh->e_shnum) continue;
      const Elf64_Shdr* str = &sh[sh[i].sh_link];
      if (sh[i].sh_offset + sh[i].sh_size > n || str->sh_offset + str->sh_size > n) continue;
      const Elf64_Sym* sym = (const Elf64_Sym*)(m + sh[i].sh_offset);
      const char* names = (const char*)(m + str->sh_offset);
      for (size_t k = 0; k < sh[i].sh_size / sizeof(Elf64_Sym); ++k) {
        if (ELF64_ST_TYPE(sym[k].st_info) != STT_FUNC || sym[k].st_name >= str->sh_size) continue;
        const char* name = names + sym[k].st_name;
        // The loop itself, not its cold part or its lambdas: the largest of the names it begins.
        if (strncmp(name, "_Z11runMainLoop", 15) != 0 || sym[k].st_size <= loopTo - loopFrom) continue;
        uintptr_t bias = 0;
        dl_iterate_phdr(biasOfProgram, &bias);
        loopFrom = bias + sym[k].st_value;
        loopTo = loopFrom + sym[k].st_size;
      }
    }
  }
  munmap((void*)m, n);
  if (loopTo == loopFrom) fprintf(stderr, "frameclock: no runMainLoop symbol; the whole main thread's clock is frozen\n");
}

// std::chrono::_V2::steady_clock::now(): a time_point is one int64 returned in a register.
int64_t _ZNSt6chrono3_V212steady_clock3nowEv(void) {
  if (frozen < 0 || !onMainThread()) return realNs();
  if (!loopLooked) findLoop();
  if (loopTo > loopFrom) {
    // A return address just past a call at the loop's last byte still belongs to it.
    uintptr_t from = (uintptr_t)__builtin_return_address(0);
    if (from <= loopFrom || from > loopTo) return realNs();
  }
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
