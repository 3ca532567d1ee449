#!/usr/bin/env python3
"""Prints the name of each file opened in FOLDER, one a line, as it is
opened (inotify), until killed: which help file the program reads."""
import ctypes
import os
import struct
import sys

IN_OPEN = 0x20
libc = ctypes.CDLL(None, use_errno=True)
fd = libc.inotify_init()
if fd < 0 or libc.inotify_add_watch(fd, os.fsencode(sys.argv[1]), IN_OPEN) < 0:
    sys.exit(f"inotify: {os.strerror(ctypes.get_errno())}")
print("watching", flush=True)
while True:
    data = os.read(fd, 65536)
    while data:
        _, _, _, length = struct.unpack_from("iIII", data)
        name = data[16:16 + length].rstrip(b"\0")
        if name:
            print(os.fsdecode(name), flush=True)
        data = data[16 + length:]
