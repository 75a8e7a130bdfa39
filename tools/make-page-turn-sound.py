#!/usr/bin/env python3
"""Writes the comic reader's page-turn sound: about 0.3 s of band-passed noise with a quick attack and a
decaying swish, 22,050 Hz mono 16-bit. The noise has a fixed seed, so the file is the same on every run.

Usage: make-page-turn-sound.py [OUT.wav]     (default: resources/sounds/page-turn.wav beside this script)
"""
import math
import os
import random
import struct
import sys
import wave

RATE = 22050
LENGTH = 0.3
PEAK = 0.6  # of full scale: no clipping


def biquad_band_pass(samples, centre, q):
    """A two-pole band-pass (constant skirt gain) at `centre` Hz."""
    w = 2 * math.pi * centre / RATE
    alpha = math.sin(w) / (2 * q)
    b0, b1, b2 = alpha, 0.0, -alpha
    a0, a1, a2 = 1 + alpha, -2 * math.cos(w), 1 - alpha
    x1 = x2 = y1 = y2 = 0.0
    out = []
    for x in samples:
        y = (b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2) / a0
        x2, x1, y2, y1 = x1, x, y1, y
        out.append(y)
    return out


def envelope(t):
    """A 12 ms attack, then a decay shaped like a paper swish: a bump at 60 ms over an exponential fall."""
    attack = min(1.0, t / 0.012)
    fall = math.exp(-t / 0.07)
    swish = 0.5 * math.exp(-((t - 0.06) / 0.04) ** 2)
    tail = max(0.0, 1.0 - max(0.0, t - 0.25) / 0.05)  # fade to silence over the last 50 ms
    return attack * (fall + swish) * tail


def make():
    rng = random.Random(1847)
    n = int(RATE * LENGTH)
    noise = [rng.uniform(-1.0, 1.0) for _ in range(n)]
    # Two bands: the rustle (high) over a softer body (low).
    high = biquad_band_pass(noise, 3800, 0.9)
    low = biquad_band_pass(noise, 900, 1.2)
    mixed = [(h + 0.5 * l) * envelope(i / RATE) for i, (h, l) in enumerate(zip(high, low))]
    scale = PEAK / max(abs(s) for s in mixed)
    return [int(round(s * scale * 32767)) for s in mixed]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "resources", "sounds", "page-turn.wav")
    samples = make()
    with wave.open(out, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(struct.pack("<%dh" % len(samples), *samples))


if __name__ == "__main__":
    main()
