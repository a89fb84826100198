#!/usr/bin/env python3
# Writes the sample QUORVAN.ZEM of the program checks (tools/test-program.sh, tools/test-dos.sh)
# to the file named by its argument: 256 records in which byte j of record i is (i + 37 j) mod
# 256, so that every field holds every byte value, every ninth record's code blank (seven 0x20
# bytes, the rest still varied); then a record of blanks only, codes that are not blank (zero
# bytes, one letter among blanks), a blank code last, and 20 bytes that are no whole record.
import sys
records = []
for i in range(256):
    record = bytearray((i + 37 * j) % 256 for j in range(55))
    if i % 9 == 4:
        record[1:8] = b" " * 7
    records.append(bytes(record))
records += [b" " * 55, b"L" + b"\0" * 7 + b"x" * 47, b"L      A" + b"\xff" * 47,
            b"L" + b" " * 7 + b"\x80" * 47]
with open(sys.argv[1], "wb") as out:
    out.write(b"".join(records) + bytes(range(100, 120)))
