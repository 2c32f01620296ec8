#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz harnesses into corpus/<target>/.

Small hand-made inputs: a valid file of each kind and the variants that each
reader must refuse or trim (cut short, oversized, odd fields). Run it again
after changing a seed; the files are checked in.
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(bytes(data))


# ------------------------------------------------------------------ PCX

def pcx(encoding, ymin, ymax, bytes_per_line, rows, marker=0x0C, palette=None):
    h = bytearray(128)
    h[0], h[1], h[2], h[3] = 0x0A, 5, encoding, 8
    struct.pack_into("<hhhh", h, 4, 0, ymin, bytes_per_line - 1, ymax)
    struct.pack_into("<h", h, 66, bytes_per_line)
    h[65] = 1
    if palette is None:
        palette = bytes((i * 5) & 0xFF for i in range(768))
    return bytes(h) + bytes(rows) + bytes([marker]) + bytes(palette)


def runs(rows, width, colour=lambda y: y & 0xFF):
    out = bytearray()
    for y in range(rows):
        left = width
        while left:
            n = min(left, 63)
            out += bytes([0xC0 | n, colour(y)])
            left -= n
    return bytes(out)


def pcx_seeds():
    three_rows = bytes([0x01, 0xC2, 0x07, 0x3F,        # pixel, run of 2, pixel 3Fh
                        0xC1, 0xD5, 0xC0, 0x99, 0xC3, 0x05,  # high colour, empty run, run of 3
                        0xC4, 0x00])                   # a whole row as one run
    pal = bytearray((i * 5) & 0xFF for i in range(768))
    pal[0], pal[1] = 0xFF, 0x80
    valid = pcx(1, 0, 2, 4, three_rows, palette=pal)
    write("pcx", "valid_3_rows.pcx", valid)
    write("pcx", "valid_raw.pcx", pcx(0, 0, 1, 3, [0xD5, 0xC1, 0x05, 0x01, 0x02, 0x03]))
    write("pcx", "valid_other_marker.pcx", pcx(1, 7, 7, 2, [0x11, 0x22], marker=0x55))
    write("pcx", "full_screen.pcx", pcx(1, 0, 199, 320, runs(200, 320)))
    past_end = runs(199, 320) + bytes([0xFF, 9] * 5 + [0xC6, 9])  # 321st pixel of row 199
    write("pcx", "run_past_buffer.pcx", pcx(1, 0, 199, 320, past_end))
    write("pcx", "rows_201.pcx", pcx(1, 0, 200, 320, runs(201, 320)))
    write("pcx", "line_321.pcx", pcx(1, 0, 0, 321, runs(1, 321)))
    write("pcx", "rows_reversed.pcx", pcx(1, 5, -3, 4, b""))
    write("pcx", "rows_all_of_int16.pcx", pcx(1, -32768, 32767, 4, runs(2, 4)))
    write("pcx", "line_negative.pcx", pcx(1, 0, 2, -1, b""))
    write("pcx", "line_zero.pcx", pcx(1, 0, 199, 0, b""))
    write("pcx", "cut_in_rows.pcx", valid[:128 + 5])
    write("pcx", "cut_in_run.pcx", valid[:128 + 2])
    write("pcx", "cut_before_marker.pcx", valid[:128 + len(three_rows)])
    write("pcx", "cut_in_palette.pcx", valid[:-1])
    write("pcx", "header_only.pcx", valid[:128])
    write("pcx", "header_cut.pcx", valid[:60])
    write("pcx", "empty.pcx", b"")


# ------------------------------------------------------------------ whole files

def file_seeds():
    write("file", "empty.bin", b"")
    write("file", "one_byte.bin", b"\x2a")
    write("file", "text.bin", b"Cobaltrune data\r\n\x00\xff")
    write("file", "largest_block.bin", bytes(i & 0xFF for i in range(64000)))
    write("file", "past_largest_block.bin", bytes(64001))


# ------------------------------------------------------------------ font

def font(height, glyphs):
    """glyphs: list of (width, rows), each row three bytes."""
    out = bytearray([height & 0xFF])
    for width, rows in glyphs:
        out.append(width & 0xFF)
        for r in range(height if height > 0 else 0):
            out += bytes(rows[r] if r < len(rows) else (0, 0, 0))
    return bytes(out)


def font_seeds():
    glyphs = []
    for code in range(32, 123):
        width = 0 if code == 32 else 3 + code % 6
        pattern = (code * 37) & 0xFF
        glyphs.append((width, [(pattern, 0x80 >> (code % 8), 0), (0xF0, 0, 0), (pattern ^ 0xFF, 0, 0)]))
    tiny = font(3, glyphs)
    write("font", "tiny.fnt", tiny)
    write("font", "cut_in_record.fnt", tiny[:1 + 10 * 5 + 4])
    wide = [(100, [(0xFF, 0xFF, 0xFF)] * 2), (-5, [(0xFF, 0, 0)] * 2), (24, [(0, 0, 0x01)] * 2),
            (-128, [(0xAA, 0x55, 0xAA)] * 2)]
    write("font", "odd_widths.fnt", font(2, wide))
    write("font", "height_zero.fnt", font(0, [(5, [])] * 100))
    write("font", "height_negative.fnt", bytes([0x80, 5, 0xFF, 0xFF, 0xFF] * 8))
    write("font", "height_127.fnt", font(127, [(23, [(0xFF, 0xFF, 0xFF)] * 127)] * 2))
    write("font", "one_byte.fnt", b"\x03")


# ------------------------------------------------------------------ S3M

def pack(events):
    """events: (row, channel, note, instrument, volume, command, info); None leaves a field out."""
    out = bytearray()
    for row in range(64):
        for e in [e for e in events if e[0] == row]:
            _, channel, note, ins, vol, cmd, info = e
            lead = channel & 0x1F
            if note is not None or ins is not None:
                lead |= 0x20
            if vol is not None:
                lead |= 0x40
            if cmd is not None:
                lead |= 0x80
            out.append(lead)
            if lead & 0x20:
                out += bytes([255 if note is None else note, 0 if ins is None else ins])
            if lead & 0x40:
                out.append(vol)
            if lead & 0x80:
                out += bytes([cmd, info])
        out.append(0)
    return bytes(out)


def align(f):
    while len(f) % 16:
        f.append(0)
    return len(f)


def s3m(orders, samples, patterns, sample_format=2, pattern_count=None, channels=None,
        counts=None):
    """samples: dicts with data, length, c2, looped, loop_begin, loop_end."""
    if pattern_count is None:
        pattern_count = len(patterns)
    if channels is None:
        channels = [0, 8, 1, 9, 2, 10, 3, 11] + [255] * 24
    f = bytearray(96)
    f[0:11] = b"seed module"
    f[0x1C], f[0x1D] = 0x1A, 16
    n_orders, n_ins, n_pat = counts or (len(orders), len(samples), pattern_count)
    struct.pack_into("<HHHHH", f, 0x20, n_orders, n_ins, n_pat, 0, 0x1320)
    struct.pack_into("<H", f, 0x2A, sample_format)
    f[0x2C:0x30] = b"SCRM"
    f[0x30:0x34] = bytes([64, 6, 125, 0xB0])
    f[0x40:0x60] = bytes(channels)
    f += bytes(orders)
    ins_ptrs = len(f)
    f += bytes(2 * len(samples) + 2 * pattern_count)
    pat_ptrs = ins_ptrs + 2 * len(samples)
    ins_at = []
    for i, s in enumerate(samples):
        at = align(f)
        ins_at.append(at)
        struct.pack_into("<H", f, ins_ptrs + 2 * i, at // 16)
        rec = bytearray(80)
        rec[0] = 1
        struct.pack_into("<IIII", rec, 0x10, s.get("length", len(s.get("data", b""))),
                         s.get("loop_begin", 0), s.get("loop_end", 0), 0)
        rec[0x1C] = 64
        rec[0x1F] = 1 if s.get("looped") else 0
        struct.pack_into("<I", rec, 0x20, s.get("c2", 8363))
        struct.pack_into("<I", rec, 0x28, s.get("dram", 0))
        rec[0x4C:0x50] = b"SCRS"
        f += rec
    for i, p in enumerate(patterns):
        at = align(f)
        struct.pack_into("<H", f, pat_ptrs + 2 * i, at // 16)
        f += struct.pack("<H", len(p) + 2) + p
    for i, s in enumerate(samples):
        data = s.get("data", b"")
        if not data:
            continue
        at = align(f)
        struct.pack_into("<H", f, ins_at[i] + 0x0E, at // 16)
        f += data
    return bytes(f)


def s3m_seeds():
    ramp = bytes(range(0, 256, 8))
    song = pack([(0, 0, 0x40, 1, None, None, 0), (0, 1, 0x47, 1, 40, None, 0),
                 (8, 2, 0x52, 2, 64, 0x01, 0x80), (16, 0, 254, None, None, None, 0),
                 (32, 3, 0x3B, 1, None, 0x13, 0x80), (63, 7, 0x60, 2, 10, None, 0)])
    tiny = s3m([0, 255], [{"data": ramp}], [song])
    write("s3m", "tiny.s3m", tiny)
    looped = s3m([0, 1, 0, 255],
                 [{"length": 0, "dram": 0x1234}, {"data": ramp * 4, "looped": True, "c2": 0,
                                                   "loop_begin": 16, "loop_end": 100}],
                 [song, pack([(5, 1, 0x31, 2, 63, 0x01, 0x80)])], sample_format=1)
    write("s3m", "two_patterns_looped.s3m", looped)
    write("s3m", "pattern_count_99.s3m",
          s3m([0, 16, 255], [{"data": ramp}], [pack([])] * 17, pattern_count=99))
    odd = (bytes([0x3F, 0x40, 200, 0x5F, 0x41, 0x7F, 0x9F, 0x13, 0x80, 0xE8, 0x30, 32, 70,
                  0x0E, 0x81]) + bytes(63) + b"\xff\xff trailing bytes")
    write("s3m", "odd_pattern.s3m", s3m([0, 255], [{"data": ramp}], [odd]))
    write("s3m", "orders_name_missing_patterns.s3m",
          s3m([5, 200, 254, 0, 63, 255], [{"data": ramp}], [song]))
    write("s3m", "no_end_mark.s3m", s3m([0] * 256, [{"data": ramp}], [song]))
    write("s3m", "cut_in_header.s3m", tiny[:50])
    write("s3m", "cut_in_pointers.s3m", tiny[:96 + 2 + 1])
    write("s3m", "cut_in_sample.s3m", tiny[:-5])
    cut_pattern = s3m([0, 255], [{"length": 0}], [song])
    write("s3m", "cut_in_pattern.s3m", cut_pattern[:-40])
    write("s3m", "no_instruments.s3m", s3m([0, 255], [], [song]))
    write("s3m", "orders_300.s3m", s3m([0] * 300, [{"data": ramp}], [song]))
    write("s3m", "instruments_32.s3m", s3m([0, 255], [{"data": ramp}] * 32, [song]))
    write("s3m", "patterns_65.s3m", s3m([0, 255], [{"length": 0}], [pack([])] * 65))
    write("s3m", "sample_longer_than_buffer.s3m", s3m([0, 255], [{"length": 70000}], [song]))
    write("s3m", "samples_past_card.s3m", s3m([0, 255], [{"length": 64000}] * 9, [song]))
    write("s3m", "sample_past_file_end.s3m", s3m([0, 255], [{"length": 4000}], [song]))
    empty_pattern = bytearray(s3m([0, 255], [{"length": 0}], [b""]))
    write("s3m", "pattern_length_0.s3m", bytes(empty_pattern[:-2]) + b"\x00\x00")
    big = bytearray(s3m([0, 255], [{"length": 0}], [song]))
    struct.pack_into("<H", big, len(big) - len(song) - 2, 65000)
    write("s3m", "pattern_longer_than_buffer.s3m", bytes(big))
    write("s3m", "empty.s3m", b"")


# ------------------------------------------------------------------ packed patterns

def unpack_seeds():
    write("unpack", "empty.bin", b"")
    write("unpack", "empty_rows.bin", bytes(64))
    write("unpack", "song.bin", pack([(r, r % 8, 0x40 + r % 12, r % 33, r, 0x01, 0x80 if r % 4 == 0 else r)
                                      for r in range(64)]))
    write("unpack", "odd_cells.bin", bytes([0x3F, 0x40, 200, 0x5F, 0x41, 0x7F, 0x9F, 0x13, 0x80,
                                            0xE8, 0x30, 32, 70, 0x0E]) + bytes(70))
    write("unpack", "cut_in_note.bin", bytes([0x20, 0x40]))
    write("unpack", "cut_in_command.bin", bytes([0xE1, 0x40, 2, 30, 0x05]))
    write("unpack", "cut_in_rows.bin", bytes(10))


if __name__ == "__main__":
    pcx_seeds()
    file_seeds()
    font_seeds()
    s3m_seeds()
    unpack_seeds()
    sys.exit(0)
