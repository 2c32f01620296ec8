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
  melody         when it is first heard, its steps, its motif's rhythm and returns, and 8-bar
                 phrases back note for note
  chords         each section's chords, and whether it goes elsewhere
  mix            by section: the lead over the pads, the drums against the pads (both players);
                 the pads' level and band; the share above 6 kHz; the kick's decay; the low
                 band left against right
  seam           rows more than 3 dB under both neighbours (the credits' loop seam)
  intro, end     the intro's opening and build; the final chord's ring

With --demo PROGRAM --data DIR it also runs the demo headless with the GUS
(--sound gus --gus-port 220 --wav) and measures its output: level, loudness range,
clipping, the intro, the steps that rows without a drum add to the signal (one-sample
jumps over the sound's own), and the arc of both modules; with --demo and no module, only
that.

With --check it also compares the figures with the limits the music keeps and
exits with 1 if one is missed. Needs Debian's python3-numpy and openmpt123.
"""

import argparse
import concurrent.futures
import hashlib
import math
import os
import re
import struct
import subprocess
import sys
import tempfile
import wave
import weakref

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


_POOL = concurrent.futures.ThreadPoolExecutor(max_workers=4)
_RENDERS = {}


def _read_wav(path):
    """The samples as the file has them (16-bit stereo): renders are kept as these, a quarter
    of their size as floats, and made floats each time they are used (see _samples)."""
    w = wave.open(path)
    return np.frombuffer(w.readframes(w.getnframes()), np.int16).reshape(-1, 2)


def _samples(pcm):
    return pcm.astype(float) / 32768


def _openmpt(data, player):
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "m.s3m")
        wav = os.path.join(tmp, "m.wav")
        open(src, "wb").write(data)
        subprocess.run(
            [player, "--batch", "--no-float", "--samplerate", str(RATE), "-q", "--force",
             "-o", wav, src],
            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return _read_wav(wav)


def _cached(key, job):
    """A render started once (in the background, beside the others) and shared."""
    if key not in _RENDERS:
        _RENDERS[key] = _POOL.submit(job)
    return _RENDERS[key]


def render(data, player, wait=True):
    data = bytes(data)
    f = _cached((player, hashlib.sha1(data).hexdigest()), lambda: _openmpt(data, player))
    return _samples(f.result()) if wait else f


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


_K_GAIN = {}


def k_gain(n):
    """The K-weighting's gain at each frequency of a transform of length n (kept by n)."""
    if n not in _K_GAIN:
        s = 1j * np.fft.rfftfreq(n, 1 / RATE)
        # High shelf of about +4 dB above 1.7 kHz and a high pass at 38 Hz (second order).
        w0 = 2 * math.pi * 1681.97
        shelf = (1.585 * s**2 * 4 * math.pi**2 + s * 2 * math.pi * w0 / 0.7071 * 1.2589 +
                 w0**2) / (s**2 * 4 * math.pi**2 + s * 2 * math.pi * w0 / 0.7071 + w0**2)
        w1 = 2 * math.pi * 38.13
        high = (s**2 * 4 * math.pi**2) / (s**2 * 4 * math.pi**2 + s * 2 * math.pi * w1 / 0.5 +
                                          w1**2)
        _K_GAIN[n] = np.abs(shelf * high)
    return _K_GAIN[n]


def k_weighted(mono):
    """The K-weighting of loudness meters, applied in the frequency domain (over a zero-padded
    fast length, so that the filter does not wrap round)."""
    n = fast_length(len(mono) + RATE // 10)
    return np.fft.irfft(np.fft.rfft(mono, n) * k_gain(n), n)[: len(mono)]


_K_POWER = {}


def k_power(x):
    """The K-weighted power of a stereo signal, sample by sample; worked out once a signal and
    kept while the signal lives."""
    got = _K_POWER.get(id(x))
    if got is None or got[0]() is not x:
        kw = np.stack([k_weighted(x[:, 0]), k_weighted(x[:, 1])], axis=1)
        got = _K_POWER[id(x)] = (weakref.ref(x), (kw**2).sum(axis=1))
        weakref.finalize(x, _K_POWER.pop, id(x), None)
    return got[1]


def lufs(x, a=0, b=None):
    """Integrated loudness with the usual gates (400 ms blocks, 75 % overlap), of samples
    [a, b) of x (weighted as part of the whole signal)."""
    p = k_power(x)[a:b]
    if len(p) < RATE // 2:
        return -99.0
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


def solo(m, ins=None, channel=None):
    """The module with only the notes of instruments `ins` (on `channel`) left sounding."""
    def keep(ch, i):
        return (ins is None or i in ins) and (channel is None or ch == channel)
    return m.solo(keep)


def solo_render(m, player, ins=None, channel=None, wait=True):
    return render(solo(m, ins, channel), player, wait)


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
    # Every trial rate at once: the least-squares fit of each by its normal equations.
    t = np.arange(len(inst)) * step
    rates = np.arange(2.5, 20.0, 0.02)
    w = 2 * math.pi * rates[:, None] * t[None, :]
    basis = np.stack([np.sin(w), np.cos(w), np.ones_like(w), np.broadcast_to(t, w.shape)], axis=2)
    coef = np.linalg.solve(np.einsum("fti,ftj->fij", basis, basis),
                           np.einsum("fti,t->fi", basis, inst)[:, :, None])[:, :, 0]
    res = ((np.einsum("fti,fi->ft", basis, coef) - inst) ** 2).sum(axis=1)
    rate = float(rates[int(np.argmin(res))])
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


def loudness_range(x):
    """EBU R128 loudness range (LRA, LU) by ffmpeg's ebur128 filter."""
    with tempfile.TemporaryDirectory() as tmp:
        wav = os.path.join(tmp, "x.wav")
        write_wav(wav, x)
        r = subprocess.run(["ffmpeg", "-hide_banner", "-nostats", "-i", wav, "-af", "ebur128",
                            "-f", "null", "-"],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                           text=True).stderr
    return float(re.search(r"LRA:\s+(-?[0-9.]+) LU", r[r.rfind("Summary:"):]).group(1))


def short_term(x, t0, t1):
    """The loudest short-term loudness (3 s windows, every 0.1 s) between t0 and t1 s."""
    a, b = max(0, int(t0 * RATE)), min(len(x), int(t1 * RATE))
    seg = x[a:b]
    kw = np.stack([k_weighted(seg[:, 0]), k_weighted(seg[:, 1])], axis=1)
    c = np.concatenate([[0], np.cumsum((kw**2).sum(axis=1))])
    win, hop = 3 * RATE, RATE // 10
    starts = np.arange(0, max(1, len(kw) - win + 1), hop)
    z = (c[np.minimum(starts + win, len(kw))] - c[starts]) / win
    return float(-0.691 + db(z).max())


def windows_lufs(x, t0, t1, size=10.0):
    """Integrated loudness of consecutive windows of `size` s between t0 and t1."""
    out = []
    t = t0
    while t + size <= t1 + 0.01:
        out.append(lufs(x, int(t * RATE), int((t + size) * RATE)))
        t += size
    return out


def melody(m, notes):
    """The melody: the lead's or flute's notes on the channel that plays most of them."""
    leads = instruments_named(m, "lead", "flute")
    count = {}
    for n in notes:
        if n["ins"] in leads:
            count[n["ch"]] = count.get(n["ch"], 0) + 1
    if not count:
        return []
    ch = max(count, key=count.get)
    return sorted((n for n in notes if n["ch"] == ch and n["ins"] in leads), key=lambda n: n["row"])


def hook_figures(m, notes):
    """The melody as a listener follows it: when it is first heard, how much of it moves by step,
    whether its opening two bars (the motif) have a rhythm of their own (a repeated note or a
    note struck off the beat and held over the next) and come back (transposed or not, with the
    same rhythm), and how often one 8-bar phrase comes back note for note."""
    mel = melody(m, notes)
    if len(mel) < 2:
        return None
    steps = [abs(b["pitch"] - a["pitch"]) for a, b in zip(mel, mel[1:])]
    out = {"first_s": mel[0]["row"] * m.row_s,
           "step_share": sum(1 for d in steps if d <= 2) / len(steps)}
    bar0 = mel[0]["row"] - mel[0]["row"] % 16

    def figure(start, rows):
        ns = [n for n in mel if start <= n["row"] < start + rows]
        return tuple((n["row"] - start, n["pitch"] - ns[0]["pitch"], min(n["end"], start + rows)
                      - n["row"]) for n in ns) if ns else ()

    motif = figure(bar0, 32)
    rhythm = tuple((r, length) for r, _, length in motif)
    out["motif_notes"] = len(motif)
    repeated = any(a[1] == b[1] for a, b in zip(motif, motif[1:]))
    syncopated = any(r % 4 and (r % 4) + length > 4 for r, _, length in motif)
    out["motif_rhythm"] = ("repeated note " if repeated else "") + ("syncopation" if syncopated
                                                                    else "")
    bars = sorted({n["row"] - n["row"] % 16 for n in mel})
    out["motif_returns"] = sum(1 for b in bars if b >= bar0 + 32 and
                               tuple((r, length) for r, _, length in figure(b, 32)) == rhythm)
    # 8-bar phrases from every bar on which the melody plays, counted where they do not overlap.
    seen = {}
    for b in bars:
        ns = [n for n in mel if b <= n["row"] < b + 128]
        if len(ns) < 8:
            continue
        key = tuple((n["row"] - b, n["pitch"], n["end"] - n["row"]) for n in ns)
        if all(b >= e + 128 for e in seen.get(key, [])):
            seen.setdefault(key, []).append(b)
    out["phrase_repeats"] = max((len(v) for v in seen.values()), default=0)
    return out


CHORD_NAMES = ["C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"]


def chord_name(m, n):
    """The pad note's chord, as its root and quality (from the triad in the sample's name)."""
    tones = sorted({(n["pitch"] + t) % 12 for t in m.samples[n["ins"]]["chord"]})
    for root in tones:
        rel = {(t - root) % 12 for t in tones}
        if rel >= {0, 4, 7}:
            return CHORD_NAMES[root]
        if rel >= {0, 3, 7}:
            return CHORD_NAMES[root] + "m"
    return "?"


def section_chords(m, notes, sections):
    """Each section's chords, and whether it goes elsewhere: at most half of its pad notes on
    the module's four commonest chords."""
    pads = instruments_named(m, "pad")
    struck = [(n["row"], chord_name(m, n)) for n in notes if n["ins"] in pads and n["struck"]]
    count = {}
    for _, c in struck:
        count[c] = count.get(c, 0) + 1
    home = set(sorted(count, key=count.get, reverse=True)[:4])
    out = {}
    for name, (r0, r1) in sections.items():
        cs = [c for r, c in struck if r0 <= r < r1]
        if cs:
            away = sum(1 for c in cs if c not in home) / len(cs)
            out[name] = (sorted(set(cs)), away)
    return home, out


def row_levels(x, m):
    """The level of every row of a render, dB (mean power of both sides)."""
    return [float(db((x[row_sample(m, r) : max(row_sample(m, r + 1), row_sample(m, r) + 1)]
                      ** 2).mean())) for r in range(len(m.rows))
            if row_sample(m, r + 1) <= len(x)]


def seam(row, rows):
    """Whether a row lies within two rows of the loop's seam (the last row and row 0)."""
    return row < 2 or row >= rows - 2


def holes(levels, wrap):
    """Rows more than 3 dB under both neighbours (with `wrap`, the last row's next is row 0):
    (row, dB under the quieter neighbour), worst first."""
    out = []
    n = len(levels)
    for r in range(n):
        if r == 0 and not wrap or r == n - 1 and not wrap:
            continue
        near = min(levels[r - 1], levels[(r + 1) % n])
        if levels[r] < near - 3 and near > -60:
            out.append((r, near - levels[r]))
    return sorted(out, key=lambda t: -t[1])


def low_balance(x):
    """Left minus right of the band under 250 Hz in every 10 s window (1 s apart), dB."""
    lows = []
    for side in (0, 1):
        n = fast_length(len(x))
        spectrum = np.fft.rfft(x[:, side], n)
        spectrum[np.fft.rfftfreq(n, 1 / RATE) >= 250] = 0
        lows.append(np.fft.irfft(spectrum, n)[: len(x)])
    return balance(np.stack(lows, axis=1))


def kick_decay(m, notes):
    """The loudest level (dB under its peak) at which a kick is cut or its sample ends."""
    kicks = instruments_named(m, "kick")
    worst = -99.0
    for n in notes:
        if n["ins"] not in kicks:
            continue
        s = m.samples[n["ins"]]
        rate = s["c2"] * 2 ** (m.semis(n) / 12)
        t = min((n["stop"] - n["row"]) * m.row_s * rate, len(s["data"]) - 1) / s["c2"]
        worst = max(worst, envelope_db(s, min(t, (len(s["data"]) - 1) / s["c2"] - 0.011)))
    return worst


def mix_figures(m, notes, sections, x_lead, x_pad, x_drum):
    """Per section: the lead over the pads and the drums against the pads (LU) where they
    play: where notes of theirs start in half the section's bars or more."""
    leads = instruments_named(m, "lead", "flute")
    drums = {i for i, s in enumerate(m.samples) if s["drum"]}

    def plays(ins, r0, r1):
        bars = {n["row"] // 16 for n in notes if n["ins"] in ins and r0 <= n["row"] < r1}
        return len(bars) >= (r1 - r0) / 32

    out = {}
    for name, (r0, r1) in sections.items():
        a, b = row_sample(m, r0), row_sample(m, r1)
        lead, pad, drum = (lufs(y, a, b) for y in (x_lead, x_pad, x_drum))
        out[name] = (lead - pad if plays(leads, r0, r1) and pad > -50 else None,
                     drum - pad if plays(drums, r0, r1) and pad > -50 else None)
    return out


def pad_handover_gus(m, notes, x_left, x_right):
    """In our player (the GUS): at every chord change, the old chord's level on the new one's
    first row against the new chord's, dB, from the two pad channels rendered alone."""
    pads = instruments_named(m, "pad")
    chs = sorted({n["ch"] for n in notes if n["ins"] in pads})
    if len(chs) != 2:
        return []
    x = {chs[0]: x_left, chs[1]: x_right}
    out = []
    for n in notes:
        if n["ins"] not in pads or not n["struck"] or n["row"] == 0:
            continue
        other = chs[1] if n["ch"] == chs[0] else chs[0]
        a, b = row_sample(m, n["row"]), row_sample(m, n["row"] + 1)
        if b > len(x[other]):
            continue
        new = float(db((x[n["ch"]][a:b] ** 2).mean()))
        old = float(db((x[other][a:b] ** 2).mean()))
        if new > -60:
            out.append((n["row"], old - new))
    return out


def effects_spans(row_s, t0=0.0):
    """Seconds of the effects module's orbit (orders 6..8) and title (19..20) from its row 0."""
    return [(t0 + 384 * row_s, t0 + 576 * row_s), (t0 + 1216 * row_s, t0 + 1320 * row_s)]


def credits_spans(row_s, t0=0.0):
    """Seconds of the credits' first verse, first chorus, the bridge and the second chorus."""
    return [(t0 + a * 64 * row_s, t0 + (a + 2) * 64 * row_s) for a in (2, 4, 8, 10)]


# The sections of each module, in rows from its start.
EFFECTS_SECTIONS = {"intro": (0, 384), "orbit": (384, 576), "stars": (576, 768),
                    "slides": (768, 1024), "warp": (1024, 1216), "title": (1216, 1344)}
CREDITS_SECTIONS = {"intro": (0, 128), "verse": (128, 256), "chorus": (256, 384),
                    "verse 2": (384, 512), "bridge": (512, 640), "chorus 2": (640, 768),
                    "outro": (768, 832)}
# The pads' level (LUFS, alone in libopenmpt) and their share of 250 Hz-2 kHz in the modules
# of the round before: the pads now sit 6 dB or more under it, with less of that band.
PADS_BEFORE = {"effects": (-15.6, 0.70), "credits": (-15.4, 0.82)}


def ours_render(m, program, data, wait=True):
    """The module through the project's own loader, player and GF1 (module_render), whole."""
    ticks = 33 if m.speed == 10 else 55
    data = bytes(data)

    def job():
        with tempfile.TemporaryDirectory() as tmp:
            open(os.path.join(tmp, m.name), "wb").write(data)
            wav = os.path.join(tmp, "m.wav")
            subprocess.run([program, tmp, m.name, "0", str(ticks),
                            "%.2f" % ((len(m.rows) + 1) * m.row_s), wav],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            return _read_wav(wav)

    f = _cached((program, hashlib.sha1(data).hexdigest()), job)
    return _samples(f.result()) if wait else f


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
    fig["lra"] = loudness_range(x)
    if e0 is not None:
        intro_end = e0 + 384 * e_row
        fig["intro_open"] = short_term(x, e0, e0 + 10)
        fig["intro_build"] = windows_lufs(x, e0, intro_end)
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
    print("level %.1f LUFS, true peak %.1f dBTP, %d samples clipped; loudness range %.1f LU" % (
        fig["lufs"], fig["peak"], fig["clipped"], fig["lra"]))
    if "intro_open" in fig:
        print("intro: loudest short-term of the first 10 s %.1f LUFS; by 10 s: %s LUFS" % (
            fig["intro_open"], " ".join("%.1f" % v for v in fig["intro_build"])))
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
    if fig.get("title_over_orbit", 99) < 3:
        bad.append("a title less than 3 LU louder than the orbit (GUS)")
    if any(v < 2 for v in fig.get("chorus_over_verse", [])):
        bad.append("a chorus less than 2 LU over the section before it (GUS)")
    if fig["lra"] < 6:
        bad.append("a loudness range under 6 LU (GUS)")
    if "intro_open" in fig and (fig["intro_open"] > -22 or
                                fig["intro_build"][-1] < fig["intro_build"][0] + 3):
        bad.append("an intro that opens above -22 LUFS or does not build by 3 LU (GUS)")
    if fig["jumps"]:
        bad.append("steps above 0.05 at row starts without a drum")
    return bad


def figures(path, player, ours=None):
    m = Module(path)
    notes = m.notes()
    leads = instruments_named(m, "lead", "flute")
    drums = {i for i, s in enumerate(m.samples) if s["drum"]}
    pads = instruments_named(m, "pad")
    pad_chs = sorted({n["ch"] for n in notes if n["ins"] in pads})
    # Every render the figures use, started side by side.
    for ins in (pads, leads, drums, instruments_named(m, "bass")):
        solo_render(m, player, ins, wait=False)
    for ch in sorted({n["ch"] for n in notes if n["ins"] in leads}):
        solo_render(m, player, leads, ch, wait=False)
    if ours:
        ours_render(m, ours, m.bytes, wait=False)
        for ins in (leads, drums, pads):
            ours_render(m, ours, solo(m, ins), wait=False)
        for ch in pad_chs:
            ours_render(m, ours, solo(m, pads, ch), wait=False)
    mix = render(bytes(m.bytes), player)
    m.row_s = len(mix) / RATE / len(m.rows)  # as the player times the rows
    fig = {"module": m.name, "seconds": len(mix) / RATE, "row_s": m.row_s, "rows": len(m.rows)}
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
        return lufs(mix, row_sample(m, r0), row_sample(m, r1))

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
    x_lead, x_drum, x_pad = (solo_render(m, player, i) for i in (leads, drums, pads))
    # ffmpeg's meter on the solos, side by side.
    meters = {k: _POOL.submit(ebur128, y) for k, y in (("lead", x_lead), ("drum", x_drum))}
    if ours:
        # Our player's rows last exactly their ticks of the timer (libopenmpt's, measured from
        # its render, differ by a few parts in 10^4, a good part of a row by the end).
        mo = Module(path)
        mo.row_s = (33 if mo.speed == 10 else 55) * 4244 / 1193182
        o_lead, o_drum, o_pad = (ours_render(mo, ours, solo(mo, i)) for i in (leads, drums, pads))
        meters.update({k: _POOL.submit(ebur128, y) for k, y in (("lead_ours", o_lead),
                                                                  ("drum_ours", o_drum))})
    fig["lead_lu"], fig["drum_lu"] = (meters[k].result()[0][0] for k in ("lead", "drum"))
    kind = "effects" if effects else "credits"
    sections = EFFECTS_SECTIONS if effects else CREDITS_SECTIONS
    fig["mix"] = mix_figures(m, notes, sections, x_lead, x_pad, x_drum)
    fig["pad_lufs"] = lufs(x_pad)
    fig["pad_mid"] = band_share(x_pad, 250, 2000)
    fig["pads_before"] = PADS_BEFORE[kind]
    del x_lead, x_drum, x_pad  # the solos' floats go (the renders stay as samples)
    if ours:
        # The same in our player, whose volume table is not linear.
        fig["lead_lu_ours"], fig["drum_lu_ours"] = (meters[k].result()[0][0]
                                                    for k in ("lead_ours", "drum_ours"))
        fig["mix_ours"] = mix_figures(mo, notes, sections, o_lead, o_pad, o_drum)
        fig["pad_lufs_ours"] = lufs(o_pad)
        whole = ours_render(mo, ours, m.bytes)
        fig["holes_ours"] = holes(row_levels(whole, mo), not effects)
        if len(pad_chs) == 2:
            fig["handover_gus"] = pad_handover_gus(
                mo, notes, *(ours_render(mo, ours, solo(mo, pads, ch)) for ch in pad_chs))
        del o_lead, o_drum, o_pad, whole
    fig["top"] = band_share(mix, 2000, 6000)
    fig["mid"] = band_share(mix, 250, 2000)
    fig["air"] = band_share(mix, 6000, RATE / 2)
    fig["copies"] = copies(m, notes)
    fig["hook"] = hook_figures(m, notes)
    fig["home"], fig["chords"] = section_chords(m, notes, sections)
    fig["kick_decay"] = kick_decay(m, notes)
    fig["low_balance"] = low_balance(mix)
    fig["holes"] = holes(row_levels(mix, m), not effects)
    if effects:
        fig["intro_open"] = short_term(mix, 0, 10)
        fig["intro_build"] = windows_lufs(mix, 0, 384 * m.row_s)
        # The final chord: how long the mix takes to fall 30 dB from its first row, and the
        # silence (under -60 dB) after it, up to where the demo stops the music (eight rows
        # after the last mark, the fade to black).
        final = max((n for n in notes if n["ins"] in pads), key=lambda n: n["row"])
        lv = row_levels(mix, m)
        stop = min(len(lv), max(r for r, row in enumerate(m.rows)
                                if any(c.get("info") == 0x80 for c in row)) + 8)
        start = lv[final["row"]]
        rung = next((r for r in range(final["row"], stop) if lv[r] < start - 30), stop)
        quiet = next((r for r in range(stop - 1, -1, -1) if lv[r] > -60), -1) + 1
        fig["final_ring"] = (rung - final["row"]) * m.row_s
        fig["final_silence"] = (stop - quiet) * m.row_s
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
    print("energy in 2-6 kHz %.1f %%, in 250 Hz-2 kHz %.1f %%, above 6 kHz %.1f %%" % (
        100 * fig["top"], 100 * fig["mid"], 100 * fig["air"]))
    print("pads alone %.1f LUFS%s (the round before %.1f), %.0f %% of them in 250 Hz-2 kHz" % (
        fig["pad_lufs"], "; our player %.1f" % fig["pad_lufs_ours"] if "pad_lufs_ours" in fig
        else "", fig["pads_before"][0], 100 * fig["pad_mid"]))
    for key, label in (("mix", "libopenmpt"), ("mix_ours", "our player")):
        if key in fig:
            print("by section (%s), lead over the pads / drums against the pads, LU: %s" % (
                label, ", ".join("%s %s/%s" % (name, "-" if a is None else "%+.1f" % a,
                                               "-" if d is None else "%+.1f" % d)
                                 for name, (a, d) in fig[key].items())))
    h = fig["hook"]
    if h:
        print("melody: first heard at %.1f s; %.0f %% of its intervals 2 semitones or less; "
              "motif of %d notes (%s), back %d times with its rhythm; an 8-bar phrase at most "
              "%d times note for note" % (h["first_s"], 100 * h["step_share"], h["motif_notes"],
                                          h["motif_rhythm"] or "plain", h["motif_returns"],
                                          h["phrase_repeats"]))
    print("chords (home %s): %s" % (" ".join(sorted(fig["home"])), "; ".join(
        "%s %s%s" % (name, " ".join(cs), " (elsewhere %.0f %%)" % (100 * away) if away else "")
        for name, (cs, away) in fig["chords"].items())))
    print("kick: cut or ended at %.1f dB under its peak at the loudest" % fig["kick_decay"])
    lb = max(fig["low_balance"], key=lambda t: abs(t[1]))
    print("under 250 Hz, L-R: worst 10 s window %+.1f dB at %.0f s" % (lb[1], lb[0]))
    for key, label in (("holes", "libopenmpt"), ("holes_ours", "our player")):
        if key in fig:
            at_seam = [t for t in fig[key] if seam(t[0], fig["rows"])]
            print("rows more than 3 dB under both neighbours (%s): %d at the loop seam%s, %d "
                  "elsewhere%s" % (label, len(at_seam), "".join(" row %d (%.1f dB)" % t
                                                                  for t in at_seam[:2]),
                                   len(fig[key]) - len(at_seam),
                                   "".join(" row %d (%.1f dB)" % t for t in
                                           [t for t in fig[key] if t not in at_seam][:3])))
    if fig.get("handover_gus"):
        d = [v for _, v in fig["handover_gus"]]
        print("old chord on the new one's first row in our player's output (the GUS): median "
              "%.1f dB, worst %.1f dB" % (float(np.median(d)), max(d)))
    if "intro_open" in fig:
        print("intro: loudest short-term of the first 10 s %.1f LUFS; by 10 s: %s LUFS" % (
            fig["intro_open"], " ".join("%.1f" % v for v in fig["intro_build"])))
    if "final_ring" in fig:
        print("final chord rings %.1f s (to -30 dB or the music's stop), then %.1f s of "
              "silence" % (fig["final_ring"], fig["final_silence"]))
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
    if fig.get("title_over_orbit", 99) < 3:
        bad.append("a title less than 3 LU louder than the orbit")
    if any(v < 2 for v in fig.get("chorus_over_verse", [])):
        bad.append("a chorus less than 2 LU over the section before it")
    for key in ("mix", "mix_ours"):
        for name, (lead, drum) in fig.get(key, {}).items():
            if lead is not None and not 3 <= lead <= 6:
                bad.append("the lead not 3-6 LU over the pads in the %s (%s)" % (name, key))
            if drum is not None and abs(drum) > 4:
                bad.append("drums more than 4 LU from the pads in the %s (%s)" % (name, key))
    before, before_mid = fig["pads_before"]
    if fig["pad_lufs"] > before - 6:
        bad.append("pads less than 6 dB under the round before's")
    if before_mid and fig["pad_mid"] >= before_mid:
        bad.append("pads with no less of 250 Hz-2 kHz than the round before's")
    if fig["air"] < 0.03:
        bad.append("less than 3 % of the energy above 6 kHz")
    if fig["kick_decay"] > -40:
        bad.append("a kick cut or ending above -40 dB of its peak")
    if max(abs(v) for _, v in fig["low_balance"]) > 3:
        bad.append("a 10 s window with the low band more than 3 dB to one side")
    h = fig["hook"]
    if h and h["step_share"] < 0.5:
        bad.append("a melody with fewer than half of its intervals 2 semitones or less")
    if h and "title_over_orbit" in fig:
        if h["first_s"] > 15 or not h["motif_rhythm"] or h["motif_returns"] < 2:
            bad.append("no motif by 15 s with a rhythm of its own that comes back")
    if h and h["phrase_repeats"] > 2:
        bad.append("an 8-bar phrase back note for note more than twice")
    if "title_over_orbit" in fig:
        if not any(away > 0.5 for _, away in fig["chords"].values()):
            bad.append("no section in another key or over other chords")
        if fig["sections"]["title"] < max(fig["sections"].values()):
            bad.append("a title that is not the loudest section")
        if fig["final_ring"] < 1.5 or fig["final_silence"] > 0.5:
            bad.append("a final chord that does not ring out until the music stops")
        if fig["intro_open"] > -22 or fig["intro_build"][-1] < fig["intro_build"][0] + 3:
            bad.append("an intro that opens above -22 LUFS or does not build by 3 LU")
    for key in ("holes", "holes_ours"):
        if "title_over_orbit" not in fig and any(seam(r, fig["rows"]) for r, _ in fig.get(key, [])):
            bad.append("a row at the loop seam more than 3 dB under both neighbours (%s)" % key)
    if fig.get("handover_gus") and max(v for _, v in fig["handover_gus"]) > -12:
        bad.append("an old chord within 12 dB of the new one on its first row (GUS)")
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
    # The lead in front: never more than 3 LU under the drums (its level against the pads and
    # the drums section by section is held above).
    if fig["lead_lu"] - fig["drum_lu"] < -3:
        bad.append("the lead more than 3 LU under the drums")
    if "lead_lu_ours" in fig and fig["lead_lu_ours"] - fig["drum_lu_ours"] < -3:
        bad.append("the lead more than 3 LU under the drums in our player")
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
