#!/usr/bin/env python3
"""A straightforward converter written the obvious way, as the peer the program is compared with.

Run in the directory holding QUORVAN.ZEM: for every 55-byte record it reads the record, leaves
out records whose code (bytes 1 to 7) is all blanks, and writes the 56-byte record (bytes 0 to 29,
a blank, bytes 30 to 54) at the same record number in NEW.ZEM, which is made durable at the end
as the program makes its file durable. Nothing is printed.
"""
import os

OLD_LENGTH = 55
NEW_LENGTH = 56
BLANK_CODE = b" " * 7


def main():
    source = os.open("QUORVAN.ZEM", os.O_RDONLY)
    target = os.open("NEW.ZEM", os.O_RDWR | os.O_CREAT | os.O_TRUNC, 0o644)
    total = os.fstat(source).st_size // OLD_LENGTH
    for number in range(total):
        old = os.pread(source, OLD_LENGTH, number * OLD_LENGTH)
        if old[1:8] == BLANK_CODE:
            continue
        os.pwrite(target, old[:30] + b" " + old[30:], number * NEW_LENGTH)
    os.fsync(target)
    os.close(target)
    os.close(source)


if __name__ == "__main__":
    main()
