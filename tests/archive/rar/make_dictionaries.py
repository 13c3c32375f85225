#!/usr/bin/env python3
"""Writes RAR 5 archives whose file headers declare other dictionary sizes (and sizes), from libarchive's
test archives in fixtures/: each header is written anew with its CRC-32 made right.

  rar5_dictionary_512m.rar        test_read_format_rar5_multiple_files.rar, every item with a 512 MB dictionary
  rar5_solid_dictionary_1g.rar    test_read_format_rar5_solid.rar, every item with a 1 GB dictionary
  rar5_dictionary_4g_item_1g.rar  test_read_format_rar5_multiple_files.rar, test2.bin declaring a 4 GB
                                  dictionary and 1 GB of data (what no decoder here is given memory for)

Usage: python3 make_dictionaries.py fixtures
"""
import os
import struct
import sys
import zlib


def vint(d, p):
    v = s = 0
    while True:
        b = d[p]
        p += 1
        v |= (b & 0x7F) << s
        s += 7
        if not b & 0x80:
            return v, p


def enc(v):
    o = bytearray()
    while True:
        b, v = v & 0x7F, v >> 7
        if v:
            o.append(b | 0x80)
        else:
            o.append(b)
            return bytes(o)


def rewrite(src, dst, bits, only=None, size=None):
    d = open(src, "rb").read()
    out = bytearray(d[:8])
    p, k = 8, -1
    while p < len(d):
        sz, q = vint(d, p + 4)
        typ, r = vint(d, q)
        fl, r = vint(d, r)
        if fl & 1:
            _, r = vint(d, r)
        data = 0
        if fl & 2:
            data, r = vint(d, r)
        if typ == 2:
            k += 1
        if typ == 2 and only in (None, k):
            x = q
            t, x = vint(d, x)
            f, x = vint(d, x)
            hdr = enc(t) + enc(f)
            if f & 1:
                e, x = vint(d, x)
                hdr += enc(e)
            if f & 2:
                dd, x = vint(d, x)
                hdr += enc(dd)
            ff, x = vint(d, x)
            us, x = vint(d, x)
            at, x = vint(d, x)
            hdr += enc(ff) + enc(us if size is None else size) + enc(at)
            for flag in (2, 4):  # modification time, CRC-32
                if ff & flag:
                    hdr += d[x:x + 4]
                    x += 4
            ci, x = vint(d, x)
            hdr += enc((ci & ~(0x3FF << 10)) | (bits << 10)) + d[x:q + sz]
            h = enc(len(hdr)) + hdr
            out += struct.pack("<I", zlib.crc32(h)) + h + d[q + sz:q + sz + data]
        else:
            out += d[p:q + sz + data]
        if typ == 5:
            out += d[q + sz + data:]
            break
        p = q + sz + data
    open(dst, "wb").write(out)


if __name__ == "__main__":
    folder = sys.argv[1]
    at = lambda name: os.path.join(folder, name)
    rewrite(at("test_read_format_rar5_multiple_files.rar"), at("rar5_dictionary_512m.rar"), 12)
    rewrite(at("test_read_format_rar5_solid.rar"), at("rar5_solid_dictionary_1g.rar"), 13)
    rewrite(at("test_read_format_rar5_multiple_files.rar"), at("rar5_dictionary_4g_item_1g.rar"), 15, 1, 1 << 30)
