#!/usr/bin/env python3
# Writes the made seeds of tests/fuzz_seeds: streams at the reader's limits and small
# clipped streams for the whole pass. Each ends in the options that fuzz_check_run takes
# from it (every other byte of the last sixteen, see Knobs there), so each seed also picks
# the outputs it drives. The other seeds in the folder were written by hand.
# Usage: make_fuzz_seeds.py [FOLDER]   (default: fuzz_seeds beside this script)
import os
import sys

MAX_LINE = 4096          # bytes of a header line before its newline
MAX_FRAME = 1 << 30      # bytes of one frame's samples
MAX_HELD = 1 << 30       # --worst candidates held from an input read once

# (chroma shift x, shift y, planes) per colour space, without the depth.
# 444alpha has a fourth plane, alpha, the size of luma.
LAYOUTS = {"444": (0, 0, 3), "422": (1, 0, 3), "420jpeg": (1, 1, 3), "411": (2, 0, 3), "mono": (0, 0, 1),
           "444alpha": (0, 0, 4)}


def frame_bytes(width, height, layout, bits=8):
    """What y4m.cpp's FrameBytes gives: luma plus two chroma planes rounded up, and alpha."""
    sx, sy, planes = LAYOUTS[layout]
    size = 2 if bits > 8 else 1
    chroma = ((width + (1 << sx) - 1) >> sx) * ((height + (1 << sy) - 1) >> sy) if planes >= 3 else 0
    return (width * height * (2 if planes == 4 else 1) + 2 * chroma) * size


def colour_space(layout, bits):
    if bits == 8:
        return layout
    return ("mono%d" if layout == "mono" else layout.replace("jpeg", "") + "p%d") % bits


# Option choices, as fuzz_check_run.cpp numbers them.
TOLERANCE = {"16": 0, "0": 1, "-1": 2, "1": 3, "-16": 4, "4096": 5, "-4096": 6, "-2048": 7, "2049": 8,
             "-2147483648": 9, "2147483647": 10, "-2147483647": 11, "5%": 12, "100000%": 13, "-300": 14}
CHANNELS = {"rgb": 0, "r": 1, "g": 2, "b": 3, "rg": 4, "rb": 5, "gb": 6}
BOUNDS = {"both": 0, "lower": 1, "upper": 2}
FRAMES = {None: 0, "0": 1, "1": 2, "0-": 3, "1,3-4": 4, "2-": 5, "0,0-1": 6, "100-": 7}
WORST = {0: 0, 1: 1, 2: 2, 3: 3, 64: 4, 1024: 5, 8192: 6, 10000: 7}
MAX_SHARE = {"0": 0, "0.5": 1, "100": 2, "33.333333": 3}
FAILING = {None: 0, "report": 1, "video": 2, "pictures": 3}
MATRIX = {None: 0, "filter": 1, "bt709": 2, "bt2020nc": 3, "stream": 4}
RANGE = {None: 0, "limited": 1, "full": 2, "stream": 3}


def knobs(tolerance="16", channels="rgb", bounds="both", jsonl=False, no_report=False, overlay=False,
          frames=None, worst=0, max_share="0", read_again=False, video=False, failing=None, fail_at=0,
          raw_tolerance=None, matrix=None, colour_range=None, japanese=False):
    bits = (TOLERANCE[tolerance] if raw_tolerance is None else 15)
    bits |= CHANNELS[channels] << 4 | BOUNDS[bounds] << 7 | jsonl << 9 | no_report << 10 | overlay << 11
    bits |= FRAMES[frames] << 12 | WORST[worst] << 15 | MAX_SHARE[max_share] << 18 | read_again << 20
    bits |= video << 21 | FAILING[failing] << 22 | (fail_at // 64) << 24
    bits |= MATRIX[matrix] << 32 | RANGE[colour_range] << 35 | japanese << 37
    if raw_tolerance is not None:
        bits |= (raw_tolerance & 0xFFFF) << 48
    return bits


def with_knobs(stream, bits):
    """The stream with the option bytes written into every other byte of its last sixteen,
    which must be samples of its last frame."""
    data = bytearray(stream)
    assert len(data) >= 16 and b"FRAME" not in data[-16:]
    for i in range(8):
        data[len(data) - 16 + 2 * i] = (bits >> (8 * i)) & 0xFF
    return bytes(data)


def samples(width, height, layout, bits, frame, full=False):
    """One frame of ramps that run past both ends of the nominal range, moving with the frame,
    so that some pixels clip below, some above and some stay in range."""
    sx, sy, planes = LAYOUTS[layout]
    top = (1 << bits) - 1
    out = bytearray()

    def put(value):
        value = max(0, min(top, value))
        out.extend(value.to_bytes(2 if bits > 8 else 1, "little"))

    for y in range(height):
        for x in range(width):
            put((x * 37 + y * 11 + frame * 53) * top // 255 % (top + 1))
    if planes >= 3:
        cw, ch = (width + (1 << sx) - 1) >> sx, (height + (1 << sy) - 1) >> sy
        for plane in (1, 2):
            for y in range(ch):
                for x in range(cw):
                    put(((x + 1) * (plane * 71 + 13) + y * 29 + frame * 31) * top // 255 % (top + 1))
    if planes == 4:
        for i in range(width * height):
            put((i * 23 + frame) % (top + 1))
    assert len(out) == frame_bytes(width, height, layout, bits)
    return bytes(out)


def stream(width, height, layout, bits=8, frames=3, extra=""):
    text = "YUV4MPEG2 W%d H%d C%s%s\n" % (width, height, colour_space(layout, bits), extra)
    data = text.encode()
    assert frame_bytes(width, height, layout, bits) >= 16  # room for the options
    for f in range(frames):
        data += b"FRAME\n" + samples(width, height, layout, bits, f)
    return data


def header_of(width, height, layout, bits=8):
    return ("YUV4MPEG2 W%d H%d C%s\n" % (width, height, colour_space(layout, bits))).encode()


def padded_line(start, size):
    assert len(start) <= size
    return start + b"x" * (size - len(start)) + b"\n"


def seeds():
    small = samples(4, 4, "444", 8, 0)
    made = {}

    # The line limits: the longest stream and frame header taken, and one byte more.
    for size in (MAX_LINE, MAX_LINE + 1):
        made["header_line_%d.y4m" % size] = with_knobs(
            padded_line(b"YUV4MPEG2 W4 H4 C444 X", size) + b"FRAME\n" + small + b"FRAME\n" + small,
            knobs(frames="0-", video=True))
        made["frame_line_%d.y4m" % size] = with_knobs(
            b"YUV4MPEG2 W4 H4 C444\n" + padded_line(b"FRAME X", size) + small + b"FRAME\n" + small,
            knobs(jsonl=True, worst=1))

    # The frame limit: a header whose frame is exactly 1 GiB is taken (and the stream then
    # ends early), one just above is refused.
    assert frame_bytes(32768, 32768, "mono") == MAX_FRAME
    made["frame_1GiB_mono.y4m"] = with_knobs(header_of(32768, 32768, "mono") + b"FRAME\n" + bytes(64), knobs(video=True))
    assert frame_bytes(32768, 21846, "420jpeg") > MAX_FRAME
    made["frame_above_1GiB_420.y4m"] = with_knobs(header_of(32768, 21846, "420jpeg") + b"FRAME\n" + bytes(64), knobs())

    # --worst from an input read once: 8192 frames of 128 KiB are exactly what may be held;
    # a frame of 3 bytes more is refused before the first frame. Read again, neither is.
    assert frame_bytes(512, 256, "mono") * 8192 == MAX_HELD
    assert frame_bytes(5243, 25, "mono") == (1 << 17) + 3
    made["worst_held_at_limit.y4m"] = with_knobs(header_of(512, 256, "mono") + b"FRAME\n" + bytes(64), knobs(worst=8192))
    made["worst_held_above_limit.y4m"] = with_knobs(header_of(5243, 25, "mono") + b"FRAME\n" + bytes(64),
                                                    knobs(worst=8192))

    # Small clipped streams through every writer, odd sizes, 8 and 10 bits.
    made["clipped_420_8bit.y4m"] = with_knobs(stream(7, 5, "420jpeg", 8, 4, " F25:1"),
                                              knobs(frames="0", worst=2, video=True, read_again=True, jsonl=True))
    made["clipped_444_8bit_full.y4m"] = with_knobs(
        stream(6, 3, "444", 8, 5, " XCOLORRANGE=FULL"),
        knobs(tolerance="-16", channels="rg", bounds="upper", overlay=True, frames="1,3-4", worst=1,
              max_share="0.5", video=True))
    made["clipped_mono_8bit.y4m"] = with_knobs(stream(6, 3, "mono", 8, 3),
                                               knobs(raw_tolerance=-300, worst=3, video=True, max_share="33.333333"))
    made["clipped_420_10bit.y4m"] = with_knobs(stream(5, 3, "420jpeg", 10, 3, " F30000:1001"),
                                               knobs(frames="0-", worst=2, overlay=True, read_again=True, video=True))
    made["clipped_444_10bit.y4m"] = with_knobs(stream(4, 4, "444", 10, 4),
                                               knobs(bounds="lower", channels="b", worst=2, jsonl=True, video=True))
    made["clipped_mono_10bit.y4m"] = with_knobs(stream(3, 5, "mono", 10, 3, " XCOLORRANGE=FULL"),
                                                knobs(tolerance="-2147483648", frames="2-", video=True))
    # Alpha after Cr, carried into the clip view; a rate of 0:0 (no time, no timecode).
    made["clipped_444alpha_8bit.y4m"] = with_knobs(
        stream(5, 3, "444alpha", 8, 3, " F0:0 XCOLORRANGE=full"),
        knobs(frames="1", worst=2, jsonl=True, video=True, read_again=True))
    # The standards' matrices, and a range that contradicts the stream's tag.
    made["clipped_444_8bit_bt709_as_full.y4m"] = with_knobs(
        stream(11, 3, "444", 8, 3, " XCOLORRANGE=LIMITED"),
        knobs(matrix="bt709", colour_range="full", frames="0", worst=1, video=True, jsonl=True))
    made["clipped_420_10bit_bt2020nc.y4m"] = with_knobs(stream(9, 4, "420jpeg", 10, 3),
                                                        knobs(matrix="bt2020nc", tolerance="-16", video=True))
    # The summary lines in Japanese.
    made["clipped_422_8bit_japanese.y4m"] = with_knobs(
        stream(7, 3, "422", 8, 3, " F24000:1001"), knobs(japanese=True, max_share="0.5", worst=1, jsonl=True))
    # A picture whose sink fails part way: the encoder stops with the sink's error.
    made["clipped_422_8bit_failing_picture.y4m"] = with_knobs(
        stream(9, 4, "422", 8, 2), knobs(frames="0-", failing="pictures", fail_at=64))
    return made


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "fuzz_seeds")
    for name, data in sorted(seeds().items()):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        print("%s: %d bytes" % (name, len(data)))


if __name__ == "__main__":
    main()
