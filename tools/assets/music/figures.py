#!/usr/bin/python3
"""Measures the music modules as a listener would hear them.

    figures.py [--check] [--player openmpt123] MODULE...

Renders each module through libopenmpt (openmpt123), whole and with single
instruments alone, and prints per module:

  pad dips       level drop of the pads (alone) at each chord change, dB
  balance        left minus right, in every 10-second window of the whole mix, dB
  vibrato        rate of the vibrato over every held lead or flute note, Hz
  low end        share of the energy below 120 Hz (and 60 Hz); the bass's share in 200-800 Hz
  beat           snare beats without a kick in bars that have a kick on the downbeat
  crashes        shortest time a crash rings before its channel is struck again, s
  accents        gap between the two commonest volumes of each drum, dB (both players)
  loudness       integrated loudness (LUFS) of the module and of its sections
  arc            final chord's fade rows; impacts that start a new chord
  loop           credits: level of the first two bars against the last two, dB
  keys           credits: distinct figures of the keys
  clashes        voices a semitone apart at volume 8 or more, two rows or longer

With --check it also compares the figures with the limits the music keeps and
exits with 1 if one is missed. Needs Debian's python3-numpy and openmpt123.
"""

import argparse
import math
import os
import re
import struct
import subprocess
import sys
import tempfile
import wave

import numpy as np

RATE = 44100
DRUMS = ("kick", "snare", "hat", "crash", "tom", "impact", "riser", "brush", "shaker")


# ---- The S3M file ---------------------------------------------------------------------------


class Module:
    def __init__(self, path):
        self.path = path
        self.name = os.path.basename(path)
        b = open(path, "rb").read()
        self.bytes = bytearray(b)
        ordnum, insnum, patnum = struct.unpack_from("<HHH", b, 0x20)
        self.speed, self.tempo = b[0x31], b[0x32]
        self.row_s = 2.5 * self.speed / self.tempo
        self.channel_settings = list(b[0x40:0x60])
        self.orders = list(b[0x60 : 0x60 + ordnum])
        p = 0x60 + ordnum
        ins_ptr = [16 * v for v in struct.unpack_from("<%dH" % insnum, b, p)]
        pat_ptr = [16 * v for v in struct.unpack_from("<%dH" % patnum, b, p + 2 * insnum)]
        self.pan = list(b[p + 2 * insnum + 2 * patnum : p + 2 * insnum + 2 * patnum + 32])
        self.samples = []
        for at in ins_ptr:
            length, lb, le = struct.unpack_from("<III", b, at + 0x10)
            c2 = struct.unpack_from("<I", b, at + 0x20)[0]
            data_at = 16 * (struct.unpack_from("<H", b, at + 0x0E)[0] | b[at + 0x0D] << 16)
            name = b[at + 0x30 : at + 0x4C].split(b"\0")[0].decode("latin-1")
            data = (np.frombuffer(b, np.uint8, length, data_at).astype(float) - 128) / 128
            self.samples.append(
                {"name": name, "looped": bool(b[at + 0x1F] & 1), "lb": lb, "le": le, "c2": c2,
                 "data": data}
            )
        self.pattern_at = pat_ptr
        self.patterns = [self._unpack(at) for at in pat_ptr]
        # The song in play order: one row of cells per row.
        self.rows = []
        for o in self.orders:
            if o == 255:
                break
            if o < len(self.patterns):
                self.rows.extend(self.patterns[o])
        for s in self.samples:
            s["drum"] = any(d in s["name"].lower() for d in DRUMS)
            s["root"] = None if s["drum"] else sample_root(s)
            m = re.search(r"\[([-0-9 ]+)\]", s["name"])
            s["chord"] = [int(v) for v in m.group(1).split()] if m else [0]

    def _unpack(self, at):
        b = self.bytes
        rows = [[{} for _ in range(32)] for _ in range(64)]
        i, r = at + 2, 0
        while r < 64:
            lead = b[i]
            i += 1
            if lead == 0:
                r += 1
                continue
            c = rows[r][lead & 31]
            if lead & 0x20:
                c["note"], c["ins"] = b[i], b[i + 1]
                i += 2
            if lead & 0x40:
                c["vol"] = b[i]
                i += 1
            if lead & 0x80:
                c["cmd"], c["info"] = b[i], b[i + 1]
                i += 2
        return [row[:8] for row in rows]

    def channels(self):
        return range(8)

    def left(self, ch):
        return self.pan[ch] & 0x0F < 8

    def notes(self):
        """Every struck or bent note: channel, row, instrument (0-based), sounding MIDI pitch,
        volume, and the row where it stops (next note, cut or volume 0 on its channel)."""
        out = []
        for ch in self.channels():
            ins, cur = None, None
            vol = 63
            for r, row in enumerate(self.rows):
                c = row[ch]
                n = c.get("note", 255)
                if n == 254 or (cur is not None and c.get("vol", 1) == 0):
                    if cur is not None:
                        cur["end"] = r
                        cur = None
                if c.get("ins", 0):
                    ins = c["ins"] - 1
                if n < 254 and ins is not None:
                    if cur is not None:
                        cur["end"] = r
                    vol = c.get("vol", 63)
                    cur = {"ch": ch, "row": r, "ins": ins, "vol": vol, "vols": [vol],
                           "pitch": self.pitch(ins, n), "struck": bool(c.get("ins", 0)),
                           "written": self.note_index(n)}
                    out.append(cur)
                elif cur is not None and "vol" in c:
                    cur["vols"].append(c["vol"])
                if cur is not None and "vol" in c:
                    cur.setdefault("vol_at", {})[r] = c["vol"]
            if cur is not None:
                cur["end"] = len(self.rows)
        for n in out:
            s = self.samples[n["ins"]]
            if not s["looped"]:
                rate = s["c2"] * 2 ** (self.semis(n) / 12)
                n["end"] = min(n["end"], n["row"] + math.ceil(len(s["data"]) / rate / self.row_s))
        return out

    @staticmethod
    def note_index(n):
        return (n >> 4) * 12 + (n & 15)

    def semis(self, note):
        return note["written"] - 4 * 12

    def pitch(self, ins, n):
        s = self.samples[ins]
        w = self.note_index(n)
        if s["root"] is None:
            return None
        return s["root"] + w - 48

    def solo(self, keep):
        """A copy of the file in which only the notes for which keep(channel, instrument)
        holds sound: other notes become note cuts, other channels' cells are emptied."""
        b = bytearray(self.bytes)
        out_pats = []
        for pat in self.patterns:
            out_pats.append([[dict(c) for c in row] for row in pat])
        # The instrument each channel holds, followed through the order list.
        holds = {}
        seen = set()
        for o in self.orders:
            if o == 255:
                break
            if o >= len(self.patterns) or o in seen:
                continue
            seen.add(o)
            for r in range(64):
                for ch in self.channels():
                    c = out_pats[o][r][ch]
                    if c.get("ins", 0):
                        holds[ch] = c["ins"] - 1
                    if "note" in c and c["note"] < 254:
                        if not keep(ch, holds.get(ch)):
                            c["note"], c["ins"] = 254, 0
                    elif not keep(ch, holds.get(ch)) and "vol" in c:
                        del c["vol"]
        blob = bytearray()
        ptrs = []
        end = len(b)
        end += (-end) % 16
        body = bytearray(b) + bytearray(end - len(b))
        for pat in out_pats:
            ptrs.append(len(body) // 16)
            packed = pack(pat)
            body += packed + bytearray((-len(packed)) % 16)
        ordnum, insnum = struct.unpack_from("<HH", b, 0x20)
        at = 0x60 + ordnum + 2 * insnum
        for i, p in enumerate(ptrs):
            struct.pack_into("<H", body, at + 2 * i, p)
        return bytes(body)


def pack(pat):
    out = bytearray(2)
    for row in pat:
        for ch, c in enumerate(row):
            lead = ch
            if "note" in c:
                lead |= 0x20
            if "vol" in c:
                lead |= 0x40
            if "cmd" in c:
                lead |= 0x80
            if lead & 0xE0 == 0:
                continue
            out.append(lead)
            if lead & 0x20:
                out += bytes([c["note"], c.get("ins", 0)])
            if lead & 0x40:
                out.append(c["vol"])
            if lead & 0x80:
                out += bytes([c["cmd"], c["info"]])
        out.append(0)
    struct.pack_into("<H", out, 0, len(out))
    return out


def sample_root(s):
    """The sounding MIDI pitch of a sample played at C-4: its lowest strong partial."""
    d = s["data"][s["lb"] : s["le"]] if s["looped"] else s["data"][: min(len(s["data"]), 16384)]
    if len(d) < 64:
        return None
    if s["looped"]:
        d = np.tile(d, 1 + (1 << 16) // len(d))  # the loop as it repeats
    n = 1 << 17
    spectrum = np.abs(np.fft.rfft(d * np.hanning(len(d)), n))
    f = np.fft.rfftfreq(n, 1 / s["c2"])
    spectrum[f < 2] = 0
    # Above the chorus voices beside each tone (half the level of the tone).
    strong = np.nonzero(spectrum > 0.6 * spectrum.max())[0]
    k = strong[0]
    while k + 1 < len(spectrum) and spectrum[k + 1] > spectrum[k]:
        k += 1
    return int(round(69 + 12 * math.log2(f[k] / 440)))


# ---- Rendering --------------------------------------------------------------------------------


def render(data, player):
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "m.s3m")
        wav = os.path.join(tmp, "m.wav")
        open(src, "wb").write(data)
        subprocess.run(
            [player, "--batch", "--no-float", "--samplerate", str(RATE), "-q", "--force",
             "-o", wav, src],
            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        w = wave.open(wav)
        pcm = np.frombuffer(w.readframes(w.getnframes()), np.int16).reshape(-1, 2)
    return pcm.astype(float) / 32768


def db(power):
    return 10 * np.log10(np.maximum(power, 1e-12))


def frames(x, size):
    """Mean power of consecutive frames of `size` samples (mono power of a stereo signal)."""
    p = (x**2).sum(axis=1) if x.ndim == 2 else x**2
    n = len(p) // size
    return p[: n * size].reshape(n, size).mean(axis=1)


def k_weighted(mono):
    """The K-weighting of loudness meters, applied in the frequency domain."""
    n = len(mono)
    spectrum = np.fft.rfft(mono)
    f = np.fft.rfftfreq(n, 1 / RATE)
    s = 1j * f
    # High shelf of about +4 dB above 1.7 kHz and a high pass at 38 Hz (second order).
    w0 = 2 * math.pi * 1681.97
    shelf = (1.585 * s**2 * 4 * math.pi**2 + s * 2 * math.pi * w0 / 0.7071 * 1.2589 + w0**2) / (
        s**2 * 4 * math.pi**2 + s * 2 * math.pi * w0 / 0.7071 + w0**2)
    w1 = 2 * math.pi * 38.13
    high = (s**2 * 4 * math.pi**2) / (s**2 * 4 * math.pi**2 + s * 2 * math.pi * w1 / 0.5 + w1**2)
    return np.fft.irfft(spectrum * np.abs(shelf * high), n)


def lufs(x):
    """Integrated loudness with the usual gates (400 ms blocks, 75 % overlap)."""
    if len(x) < RATE // 2:
        return -99.0
    kw = np.stack([k_weighted(x[:, 0]), k_weighted(x[:, 1])], axis=1)
    p = (kw**2).sum(axis=1)
    block, hop = int(0.4 * RATE), int(0.1 * RATE)
    c = np.concatenate([[0], np.cumsum(p)])
    starts = np.arange(0, len(p) - block, hop)
    z = (c[starts + block] - c[starts]) / block
    z = z[-0.691 + db(z) > -70]
    if len(z) == 0:
        return -99.0
    gate = -0.691 + db(z.mean()) - 10
    z = z[-0.691 + db(z) > gate]
    return float(-0.691 + db(z.mean()))


# ---- The figures ------------------------------------------------------------------------------


def instruments_named(m, *words):
    return {i for i, s in enumerate(m.samples) if any(w in s["name"].lower() for w in words)}


def solo_render(m, player, ins=None, channel=None):
    def keep(ch, i):
        return (ins is None or i in ins) and (channel is None or ch == channel)
    return render(m.solo(keep), player)


def row_sample(m, row):
    return int(round(row * m.row_s * RATE))


def pad_dips(m, player, notes):
    pads = instruments_named(m, "pad")
    if not pads:
        return []
    x = solo_render(m, player, pads)
    size = int(0.02 * RATE)
    level = db(frames(x, size))
    per_row = m.row_s * RATE / size

    def mean_db(r0, r1):
        a, b = int(r0 * per_row), max(int(r1 * per_row), int(r0 * per_row) + 1)
        return float(db(10 ** (level[a:b] / 10).mean()))

    top = level.max()
    dips = []
    for n in notes:
        if n["ins"] not in pads:
            continue
        r = n["row"]
        if r < 4 or r + 8 >= len(m.rows):
            continue
        # A change of chord: some pad note sounds on to this row.
        held = [o for o in notes if o["ins"] in pads and o["row"] < r <= o["end"] and o is not n]
        if not held:
            continue
        before, after = mean_db(r - 4, r - 2), mean_db(r + 3, r + 6)
        if min(before, after) < top - 30 or abs(before - after) > 6:
            continue
        lo = level[int((r - 1.5) * per_row) : int((r + 3) * per_row)].min()
        dips.append((r, min(before, after) - float(lo)))
    # One figure a change, however many channels strike on it.
    best = {}
    for r, d in dips:
        best[r] = max(best.get(r, -99), d)
    return sorted(best.items())


def balance(x):
    win, hop = 10 * RATE, RATE
    c = np.concatenate([[[0, 0]], np.cumsum(x**2, axis=0)])
    out = []
    for a in range(0, len(x) - win + 1, hop):
        l, r = c[a + win] - c[a]
        if l + r < win * 1e-6:
            continue
        out.append((a / RATE, float(db(l) - db(r))))
    return out


def vibrato_rates(m, player, notes):
    leads = instruments_named(m, "lead", "flute")
    out = []
    renders = {}
    for n in notes:
        if n["ins"] not in leads:
            continue
        dur = (n["end"] - n["row"]) * m.row_s
        if dur < 0.55:
            continue
        ch = n["ch"]
        if ch not in renders:
            x = solo_render(m, player, leads, ch)
            renders[ch] = x.sum(axis=1)
        # While the note holds its level: a fade is not part of the note's vibrato.
        end = min([r for r, v in n.get("vol_at", {}).items() if r > n["row"] and v != n["vol"]]
                  + [n["end"]])
        y = renders[ch][row_sample(m, n["row"]) + int(0.15 * RATE) : row_sample(m, end)
                        - int(0.12 * RATE)]
        rate = vibrato_rate(y, n["pitch"])
        if rate:
            out.append((n["row"], n["pitch"], rate))
    return out


def vibrato_rate(y, midi):
    """The strongest rate of frequency modulation of the note's fundamental, 2.5-30 Hz."""
    if len(y) < int(0.3 * RATE) or midi is None:
        return None
    f0 = 440 * 2 ** ((midi - 69) / 12)
    n = len(y)
    spectrum = np.fft.fft(y)
    f = np.fft.fftfreq(n, 1 / RATE)
    # The fundamental alone, as an analytic signal.
    spectrum[(f < f0 * 0.8) | (f > f0 * 1.25)] = 0
    a = np.fft.ifft(spectrum)
    inst = np.diff(np.unwrap(np.angle(a))) * RATE / (2 * math.pi)
    k = int(0.01 * RATE)
    inst = np.convolve(inst, np.ones(k) / k, mode="valid")[k:-k:k // 4]
    step = k // 4 / RATE
    t = np.arange(len(inst))
    inst = inst - np.polyval(np.polyfit(t, inst, 1), t)
    if np.abs(inst).max() < f0 * 0.0005:
        return 0.0  # no vibrato at all
    # The rate of the sine (over a straight line) that fits the track best.
    t = np.arange(len(inst)) * step
    best, rate = None, None
    for f in np.arange(2.5, 20.0, 0.02):
        basis = np.stack([np.sin(2 * math.pi * f * t), np.cos(2 * math.pi * f * t),
                          np.ones_like(t), t], axis=1)
        _, res, _, _ = np.linalg.lstsq(basis, inst, rcond=None)
        r = float(res[0]) if len(res) else 0.0
        if best is None or r < best:
            best, rate = r, float(f)
    if rate < 2.6 or rate > 19.9:
        return None  # no modulation inside the band: too short to tell
    return rate


def low_end(x):
    mono = x.sum(axis=1)
    p = np.abs(np.fft.rfft(mono)) ** 2
    f = np.fft.rfftfreq(len(mono), 1 / RATE)
    total = p.sum()
    return float(p[f < 120].sum() / total), float(p[f < 60].sum() / total)


def band_share(x, lo, hi):
    mono = x.sum(axis=1)
    p = np.abs(np.fft.rfft(mono)) ** 2
    f = np.fft.rfftfreq(len(mono), 1 / RATE)
    return float(p[(f >= lo) & (f < hi)].sum() / p.sum())


def beat_figures(m, notes):
    kicks = instruments_named(m, "kick")
    snares = instruments_named(m, "snare") - kicks
    by_row = {}
    for n in notes:
        by_row.setdefault(n["row"], set()).add(n["ins"])
    missing = 0
    for r, ins in by_row.items():
        if r % 4 or not (ins & snares) or ins & kicks:
            continue
        bar = r - r % 16
        if by_row.get(bar, set()) & kicks:
            missing += 1
    return missing


def crash_rings(m, notes):
    crashes = instruments_named(m, "crash")
    out = []
    for n in notes:
        if n["ins"] in crashes:
            s = m.samples[n["ins"]]
            ring = min((n["end"] - n["row"]) * m.row_s, len(s["data"]) / s["c2"])
            out.append((n["row"], ring))
    return out


def player_db(v):
    # Our player's volume table as the GF1 hears it.
    table = [28000, 40048, 43216, 43856, 44496, 47104, 47424, 47696, 48000, 48272, 48544, 48832,
             49120, 51312, 51440, 51584, 51712, 51840, 51968, 52096, 52208, 52336, 52464, 52592,
             52704, 52848, 52960, 53072, 53200, 55328, 55392, 55456, 55504, 55568, 55648, 55696,
             55744, 55824, 55872, 55920, 55984, 56032, 56096, 56144, 56208, 56272, 56320, 56384,
             56448, 56512, 56544, 56608, 56688, 56720, 56784, 56832, 56896, 56928, 57008, 57040,
             57120, 57168, 57232, 57280]

    def amp(value):
        value >>= 4
        return (256 + (value & 255)) * 2.0 ** (value >> 8)

    return 20 * math.log10(amp(table[v]) / amp(table[63]))


def accents(m, notes):
    out = {}
    for i, s in enumerate(m.samples):
        if not s["drum"] or "riser" in s["name"].lower():
            continue
        count = {}
        for n in notes:
            if n["ins"] == i and n["struck"]:
                count[n["vol"]] = count.get(n["vol"], 0) + 1
        common = sorted(count, key=lambda v: (-count[v], -v))[:2]
        if len(common) == 2 and min(count[v] for v in common) >= 4:
            hi, lo = max(common), min(common)
            out[s["name"]] = (hi, lo, player_db(hi) - player_db(lo),
                              20 * math.log10(hi / max(lo, 1)))
    return out


def clashes(m, notes):
    """Pairs of pitched voices a minor second or minor ninth apart, both at volume 8 or
    more, for two rows or longer."""
    sounding = [[] for _ in m.rows]
    for n in notes:
        if n["pitch"] is None:
            continue
        vol = n["vol"]
        at = n.get("vol_at", {})
        chord = m.samples[n["ins"]]["chord"]
        for r in range(n["row"], n["end"]):
            vol = at.get(r, vol)
            if vol >= 8:
                for t in chord:
                    sounding[r].append((n["ch"], n["pitch"] + t))
    runs = {}
    found = []
    for r, voices in enumerate(sounding):
        now = set()
        for i, (ca, pa) in enumerate(voices):
            for cb, pb in voices[i + 1 :]:
                if ca != cb and abs(pa - pb) % 12 == 1 and abs(pa - pb) != 11 and \
                        abs(pa - pb) in (1, 13, 25):
                    now.add((min(ca, cb), max(ca, cb), min(pa, pb), max(pa, pb)))
        for k in list(runs):
            if k not in now:
                start = runs.pop(k)
                if r - start >= 2:
                    found.append((start, r - start, k))
        for k in now:
            runs.setdefault(k, r)
    return found


def figures(path, player):
    m = Module(path)
    notes = m.notes()
    mix = render(bytes(m.bytes), player)
    m.row_s = len(mix) / RATE / len(m.rows)  # as the player times the rows
    fig = {"module": m.name, "seconds": len(mix) / RATE, "row_s": m.row_s}
    fig["dips"] = pad_dips(m, player, notes)
    fig["balance"] = balance(mix)
    fig["balance_all"] = float(db((mix[:, 0] ** 2).sum()) - db((mix[:, 1] ** 2).sum()))
    fig["vibrato"] = vibrato_rates(m, player, notes)
    fig["below120"], fig["below60"] = low_end(mix)
    bass = instruments_named(m, "bass")
    fig["bass_200_800"] = band_share(solo_render(m, player, bass), 200, 800) if bass else None
    fig["snare_without_kick"] = beat_figures(m, notes)
    fig["crashes"] = crash_rings(m, notes)
    fig["accents"] = accents(m, notes)
    fig["lufs"] = lufs(mix)
    fig["clashes"] = clashes(m, notes)

    def section(r0, r1):
        return lufs(mix[row_sample(m, r0) : row_sample(m, r1)])

    if "effects" in m.name or m.name.endswith("00d"):
        fig["sections"] = {"intro": section(0, 384), "orbit": section(384, 576),
                           "stars": section(576, 768), "slides": section(768, 1024),
                           "warp": section(1024, 1216), "title": section(1216, 1344)}
    impacts = instruments_named(m, "impact")
    pads = instruments_named(m, "pad")
    chord_rows = {n["row"] for n in notes if n["ins"] in pads}
    fig["impacts"] = [(n["row"], n["row"] in chord_rows) for n in notes
                      if n["ins"] in impacts and n["ch"] == min(o["ch"] for o in notes
                                                                if o["row"] == n["row"]
                                                                and o["ins"] in impacts)]
    # The last chord's fade: rows of falling volume on the pads after the last pad note.
    last = [n for n in notes if n["ins"] in pads]
    if last:
        final = max(last, key=lambda n: n["row"])
        fig["final_fade_rows"] = sum(
            1 for r, v in final.get("vol_at", {}).items() if r > final["row"] and v < final["vol"])
    # The loop: the first two bars against the last two.
    bars2 = row_sample(m, 32)
    fig["loop_step"] = float(db((mix[:bars2] ** 2).mean()) - db((mix[-bars2:] ** 2).mean()))
    keys = instruments_named(m, "piano", "keys")
    if keys:
        figs = set()
        by_bar = {}
        for n in notes:
            if n["ins"] in keys:
                by_bar.setdefault(n["row"] // 16, []).append((n["row"] % 16, n["pitch"]))
        for b, ns in by_bar.items():
            ns.sort()
            figs.add(tuple((r, p - ns[0][1]) for r, p in ns))
        fig["key_figures"] = len(figs)
    return fig


def show(fig):
    name = fig["module"]
    print("== %s (%.1f s, rows of %.1f ms)" % (name, fig["seconds"], 1000 * fig["row_s"]))
    d = [v for _, v in fig["dips"]]
    if d:
        worst = max(fig["dips"], key=lambda t: t[1])
        print("pad dips at %d chord changes: median %.1f dB, worst %.1f dB at row %d" % (
            len(d), float(np.median(d)), worst[1], worst[0]))
    b = fig["balance"]
    worst = max(b, key=lambda t: abs(t[1]))
    print("balance L-R: whole %+.2f dB, worst 10 s window %+.2f dB at %.0f s" % (
        fig["balance_all"], worst[1], worst[0]))
    v = fig["vibrato"]
    if v:
        rates = [t[2] for t in v]
        lo, hi = min(v, key=lambda t: t[2]), max(v, key=lambda t: t[2])
        print("vibrato over %d notes: %.1f..%.1f Hz (lowest at row %d pitch %s, highest at row "
              "%d pitch %s)" % (len(v), min(rates), max(rates), lo[0], lo[1], hi[0], hi[1]))
    print("energy below 120 Hz %.0f %% (below 60 Hz %.0f %%); bass in 200-800 Hz %s" % (
        100 * fig["below120"], 100 * fig["below60"],
        "%.0f %%" % (100 * fig["bass_200_800"]) if fig["bass_200_800"] is not None else "-"))
    print("snare beats without a kick: %d" % fig["snare_without_kick"])
    c = fig["crashes"]
    if c:
        print("crashes: %d, shortest ring %.2f s (row %d)" % (
            len(c), min(t[1] for t in c), min(c, key=lambda t: t[1])[0]))
    for k, (hi, lo, ours, mpt) in fig["accents"].items():
        print("accent %-12s volumes %2d/%2d: %.1f dB in our player, %.1f dB in libopenmpt" % (
            k, hi, lo, ours, mpt))
    print("loudness %.1f LUFS" % fig["lufs"])
    if "sections" in fig:
        print("sections (LUFS): " + ", ".join("%s %.1f" % kv for kv in fig["sections"].items()))
    if fig["impacts"]:
        print("impacts at rows %s; on a chord change: %d of %d" % (
            " ".join(str(r) for r, _ in fig["impacts"]), sum(1 for _, c in fig["impacts"] if c),
            len(fig["impacts"])))
    if "final_fade_rows" in fig:
        print("final chord fades over %d rows" % fig["final_fade_rows"])
    print("loop: first two bars %+.1f dB against the last two" % fig["loop_step"])
    if "key_figures" in fig:
        print("keys: %d distinct figures" % fig["key_figures"])
    cl = fig["clashes"]
    print("semitone clashes of 2 rows or more: %d%s" % (len(cl), "".join(
        "\n  row %d, %d rows, channels %d/%d, pitches %d/%d" % (s, n, *k) for s, n, k in cl)))


def check(fig):
    """The limits the music keeps; returns the ones missed."""
    bad = []
    if fig["dips"] and max(v for _, v in fig["dips"]) > 3:
        bad.append("a pad dip deeper than 3 dB")
    if max(abs(v) for _, v in fig["balance"]) > 1.5:
        bad.append("a 10 s window with the sides more than 1.5 dB apart")
    if fig["vibrato"] and not all(5 <= r <= 7 for _, _, r in fig["vibrato"]):
        bad.append("vibrato outside 5-7 Hz")
    if fig["below120"] > 0.55:
        bad.append("more than 55 % of the energy below 120 Hz")
    if fig["bass_200_800"] is not None and fig["bass_200_800"] < 0.2:
        bad.append("a bass without harmonics in 200-800 Hz")
    if fig["snare_without_kick"]:
        bad.append("snare beats without the kick")
    if fig["crashes"] and min(t[1] for t in fig["crashes"]) < 1.0:
        bad.append("a crash cut before a second")
    if any(ours < 4 for _, _, ours, _ in fig["accents"].values()):
        bad.append("accents less than 4 dB apart")
    if "sections" in fig and fig["sections"]["title"] < fig["sections"]["slides"] + 2:
        bad.append("a title less than 2 dB louder than the slide show")
    if "sections" in fig and fig.get("final_fade_rows", 0) < 8:
        bad.append("a final chord fading over fewer than 8 rows")
    if "sections" in fig and not all(c for _, c in fig["impacts"]):
        bad.append("an impact without a new chord")
    if "key_figures" in fig and (fig["loop_step"] > 3 or fig["key_figures"] < 3):
        bad.append("a loop that drops or keys with one figure")
    if fig["clashes"]:
        bad.append("semitone clashes")
    return bad


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--check", action="store_true")
    ap.add_argument("--player", default="openmpt123")
    ap.add_argument("modules", nargs="+")
    args = ap.parse_args()
    failed = False
    for path in args.modules:
        fig = figures(path, args.player)
        show(fig)
        if args.check:
            for b in check(fig):
                print("MISSED: " + b)
                failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
