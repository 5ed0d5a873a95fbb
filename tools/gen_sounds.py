#!/usr/bin/env python3
"""Synthesises the message sounds into assets/sounds/ (16-bit mono PCM, 44.1 kHz).

Run once from the repository root: python3 tools/gen_sounds.py. The WAV files are committed.
Each sound is a few decaying sine partials; the short variants are about half as long.
"""
import math
import os
import struct
import sys
import wave

RATE = 44100


def tone(freq, start, length, gain, decay, partials=((1.0, 1.0),)):
    """(start sample, samples) of one struck note with an exponential decay."""
    n = int(length * RATE)
    out = []
    for i in range(n):
        t = i / RATE
        env = math.exp(-t * decay) * min(1.0, t / 0.004)  # 4 ms attack, no click
        v = sum(a * math.sin(2 * math.pi * freq * m * t) for m, a in partials)
        out.append(gain * env * v)
    return int(start * RATE), out


def render(notes, total):
    buf = [0.0] * int(total * RATE)
    for start, samples in notes:
        for i, v in enumerate(samples):
            if start + i < len(buf):
                buf[start + i] += v
    peak = max(1e-9, max(abs(v) for v in buf))
    scale = 0.7 / peak
    # A 10 ms fade at the end keeps the last sample at silence.
    fade = int(0.01 * RATE)
    for i in range(fade):
        buf[-1 - i] *= i / fade
    return [int(max(-1.0, min(1.0, v * scale)) * 32767) for v in buf]


BELL = ((1.0, 1.0), (2.0, 0.35), (3.0, 0.12))
SOFT = ((1.0, 1.0), (2.0, 0.15))


def sounds():
    yield "sarn_chime", [tone(1318.5, 0.0, 0.5, 1.0, 7, BELL), tone(987.8, 0.16, 0.6, 0.9, 6, BELL)], 0.8
    for short, suffix in ((True, "s"), (False, "m")):
        k = 0.55 if short else 1.0
        yield f"sarn_clear_link_{suffix}", [tone(1568.0, 0.0, 0.35 * k + 0.1, 0.9, 9, BELL),
                                            tone(2093.0, 0.09 * k, 0.45 * k + 0.1, 0.8, 8, BELL)] + (
            [] if short else [tone(2637.0, 0.2, 0.5, 0.6, 7, BELL)]), 0.5 * k + 0.35
        yield f"sarn_warm_knock_{suffix}", [tone(392.0, 0.0, 0.25, 1.0, 18, SOFT),
                                            tone(523.3, 0.12, 0.3 * k + 0.1, 0.8, 14, SOFT)] + (
            [] if short else [tone(659.3, 0.26, 0.4, 0.7, 10, SOFT)]), 0.45 * k + 0.3
        yield f"sarn_dew_drop_{suffix}", [tone(1760.0, 0.0, 0.2, 1.0, 20, SOFT),
                                          tone(2349.3, 0.05, 0.25 * k + 0.1, 0.6, 16, SOFT)] + (
            [] if short else [tone(1975.5, 0.22, 0.35, 0.7, 12, SOFT)]), 0.35 * k + 0.25
        yield f"sarn_soft_halo_{suffix}", [tone(659.3, 0.0, 0.7 * k + 0.2, 0.8, 4, SOFT),
                                           tone(987.8, 0.05, 0.7 * k + 0.2, 0.5, 4.5, SOFT),
                                           tone(1318.5, 0.1, 0.6 * k + 0.2, 0.3, 5, SOFT)], 0.8 * k + 0.3
        yield f"sarn_pulse_{suffix}", [tone(880.0, 0.0, 0.12, 1.0, 25, SOFT),
                                       tone(880.0, 0.14, 0.12, 0.9, 25, SOFT)] + (
            [] if short else [tone(1174.7, 0.3, 0.3, 0.9, 12, SOFT)]), 0.32 if short else 0.7


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join("assets", "sounds")
    os.makedirs(folder, exist_ok=True)
    for name, notes, total in sounds():
        pcm = render(notes, total)
        with wave.open(os.path.join(folder, name + ".wav"), "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(RATE)
            w.writeframes(struct.pack("<%dh" % len(pcm), *pcm))
        print(name, f"{total:.2f}s")


if __name__ == "__main__":
    main()
