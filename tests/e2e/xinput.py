#!/usr/bin/env python3
"""Presses keys, clicks and reads pixels on the virtual display through the XTest extension.

  xinput.py type TEXT          lower-case letters and digits
  xinput.py key NAME...        X key names: Tab, Return, Escape ...
  xinput.py click X Y          left click at a screen position
  xinput.py count X Y W H RRGGBB TOL   how many pixels of the box are within TOL of the colour
  xinput.py shot FILE.bmp W H  the top-left W x H of the screen as a 24-bit BMP (kept when a run fails)
"""
import struct
import ctypes
import sys
import time

x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XGetImage.restype = ctypes.c_void_p
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                          ctypes.c_ulong, ctypes.c_int]
x11.XGetPixel.restype = ctypes.c_ulong
x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]

d = x11.XOpenDisplay(None)
if not d:
    sys.exit("no display")


def press(name):
    code = x11.XKeysymToKeycode(d, x11.XStringToKeysym(name.encode()))
    if not code:
        sys.exit("no key " + name)
    # Held for a few frames, so a game polling its keyboard once a frame sees it.
    xtst.XTestFakeKeyEvent(d, code, 1, 0)
    x11.XSync(d, 0)
    time.sleep(0.12)
    xtst.XTestFakeKeyEvent(d, code, 0, 0)
    x11.XSync(d, 0)
    time.sleep(0.12)


cmd, args = sys.argv[1], sys.argv[2:]
if cmd == "type":
    for ch in args[0]:
        press(ch)
elif cmd == "key":
    for k in args:
        press(k)
elif cmd == "click":
    xtst.XTestFakeMotionEvent(d, -1, int(args[0]), int(args[1]), 0)
    x11.XSync(d, 0)
    time.sleep(0.3)
    xtst.XTestFakeButtonEvent(d, 1, 1, 0)
    x11.XSync(d, 0)
    time.sleep(0.15)
    xtst.XTestFakeButtonEvent(d, 1, 0, 0)
    x11.XSync(d, 0)
elif cmd == "shot":
    w, h = int(args[1]), int(args[2])
    img = x11.XGetImage(d, x11.XDefaultRootWindow(d), 0, 0, w, h, 0xFFFFFFFF, 2)
    pad = (4 - w * 3 % 4) % 4
    rows = []
    for j in range(h - 1, -1, -1):
        row = bytearray()
        for i in range(w):
            p = x11.XGetPixel(img, i, j)
            row += bytes((p & 255, (p >> 8) & 255, (p >> 16) & 255))
        rows.append(bytes(row) + b"\0" * pad)
    data = b"".join(rows)
    with open(args[0], "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", 54 + len(data), 0, 0, 54))
        f.write(struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0))
        f.write(data)
elif cmd == "count":
    x, y, w, h = (int(v) for v in args[:4])
    want, tol = int(args[4], 16), int(args[5])
    img = x11.XGetImage(d, x11.XDefaultRootWindow(d), x, y, w, h, 0xFFFFFFFF, 2)
    n = 0
    for j in range(h):
        for i in range(w):
            p = x11.XGetPixel(img, i, j)
            if all(abs(((p >> s) & 255) - ((want >> s) & 255)) <= tol for s in (16, 8, 0)):
                n += 1
    print(n)
