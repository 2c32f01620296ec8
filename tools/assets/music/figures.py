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
  level          integrated loudness and true peak by ffmpeg's ebur128 filter
  handovers      the outgoing chord's level against the new one on the new chord's first row
  rubs           semitones and minor ninths of two rows or more within 12 dB of the loudest voice
  answers        bell notes off the chord that sounds under them
  kicks          kicks and impacts cut while above -20 dB of their own envelope
  stops          the step a cut or the next note leaves in our player's output
  lead           the lead samples' peak in steps, the lead against the drums (LU), also in
                 our own player with --ours module_render
  top end        the share of the energy in 2-6 kHz
  arc            effects: title over the orbit; credits: each chorus over the verse before
  copies         notes of channels 1 and 3 that copy channels 0 and 2

With --demo PROGRAM --data DIR it also runs the demo headless with the GUS
(--sound gus --gus-port 220 --wav) and measures its output: level, clipping,
the steps that rows without a drum add to the signal (one-sample jumps over the sound's
own), and the arc of both modules.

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
                        cur["stop_by"] = "cut" if n == 254 else "fade"
                        cur = None
                if c.get("ins", 0):
                    ins = c["ins"] - 1
                if n < 254 and ins is not None:
                    if cur is not None:
                        cur["end"] = r
                        cur["stop_by"] = "note"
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
            n["stop"] = n["end"]  # where the channel stops or strikes it again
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


def fast_length(n):
    """The smallest length of at least n whose only prime factors are 2, 3 and 5: a transform of
    that length is fast (one of a length with a large prime factor takes seconds)."""
    best = 1 << max(0, (n - 1).bit_length())
    p5 = 1
    while p5 < best:
        p35 = p5
        while p35 < best:
            m = p35
            while m < n:
                m *= 2
            best = min(best, m)
            p35 *= 3
        p5 *= 5
    return best


def power_spectrum(mono):
    """Power by frequency of a signal (zero-padded to a fast length), and the frequencies."""
    n = fast_length(len(mono))
    return np.abs(np.fft.rfft(mono, n)) ** 2, np.fft.rfftfreq(n, 1 / RATE)


def k_weighted(mono):
    """The K-weighting of loudness meters, applied in the frequency domain (over a zero-padded
    fast length, so that the filter does not wrap round)."""
    n = fast_length(len(mono) + RATE // 10)
    spectrum = np.fft.rfft(mono, n)
    f = np.fft.rfftfreq(n, 1 / RATE)
    s = 1j * f
    # High shelf of about +4 dB above 1.7 kHz and a high pass at 38 Hz (second order).
    w0 = 2 * math.pi * 1681.97
    shelf = (1.585 * s**2 * 4 * math.pi**2 + s * 2 * math.pi * w0 / 0.7071 * 1.2589 + w0**2) / (
        s**2 * 4 * math.pi**2 + s * 2 * math.pi * w0 / 0.7071 + w0**2)
    w1 = 2 * math.pi * 38.13
    high = (s**2 * 4 * math.pi**2) / (s**2 * 4 * math.pi**2 + s * 2 * math.pi * w1 / 0.5 + w1**2)
    return np.fft.irfft(spectrum * np.abs(shelf * high), n)[: len(mono)]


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
    p, f = power_spectrum(x.sum(axis=1))
    total = p.sum()
    return float(p[f < 120].sum() / total), float(p[f < 60].sum() / total)


def band_share(x, lo, hi):
    p, f = power_spectrum(x.sum(axis=1))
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


def long_runs(per_row):
    """Keys that stay in the rows' sets for two rows or longer: (first row, rows, key), in the
    order the runs end. One still running at the last row is not counted."""
    runs, found = {}, []
    for r, now in enumerate(per_row):
        for k in list(runs):
            if k not in now:
                start = runs.pop(k)
                if r - start >= 2:
                    found.append((start, r - start, k))
        for k in now:
            runs.setdefault(k, r)
    return found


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
    per_row = []
    for voices in sounding:
        now = set()
        for i, (ca, pa) in enumerate(voices):
            for cb, pb in voices[i + 1 :]:
                if ca != cb and abs(pa - pb) % 12 == 1 and abs(pa - pb) != 11 and \
                        abs(pa - pb) in (1, 13, 25):
                    now.add((min(ca, cb), max(ca, cb), min(pa, pb), max(pa, pb)))
        per_row.append(now)
    return long_runs(per_row)


def write_wav(path, x):
    pcm = np.clip(np.round(x * 32768), -32768, 32767).astype("<i2")
    w = wave.open(path, "wb")
    w.setnchannels(2)
    w.setsampwidth(2)
    w.setframerate(RATE)
    w.writeframes(pcm.tobytes())
    w.close()


def ebur128(x, spans=()):
    """Integrated loudness and true peak by ffmpeg's ebur128 filter (peak=true), of the whole
    signal and of each (start, end) span in seconds: a list of (LUFS, dBTP)."""
    out = []
    with tempfile.TemporaryDirectory() as tmp:
        wav = os.path.join(tmp, "x.wav")
        write_wav(wav, x)
        for span in [None] + list(spans):
            trim = [] if span is None else ["-ss", "%.3f" % span[0], "-to", "%.3f" % span[1]]
            r = subprocess.run(
                ["ffmpeg", "-hide_banner", "-nostats"] + trim +
                ["-i", wav, "-af", "ebur128=peak=true", "-f", "null", "-"],
                check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True).stderr
            summary = r[r.rfind("Summary:"):]
            i = float(re.search(r"I:\s+(-?[0-9.]+|-inf) LUFS", summary).group(1))
            p = re.search(r"Peak:\s+(-?[0-9.]+|-inf) dBFS", summary)
            out.append((i, float(p.group(1)) if p else -99.0))
    return out


def envelope_db(s, t):
    """The sample's level at t seconds after its start (played at its C2 rate), dB below its
    loudest 10 ms."""
    key = "_env"
    if key not in s:
        size = max(1, int(0.01 * s["c2"]))
        d = s["data"]
        if s["looped"]:
            d = np.concatenate([d[: s["le"]], np.tile(d[s["lb"] : s["le"]], 8)])
        n = max(1, len(d) // size)
        p = (d[: n * size] ** 2).reshape(n, size).mean(axis=1)
        s[key] = (db(p) - db(p.max()), size / s["c2"], db(p.max()))
    env, step, _ = s[key]
    k = int(t / step)
    if k >= len(env):
        return -99.0 if not s["looped"] else float(env[-1])
    return float(env[k])


def sample_db(s):
    envelope_db(s, 0)
    return float(s["_env"][2])


def cut_steps(m, notes):
    """Sounds that a cut or the next note stops outright (a stop is instant; volume changes
    ramp): the largest step each leaves in our player's output, in full scale, on one side.
    Drums that a drum stops are left to the drum figures (a new drum starts there)."""
    gf1 = 0.248  # one voice at volume 63 (GF1 value 57280)
    out = []
    strikes = {(n["ch"], n["row"]): n for n in notes}
    for n in notes:
        how = n.get("stop_by")
        if how not in ("cut", "note"):
            continue
        s = m.samples[n["ins"]]
        nxt = strikes.get((n["ch"], n["stop"]))
        if s["drum"] and nxt is not None and m.samples[nxt["ins"]]["drum"]:
            continue
        if how == "note" and nxt is not None and not nxt["struck"]:
            continue  # legato: the voice bends on
        vol = n["vol"]
        for r in sorted(n.get("vol_at", {})):
            if r < n["stop"]:
                vol = n["vol_at"][r]
        rate = s["c2"] * 2 ** (m.semis(n) / 12)
        pos = int((n["stop"] - n["row"]) * m.row_s * rate)
        d = s["data"]
        if s["looped"] and pos >= s["le"]:
            pos = s["lb"] + (pos - s["lb"]) % max(1, s["le"] - s["lb"])
        if pos >= len(d):
            continue
        peak = float(np.abs(d[max(pos - int(0.01 * rate), 0) : pos + 1]).max())
        out.append((n["stop"], s["name"], gf1 * peak * 10 ** (player_db(vol) / 20)))
    return out


def kick_cuts(m, notes):
    """Kicks and impacts that their channel cuts (strikes again or stops) while they are above
    -20 dB of their own envelope: (row, instrument, level at the cut)."""
    hits = instruments_named(m, "kick", "impact")
    out = []
    for n in notes:
        if n["ins"] not in hits:
            continue
        s = m.samples[n["ins"]]
        rate = s["c2"] * 2 ** (m.semis(n) / 12)
        t = (n["stop"] - n["row"]) * m.row_s * s["c2"] / rate
        level = envelope_db(s, t)
        if level > -20:
            out.append((n["row"], s["name"], level))
    return out


def pad_chord(m, n):
    return {(n["pitch"] + t) % 12 for t in m.samples[n["ins"]]["chord"]}


def vol_db(v, ours):
    return player_db(v) if ours else 20 * math.log10(max(v, 0.5) / 63)


def handovers(m, notes, ours):
    """At every chord change: the old chord's level on the new chord's first row, dB against the
    new chord (our player's volume table, or the linear one of other players)."""
    pads = instruments_named(m, "pad")
    by_ch = {}
    for n in notes:
        if n["ins"] in pads:
            by_ch.setdefault(n["ch"], []).append(n)
    out = []
    for n in notes:
        if n["ins"] not in pads or not n["struck"]:
            continue
        r = n["row"]
        for ch, ns in by_ch.items():
            if ch == n["ch"]:
                continue
            for o in ns:
                if o["row"] < r < o["end"] and pad_chord(m, o) != pad_chord(m, n):
                    v = o["vol"]
                    for rr in sorted(o.get("vol_at", {})):
                        if rr <= r:
                            v = o["vol_at"][rr]
                    out.append((r, vol_db(v, ours) - vol_db(n["vol"], ours)))
    return out


def voice_levels(m, notes):
    """The level of every pitched voice on every row: row -> [(channel, pitch, dB)]. A chord
    sample gives one voice a tone; one-shots follow their sample's envelope."""
    rows = [[] for _ in m.rows]
    for n in notes:
        if n["pitch"] is None:
            continue
        s = m.samples[n["ins"]]
        chord = s["chord"]
        base = sample_db(s) - 10 * math.log10(len(chord))
        vol = n["vol"]
        at = n.get("vol_at", {})
        for r in range(n["row"], min(n["end"], len(m.rows))):
            vol = at.get(r, vol)
            level = base + envelope_db(s, (r - n["row"] + 0.5) * m.row_s) + vol_db(vol, False)
            for t in chord:
                rows[r].append((n["ch"], n["pitch"] + t, level))
    return rows


def rubs(m, notes):
    """Voices whose pitch classes lie a semitone apart (a semitone, a minor ninth or a major
    seventh in any octave), both within 12 dB of the loudest pitched voice of the row, for two
    rows or longer: (first row, rows, pitches)."""
    per_row = []
    for voices in voice_levels(m, notes):
        now = set()
        if voices:
            top = max(v[2] for v in voices)
            loud = [v for v in voices if v[2] >= top - 12]
            for i, (ca, pa, _) in enumerate(loud):
                for cb, pb, _ in loud[i + 1 :]:
                    if ca != cb and abs(pa - pb) % 12 in (1, 11):
                        now.add((min(pa, pb), max(pa, pb)))
        per_row.append(now)
    # Runs that last to the song's end count too.
    return long_runs(per_row + [set()])


def answers_off_chord(m, notes):
    """Answers (bell notes softer than the bell note before them on their channel, within a
    bar) whose pitch is not a tone of the pad chord struck last before them."""
    bells = instruments_named(m, "bell")
    last = {}
    pads = sorted((n for n in notes if n["ins"] in instruments_named(m, "pad")),
                  key=lambda n: n["row"])
    out = []
    for n in sorted(notes, key=lambda n: (n["ch"], n["row"])):
        if n["ins"] not in bells or n["pitch"] is None:
            continue
        before = last.get(n["ch"])
        last[n["ch"]] = n
        if not before or n["row"] - before["row"] > 16 or n["vol"] >= before["vol"]:
            continue
        under = [p for p in pads if p["row"] <= n["row"] < p["end"]]
        if not under:
            continue
        chord = pad_chord(m, max(under, key=lambda p: p["row"]))
        if n["pitch"] % 12 not in chord:
            out.append((n["row"], n["pitch"]))
    return out


def copies(m, notes):
    """The share of the notes of channel 1 (3) that channel 0 (2) plays on the same row with the
    same note and instrument."""
    out = {}
    for a, b in ((0, 1), (2, 3)):
        mine = {(n["row"], n["written"], n["ins"]) for n in notes if n["ch"] == a}
        theirs = [n for n in notes if n["ch"] == b]
        if theirs:
            same = sum(1 for n in theirs if (n["row"], n["written"], n["ins"]) in mine)
            out["%d/%d" % (a, b)] = same / len(theirs)
    return out


def lead_peak(m):
    steps = [int(round(np.abs(s["data"]).max() * 128)) for s in m.samples
             if any(w in s["name"].lower() for w in ("lead", "flute"))]
    return min(steps) if steps else None


def effects_spans(row_s, t0=0.0):
    """Seconds of the effects module's orbit (orders 6..8) and title (19..20) from its row 0."""
    return [(t0 + 384 * row_s, t0 + 576 * row_s), (t0 + 1216 * row_s, t0 + 1320 * row_s)]


def credits_spans(row_s, t0=0.0):
    """Seconds of the credits' first verse, first chorus, second verse, second chorus."""
    return [(t0 + a * 64 * row_s, t0 + (a + 2) * 64 * row_s) for a in (2, 4, 6, 10)]


def ours_render(m, program, data):
    """The module through the project's own loader, player and GF1 (module_render), whole."""
    ticks = 33 if m.speed == 10 else 55
    with tempfile.TemporaryDirectory() as tmp:
        open(os.path.join(tmp, m.name), "wb").write(data)
        wav = os.path.join(tmp, "m.wav")
        subprocess.run([program, tmp, m.name, "0", str(ticks), "%.1f" % (len(m.rows) * m.row_s),
                        wav], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        w = wave.open(wav)
        pcm = np.frombuffer(w.readframes(w.getnframes()), np.int16).reshape(-1, 2)
    return pcm.astype(float) / 32768


def demo_figures(program, data):
    """The demo's own GUS output of a full run from part 0 (its WAV and event log)."""
    with tempfile.TemporaryDirectory() as tmp:
        wav, log = os.path.join(tmp, "run.wav"), os.path.join(tmp, "run.jsonl")
        subprocess.run([program, "--headless", "--sound", "gus", "--gus-port", "220", "--data",
                        data, "--wav", wav, "--events", log],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        w = wave.open(wav)
        raw = np.frombuffer(w.readframes(w.getnframes()), np.int16).reshape(-1, 2)
        events = [l for l in open(log)]
    x = raw.astype(float) / 32768
    tick = 1193182.0 / 4244.0
    effects = Module(os.path.join(data, "zt.00d"))
    credits = Module(os.path.join(data, "zt.00e"))
    syncs = [float(re.search(r'"t":([0-9.]+)', l).group(1)) for l in events if '"sync"' in l]
    credits_at = [float(re.search(r'"t":([0-9.]+)', l).group(1)) for l in events
                  if '"part_begin"' in l and "run_credits" in l]
    fig = {"clipped": int((np.abs(raw.astype(int)) >= 32767).sum())}
    e_row, c_row = 33 / tick, 55 / tick
    # Row 0 of each module: the first mark is at row 32; the credits start with their part and
    # play their first row one row period later.
    e0 = syncs[0] - 32 * e_row if syncs else None
    c0 = credits_at[0] + c_row if credits_at else None
    spans = []
    if e0 is not None:
        spans += effects_spans(e_row, e0)
    if c0 is not None:
        spans += credits_spans(c_row, c0)
    # The run may end inside the last span (the greetings end the program): what is left of it
    # counts if it is 10 s or more.
    end = len(x) / RATE
    spans = [(a, min(b, end)) for a, b in spans if min(b, end) - a >= 10]
    res = ebur128(x, spans)
    fig["lufs"], fig["peak"] = res[0]
    if e0 is not None:
        fig["title_over_orbit"] = res[2][0] - res[1][0]
    if c0 is not None and len(res) >= 7:
        fig["chorus_over_verse"] = [res[-3][0] - res[-4][0], res[-1][0] - res[-2][0]]
    # Steps that the player's rows add. The driver stops and restarts every sounding voice on
    # every row, and a voice that is stopped when the card makes a sample gives nothing to it:
    # a one-sample gap, whatever the music. Those gaps (a sample far off the line through its
    # neighbours, next to a row's tick) are counted apart and bridged; then at each row's tick
    # the largest one-sample jump of the 2 ms from the tick over the largest of the 20 ms on
    # either side of them (the sound's own steepness, which repeats with its period) is the
    # step the row adds, on rows where no drum starts. The ticks run on one grid from the
    # first mark on.
    fig["jump_all"] = float(np.abs(np.diff(x, axis=0)).max())
    y = x.copy()
    gaps = []
    steps = []
    if syncs:
        grid = syncs[0]
        ticks_to = lambda t: grid + math.ceil((t - grid) * tick - 1e-6) / tick
        timeline = [(effects, syncs[0] - 32 * e_row, e_row, len(effects.rows))]
        if credits_at:
            first = ticks_to(credits_at[0]) + 54 / tick
            timeline.append((credits, first, c_row, None))
        ticks = []
        for mod, t0, row_s, count in timeline:
            drum_rows = {n["row"] for n in mod.notes() if mod.samples[n["ins"]]["drum"]}
            r = 0
            while (count is None or r < count) and (t0 + r * row_s) * RATE + 0.02 * RATE < len(x):
                ticks.append((int(round((t0 + r * row_s) * RATE)), r % len(mod.rows) in drum_rows))
                r += 1
        for a, _ in ticks:
            for k in range(a - 4, a + 5):
                line = (y[k - 1] + y[k + 1]) / 2
                off = np.abs(y[k] - line)
                if off.max() > 0.02 and off.max() > 2 * np.abs(y[k + 1] - y[k - 1]).max():
                    gaps.append(float(off.max()))
                    y[k] = line
        jump = np.abs(np.diff(y, axis=0)).max(axis=1)
        for a, drum in ticks:
            if not drum:
                near = int(0.002 * RATE)
                at = jump[a - 4 : a + near].max()
                around = max(jump[a - int(0.02 * RATE) : a - 5].max(),
                             jump[a + near : a + int(0.02 * RATE)].max())
                steps.append((float(at - around), a / RATE))
    fig["gaps"], fig["gap_max"] = len(gaps), max(gaps, default=0.0)
    worst = max(steps) if steps else (0.0, 0.0)
    fig["jump_max"], fig["jump_at"] = worst
    fig["jumps"] = sum(1 for v, _ in steps if v > 0.05)
    return fig


def show_demo(fig):
    print("== the demo's GUS output")
    print("level %.1f LUFS, true peak %.1f dBTP, %d samples clipped" % (
        fig["lufs"], fig["peak"], fig["clipped"]))
    if "title_over_orbit" in fig:
        print("title over the orbit: %+.1f LU" % fig["title_over_orbit"])
    if "chorus_over_verse" in fig:
        print("credits choruses over the verse before: %s LU" % " ".join(
            "%+.1f" % v for v in fig["chorus_over_verse"]))
    print("one-sample gaps of a restarted voice (the driver's): %d, largest %.3f" % (
        fig["gaps"], fig["gap_max"]))
    print("steps at row starts without a drum: largest %.3f at %.2f s, %d above 0.05 "
          "(largest one-sample jump anywhere %.3f)" % (fig["jump_max"], fig["jump_at"],
                                                       fig["jumps"], fig["jump_all"]))


def check_demo(fig):
    bad = []
    if not -16 <= fig["lufs"] <= -12 or fig["peak"] > -1:
        bad.append("the demo's output outside -16..-12 LUFS or above -1 dBTP")
    if fig["clipped"]:
        bad.append("clipping in the GF1 mix")
    if fig.get("title_over_orbit", 99) < 2:
        bad.append("a title less than 2 LU louder than the orbit (GUS)")
    if any(v < 1.5 for v in fig.get("chorus_over_verse", [])):
        bad.append("a chorus less than 1.5 LU over its verse (GUS)")
    if fig["jumps"]:
        bad.append("steps above 0.05 at row starts without a drum")
    return bad


def figures(path, player, ours=None):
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
    effects = "sections" in fig
    spans = effects_spans(m.row_s) if effects else credits_spans(m.row_s)
    res = ebur128(mix, [s for s in spans if s[1] <= len(mix) / RATE])
    fig["ebu_lufs"], fig["ebu_peak"] = res[0]
    if effects:
        fig["title_over_orbit"] = res[2][0] - res[1][0]
    elif len(res) == 5:
        fig["chorus_over_verse"] = [res[2][0] - res[1][0], res[4][0] - res[3][0]]
    fig["handover"] = max((d for _, d in handovers(m, notes, False)), default=None)
    fig["handover_ours"] = max((d for _, d in handovers(m, notes, True)), default=None)
    fig["rubs"] = rubs(m, notes)
    fig["answers_off"] = answers_off_chord(m, notes)
    fig["kick_cuts"] = kick_cuts(m, notes)
    fig["cut_steps"] = [c for c in cut_steps(m, notes) if c[2] > 0.05]
    fig["cut_step_max"] = max((c for c in cut_steps(m, notes)), key=lambda c: c[2], default=None)
    fig["lead_peak"] = lead_peak(m)
    leads = instruments_named(m, "lead", "flute")
    drums = {i for i, s in enumerate(m.samples) if s["drum"]}
    lead_lu = ebur128(solo_render(m, player, leads))[0][0]
    drum_lu = ebur128(solo_render(m, player, drums))[0][0]
    fig["lead_lu"], fig["drum_lu"] = lead_lu, drum_lu
    if ours:
        # The same in our player, whose volume table is not linear.
        fig["lead_lu_ours"] = ebur128(ours_render(m, ours, m.solo(lambda ch, i: i in leads)))[0][0]
        fig["drum_lu_ours"] = ebur128(ours_render(m, ours, m.solo(lambda ch, i: i in drums)))[0][0]
    fig["top"] = band_share(mix, 2000, 6000)
    fig["copies"] = copies(m, notes)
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
    print("level (ebur128) %.1f LUFS, true peak %.1f dBTP" % (fig["ebu_lufs"], fig["ebu_peak"]))
    if "title_over_orbit" in fig:
        print("title over the orbit: %+.1f LU" % fig["title_over_orbit"])
    if "chorus_over_verse" in fig:
        print("choruses over the verse before: %s LU" % " ".join(
            "%+.1f" % v for v in fig["chorus_over_verse"]))
    if fig["handover"] is not None:
        print("old chord on the new one's first row: at most %+.1f dB (our player %+.1f dB)" % (
            fig["handover"], fig["handover_ours"]))
    print("rubs of 2 rows or more within 12 dB of the loudest voice: %d%s" % (
        len(fig["rubs"]), "".join("\n  row %d, %d rows, pitches %d/%d" % (s, n, *k)
                                  for s, n, k in fig["rubs"][:12])))
    print("bell notes off the chord: %d %s" % (len(fig["answers_off"]), fig["answers_off"][:8]))
    kc = fig["kick_cuts"]
    print("kicks and impacts cut above -20 dB: %d%s" % (len(kc), (
        ", loudest cut %.1f dB (row %d, %s)" % (max(kc, key=lambda t: t[2])[2],
                                                 max(kc, key=lambda t: t[2])[0],
                                                 max(kc, key=lambda t: t[2])[1])) if kc else ""))
    cs = fig["cut_step_max"]
    print("sounds stopped outright: largest step %.3f of full scale in our player%s; %d above "
          "0.05" % (cs[2] if cs else 0, " (row %d, %s)" % (cs[0], cs[1]) if cs else "",
                    len(fig["cut_steps"])))
    print("lead samples peak at %s steps; lead %.1f LUFS, drums %.1f LUFS (%+.1f LU)" % (
        fig["lead_peak"], fig["lead_lu"], fig["drum_lu"], fig["lead_lu"] - fig["drum_lu"]))
    if "lead_lu_ours" in fig:
        print("in our player: lead %.1f LUFS, drums %.1f LUFS (%+.1f LU)" % (
            fig["lead_lu_ours"], fig["drum_lu_ours"], fig["lead_lu_ours"] - fig["drum_lu_ours"]))
    print("energy in 2-6 kHz %.1f %%" % (100 * fig["top"]))
    print("copies: %s" % ", ".join("channels %s %.0f %%" % (k, 100 * v)
                                  for k, v in fig["copies"].items()))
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
    if not -16 <= fig["ebu_lufs"] <= -12 or fig["ebu_peak"] > -1:
        bad.append("a level outside -16..-12 LUFS or a true peak above -1 dBTP")
    if fig.get("title_over_orbit", 99) < 2:
        bad.append("a title less than 2 LU louder than the orbit")
    if any(v < 1.5 for v in fig.get("chorus_over_verse", [])):
        bad.append("a chorus less than 1.5 LU over the verse before it")
    if fig["handover"] is not None and max(fig["handover"], fig["handover_ours"]) > -12:
        bad.append("an old chord within 12 dB of the new one on its first row")
    if fig["rubs"]:
        bad.append("semitone or minor-ninth rubs within 12 dB of the loudest voice")
    if fig["answers_off"]:
        bad.append("bell notes off the chord")
    if fig["kick_cuts"]:
        bad.append("kicks or impacts cut above -20 dB of their envelope")
    if fig["cut_steps"]:
        bad.append("sounds stopped outright above 0.05 of full scale")
    if fig["lead_peak"] is not None and fig["lead_peak"] < 120:
        bad.append("lead samples peaking under 120 steps")
    if abs(fig["lead_lu"] - fig["drum_lu"]) > 3:
        bad.append("the lead more than 3 LU from the drums")
    if "lead_lu_ours" in fig and abs(fig["lead_lu_ours"] - fig["drum_lu_ours"]) > 3:
        bad.append("the lead more than 3 LU from the drums in our player")
    if fig["top"] < 0.05:
        bad.append("less than 5 % of the energy in 2-6 kHz")
    if any(v > 0.25 for v in fig["copies"].values()):
        bad.append("channels 1 or 3 copying more than a quarter of their notes from 0 or 2")
    return bad


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--check", action="store_true")
    ap.add_argument("--player", default="openmpt123")
    ap.add_argument("--demo", help="the demo program, to measure its GUS output")
    ap.add_argument("--data", help="the demo's data folder (with --demo)")
    ap.add_argument("--ours", help="module_render, to measure the lead in our own player too")
    ap.add_argument("modules", nargs="*", help="modules to measure (none: with --demo, only the run)")
    args = ap.parse_args()
    if not args.modules and not args.demo:
        ap.error("name a module, or --demo")
    failed = False
    if args.demo:
        if not args.data and not args.modules:
            ap.error("--demo needs --data or a module in the data folder")
        fig = demo_figures(args.demo, args.data or os.path.dirname(args.modules[0]))
        show_demo(fig)
        if args.check:
            for b in check_demo(fig):
                print("MISSED: " + b)
                failed = True
    for path in args.modules:
        fig = figures(path, args.player, args.ours)
        show(fig)
        if args.check:
            for b in check(fig):
                print("MISSED: " + b)
                failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
