#!/usr/bin/env python3
"""Writes the burst seeds of the lifecycle fuzz target into
fuzz/corpus/fuzz_lifecycle/: the two signals that once hung
aacOutAudioPutBytes, as raw PCM (the target's "own bytes" signal, repeated
to the input length), and one input per burst generator. The byte layout
follows LLVMFuzzerTestOneInput in fuzz_lifecycle.cpp; run this again after
changing it. (The found_*, hang_found_* and slow_* inputs beside them come
from fuzz runs: with the square-burst generator, hang_found_square_bursts_*
kept aacOutAudioDone in the stepped grouping search for good, and
slow_square_bursts_* one aacOutAudioPutBytes call for over two seconds under
the sanitizers.)

    fuzz/burst_seeds.py
"""
import os
import struct

RATES = [8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 64000, 88200, 96000]
RAW_BYTES, PERIODIC, CLICKS, SQUARES, GAPS = 8, 10, 11, 12, 13


def header(he, channels, rate, bitrate_index, vbr, adts, signal, frames=4, pieces=(4096, 4093, 1000, 6002)):
    b = bytes([he, channels - 1, RATES.index(rate), bitrate_index, 160 + vbr if vbr else 0, adts, 0, 0,
               signal, frames])
    b += struct.pack('<I', 0)      # no samples beyond the whole frames
    b += bytes([0, 0])             # keep the pending frame; no injected faults
    for p in pieces:
        b += struct.pack('<I', p - 1)
    return b


def pcm(samples, channels):
    return b''.join(struct.pack('<h', v) * channels for v in samples)


# 128 samples of alternating +-32767 from sample 64, then 256 zeros (period 384).
alternating = [0] * 384
for k in range(128):
    alternating[64 + k] = 32767 if k % 2 == 0 else -32767
# 256 samples of a full-scale period-8 square, then 512 zeros.
square = [(32767 if (k // 4) % 2 == 0 else -32767) if k < 256 else 0 for k in range(768)]

seeds = {
    'hang_alternating_384_lc_mono_44100_6k': header(0, 1, 44100, 1, 0, 1, RAW_BYTES) + pcm(alternating, 1),
    'hang_alternating_384_lc_stereo_48000_q5': header(0, 2, 48000, 0, 5, 0, RAW_BYTES) + pcm(alternating, 2),
    'hang_square_768_he_stereo_44100_48k': header(1, 2, 44100, 13, 0, 1, RAW_BYTES) + pcm(square, 2),
    'hang_square_768_he_mono_44100_64k': header(1, 1, 44100, 15, 0, 0, RAW_BYTES) + pcm(square, 1),
}


def level(v):  # fuzzedLevel: bit 15 set means full scale
    return struct.pack('<H', v)


def tail(onset, lvl, shift, seed=7):
    b = struct.pack('<I', onset) + level(lvl) + bytes([1 if shift else 0])
    if shift:
        b += struct.pack('<I', shift)
    return b + struct.pack('<I', seed)


def length_field(length, period):  # below(period): one byte when period <= 256
    return bytes([length - 1]) if period <= 256 else struct.pack('<I', length - 1)


# Periodic alternation with the hang pattern's spacing, under the generator.
seeds['burst_periodic_alternating_384'] = (header(0, 2, 44100, 19, 0, 1, PERIODIC) + bytes([1]) +
                                           struct.pack('<I', 384 - 2) + length_field(128, 384) +
                                           bytes([0]) + tail(64, 0x8000, 0))
seeds['burst_clicks_512_he_v2'] = (header(2, 2, 44100, 11, 0, 1, CLICKS) + struct.pack('<I', 511) +
                                   tail(100, 0x8000, 37))
seeds['burst_squares_768_he'] = (header(1, 2, 48000, 15, 0, 0, SQUARES) + bytes([3]) +
                                 struct.pack('<I', 768 - 2) + length_field(256, 768) + tail(0, 0x8000, 0))
seeds['burst_silence_gaps_lc_96000'] = (header(0, 1, 96000, 24, 0, 1, GAPS) + struct.pack('<I', 600 - 1) +
                                        struct.pack('<I', 1500) + tail(300, 12000, 0))

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus', 'fuzz_lifecycle')
for name, data in seeds.items():
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)
    print(f'{name}: {len(data)} bytes')
