#!/usr/bin/env python3
"""Frame time and start-up time of one or two builds of the game, side by side.

Each build renders the same stretch of an autopilot race under its own virtual display: frameclock.c (preloaded)
makes every frame step exactly 1/30 s, so both builds draw the same frames. Runs of the builds alternate, so load
from other work on the machine falls on both alike. Printed per build: median and 90th-percentile frame time over
the measured frames, the CPU time per frame of the main thread (where the software rasteriser also shades
vertices) and of all threads (less sensitive to a busy machine than wall time), the game's own GPU and CPU pass
times (its timing lines at frame 60), launch to "game ok" in startup.log; with two builds, the ratio second / first of each.

  python3 bench/frame_bench.py BUILD_DIR [OTHER_BUILD_DIR] [--preset low] [--rounds 2] [--frames 40] [--skip 10]

A build directory holds the Quillbrand executable and its assets folder (build/linux).
"""
import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))

# The quality presets' values, handed to an autopilot run through its environment overrides.
PRESETS = {
    "low": {"QB_MSAA": "1", "QB_RS": "0.75", "QB_SHRES": "1024", "QB_CLOUD": "20", "QB_DET": "0"},
    "medium": {"QB_MSAA": "2", "QB_RS": "1", "QB_SHRES": "2048", "QB_CLOUD": "32"},
    "high": {"QB_MSAA": "4", "QB_RS": "1", "QB_SHRES": "2048", "QB_CLOUD": "48"},
}


def start_display(width, height):
    # The game's window is 4/5 of the screen in each direction.
    r, w = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0",
                             f"{width * 5 // 4}x{height * 5 // 4}x24", "-nolisten", "tcp"],
                            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    num = os.read(r, 16).decode().strip()
    os.close(r)
    if not num:
        sys.exit("no virtual display")
    return proc, ":" + num


class Build:
    def __init__(self, name, build_dir, root):
        self.name = name
        exe = os.path.join(build_dir, "Quillbrand")
        if not os.path.isfile(exe):
            sys.exit(f"no Quillbrand in {build_dir}")
        self.dir = os.path.join(root, name)
        os.makedirs(os.path.join(self.dir, "home"))
        # The log lands beside the executable, so each build runs from a copy of its own.
        shutil.copy2(exe, os.path.join(self.dir, "Quillbrand"))
        os.symlink(os.path.abspath(os.path.join(build_dir, "assets")), os.path.join(self.dir, "assets"))
        self.log = os.path.join(self.dir, "startup.log")
        self.frames, self.main_cpu, self.all_cpu, self.startups, self.gpu_lines = [], [], [], [], []
        self.cpu_lines = []

    def env(self, display, extra):
        e = dict(os.environ)
        e.update({"DISPLAY": display, "LIBGL_ALWAYS_SOFTWARE": "1", "SDL_AUDIODRIVER": "dummy",
                  "HOME": os.path.join(self.dir, "home"), "XDG_DATA_HOME": os.path.join(self.dir, "home", "data")})
        e.update(extra)
        return e

    def run_frames(self, display, preset, shim, frames, skip):
        out = os.path.join(self.dir, "frames.txt")
        for f in (self.log, out):
            if os.path.exists(f):
                os.remove(f)
        extra = dict(PRESETS[preset])
        extra.update({"QB_RT": "0", "QB_SOFT": "0", "LD_PRELOAD": shim, "QB_FRAMECLOCK_OUT": out,
                      "QB_FRAMECLOCK_LOG": self.log, "QB_FRAMECLOCK_FRAMES": str(frames)})
        rc = subprocess.run([os.path.join(self.dir, "Quillbrand"), "--autopilot"], env=self.env(display, extra),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=3600).returncode
        rows = [[int(x) for x in line.split()[1:4]] for line in open(out)] if os.path.exists(out) else []
        if len(rows) < frames:
            tail = open(self.log).read().splitlines()[-12:] if os.path.exists(self.log) else []
            sys.exit(f"{self.name}: the run ended with code {rc} after {len(rows)} frames\n" + "\n".join(tail))
        for k, into in enumerate((self.frames, self.main_cpu, self.all_cpu)):
            into += [(b[k] - a[k]) / 1e6 for a, b in zip(rows[skip:], rows[skip + 1:])]
        lines = open(self.log).read().splitlines()
        gpu = [line for line in lines if line.startswith("gpu ")]
        if gpu:
            self.gpu_lines.append(gpu[-1])
        cpu = [line for line in lines if line.startswith("cpu ")]
        if cpu:
            self.cpu_lines.append(cpu[-1])

    def run_startup(self, display):
        if os.path.exists(self.log):
            os.remove(self.log)
        t0 = time.monotonic()
        proc = subprocess.Popen([os.path.join(self.dir, "Quillbrand"), "--autopilot"], env=self.env(display, {}),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        took = None
        while proc.poll() is None and time.monotonic() - t0 < 600:
            try:
                with open(self.log) as f:
                    if "game ok\n" in f.read():
                        took = time.monotonic() - t0
                        break
            except OSError:
                pass
            time.sleep(0.005)
        proc.send_signal(signal.SIGKILL)
        proc.wait()
        if took is None:
            sys.exit(f"{self.name}: never logged game ok")
        self.startups.append(took * 1000)


def percentile(values, q):
    v = sorted(values)
    return v[min(len(v) - 1, int(round(q * (len(v) - 1))))]


def pass_times(lines):
    # "gpu shadow 12.3 pre 0.0 ... = 45.6 ms (...)": the mean of each pass over the runs.
    sums = {}
    for line in lines:
        words = line.split("=")[0].split()[1:]
        for name, value in zip(words[0::2], words[1::2]):
            sums.setdefault(name, []).append(float(value))
    return {k: statistics.mean(v) for k, v in sums.items()}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("builds", nargs="+", help="one or two build directories (first = reference)")
    ap.add_argument("--preset", default="low", choices=sorted(PRESETS))
    ap.add_argument("--size", default="1280x720", help="window size")
    ap.add_argument("--rounds", type=int, default=2, help="frame runs per build (0: start-up only)")
    ap.add_argument("--frames", type=int, default=70,
                    help="frames rendered per run (the game logs its pass times every 60 frames)")
    ap.add_argument("--skip", type=int, default=10, help="first frames left out (warm-up)")
    ap.add_argument("--startups", type=int, default=5, help="start-up runs per build (0: none)")
    a = ap.parse_args()
    if len(a.builds) > 2 or a.skip + 2 > a.frames:
        ap.error("one or two builds; more frames than skipped ones")
    width, height = (int(x) for x in a.size.split("x"))
    root = tempfile.mkdtemp(prefix="qb_bench.")
    xvfb = None
    try:
        shim = os.path.join(root, "frameclock.so")
        subprocess.run(["cc", "-O2", "-shared", "-fPIC", "-o", shim, os.path.join(HERE, "frameclock.c"), "-ldl"],
                       check=True)
        builds = [Build(f"build{i}", d, root) for i, d in enumerate(a.builds)]
        xvfb, display = start_display(width, height)
        for r in range(a.rounds):
            for b in (builds if r % 2 == 0 else builds[::-1]):
                b.run_frames(display, a.preset, shim, a.frames, a.skip)
                print(f"  round {r + 1} {b.name}: median {statistics.median(b.frames):.1f} ms so far", flush=True)
        for r in range(a.startups):
            for b in (builds if r % 2 == 0 else builds[::-1]):
                b.run_startup(display)
        print(f"preset {a.preset}, {width}x{height}, frames {a.skip + 1}-{a.frames} of the autopilot race, "
              f"{a.rounds} runs each, {a.startups} start-ups each")
        for b, d in zip(builds, a.builds):
            print(f"{b.name} ({d}):")
            if not b.frames:
                if b.startups:
                    print(f"  launch to game ok: median {statistics.median(b.startups):.0f} ms "
                          f"(min {min(b.startups):.0f})")
                continue
            print(f"  frame median {statistics.median(b.frames):.1f} ms, p90 {percentile(b.frames, 0.9):.1f} ms; "
                  f"CPU per frame (median): main thread {statistics.median(b.main_cpu):.1f} ms, "
                  f"all threads {statistics.median(b.all_cpu):.1f} ms")
            passes = pass_times(b.gpu_lines)
            print("  gpu passes ms: " + " ".join(f"{k} {v:.1f}" for k, v in passes.items()))
            # The main thread's time from each pass's start to the next (waits for the rasteriser included).
            passes = pass_times(b.cpu_lines)
            print("  cpu passes ms: " + " ".join(f"{k} {v:.1f}" for k, v in passes.items()))
            if b.startups:
                print(f"  launch to game ok: median {statistics.median(b.startups):.0f} ms "
                      f"(min {min(b.startups):.0f})")
        if len(builds) == 2 and not builds[0].frames and builds[0].startups:
            x, y = builds
            print(f"ratio {y.name}/{x.name}: start-up {statistics.median(y.startups) / statistics.median(x.startups):.3f}")
        elif len(builds) == 2:
            x, y = builds
            print(f"ratio {y.name}/{x.name}: frame median {statistics.median(y.frames) / statistics.median(x.frames):.3f}"
                  f", p90 {percentile(y.frames, 0.9) / percentile(x.frames, 0.9):.3f}"
                  f", main-thread CPU {statistics.median(y.main_cpu) / statistics.median(x.main_cpu):.3f}"
                  f", all-thread CPU {statistics.median(y.all_cpu) / statistics.median(x.all_cpu):.3f}", end="")
            if x.startups:
                print(f", start-up {statistics.median(y.startups) / statistics.median(x.startups):.3f}", end="")
            print()
            px, py = pass_times(x.gpu_lines), pass_times(y.gpu_lines)
            print("  gpu pass ratios: " + " ".join(f"{k} {py[k] / px[k]:.2f}" for k in px if k in py and px[k] > 0.5))
            px, py = pass_times(x.cpu_lines), pass_times(y.cpu_lines)
            print("  cpu pass ratios: " + " ".join(f"{k} {py[k] / px[k]:.2f}" for k in px if k in py and px[k] > 0.5))
    finally:
        if xvfb:
            xvfb.kill()
            xvfb.wait()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
