#!/usr/bin/env python3
"""Walks an ISO base media (MP4) file box by box, as ISO/IEC 14496-12
lays it out, and prints what it found as JSON. Written for the recording
tests; shares no code with the program's writer.

usage: mp4_walk.py FILE
Output: {"boxes": [{"path": "moov/trak/tkhd", "offset": n, "size": n,
"header": 8|16, ...fields}], "trailing": bytes after the last box}
Fields decoded: ftyp, mvhd, tkhd, mdhd, hdlr, stts, stss, stsc, stsz,
stco, co64, avc1, avcC, mp4a, esds, vmhd, smhd, dref, url.
"""
import json
import struct
import sys

CONTAINERS = {"moov", "trak", "mdia", "minf", "dinf", "stbl"}
# Sample entries and full boxes with children after a fixed part.
CHILDREN_AFTER = {"stsd": 8, "dref": 8, "avc1": 78, "mp4a": 28}


def u32(b, o):
    return struct.unpack_from(">I", b, o)[0]


def u64(b, o):
    return struct.unpack_from(">Q", b, o)[0]


def decode(kind, body, out):
    if kind == "ftyp":
        out["major"] = body[0:4].decode("latin1")
        out["minor"] = u32(body, 4)
        out["compatible"] = [body[i:i + 4].decode("latin1") for i in range(8, len(body), 4)]
    elif kind in ("mvhd", "mdhd", "tkhd"):
        version = body[0]
        out["version"] = version
        out["flags"] = u32(body, 0) & 0xFFFFFF
        o = 4
        if version == 1:
            out["creation"] = u64(body, o)
            out["modification"] = u64(body, o + 8)
            o += 16
        else:
            out["creation"] = u32(body, o)
            out["modification"] = u32(body, o + 4)
            o += 8
        if kind == "tkhd":
            out["track_id"] = u32(body, o)
            o += 8
            out["duration"] = u64(body, o) if version == 1 else u32(body, o)
            o += 8 if version == 1 else 4
            o += 8
            out["layer"], out["alternate_group"], out["volume"] = struct.unpack_from(">hhH", body, o)
            o += 8 + 36
            out["width"] = u32(body, o) / 65536.0
            out["height"] = u32(body, o + 4) / 65536.0
        else:
            out["timescale"] = u32(body, o)
            o += 4
            out["duration"] = u64(body, o) if version == 1 else u32(body, o)
            o += 8 if version == 1 else 4
            if kind == "mdhd":
                out["language"] = struct.unpack_from(">H", body, o)[0]
            else:
                out["rate"] = u32(body, o)
                out["volume"] = struct.unpack_from(">H", body, o + 4)[0]
                out["next_track_id"] = u32(body, o + 6 + 10 + 36 + 24)
    elif kind == "hdlr":
        out["pre_defined"] = body[4:8].hex()
        out["handler"] = body[8:12].decode("latin1")
        out["name"] = body[24:].split(b"\0")[0].decode("utf-8", "replace")
        out["name_terminated"] = body.endswith(b"\0")
    elif kind == "stts":
        n = u32(body, 4)
        out["entries"] = [[u32(body, 8 + 8 * i), u32(body, 12 + 8 * i)] for i in range(n)]
    elif kind == "stss":
        n = u32(body, 4)
        out["entries"] = [u32(body, 8 + 4 * i) for i in range(n)]
    elif kind == "stsc":
        n = u32(body, 4)
        out["entries"] = [[u32(body, 8 + 12 * i + k) for k in (0, 4, 8)] for i in range(n)]
    elif kind == "stsz":
        out["sample_size"] = u32(body, 4)
        n = u32(body, 8)
        out["count"] = n
        out["sizes"] = [u32(body, 12 + 4 * i) for i in range(n)]
    elif kind == "stco":
        n = u32(body, 4)
        out["offsets"] = [u32(body, 8 + 4 * i) for i in range(n)]
    elif kind == "co64":
        n = u32(body, 4)
        out["offsets"] = [u64(body, 8 + 8 * i) for i in range(n)]
    elif kind == "avc1":
        out["width"], out["height"] = struct.unpack_from(">HH", body, 24)
        n = body[42]
        out["compressor"] = body[43:43 + n].decode("utf-8", "replace")
        out["depth"] = struct.unpack_from(">H", body, 74)[0]
    elif kind == "mp4a":
        out["channels"], out["samplesize"] = struct.unpack_from(">HH", body, 16)
        out["samplerate"] = u32(body, 24) >> 16
    elif kind in ("avcC", "esds", "vmhd", "smhd", "url "):
        out["hex"] = body.hex()
    elif kind == "dref":
        out["entry_count"] = u32(body, 4)
    elif kind == "stsd":
        out["entry_count"] = u32(body, 4)


def walk(data, start, end, prefix, boxes):
    o = start
    while o + 8 <= end:
        size = u32(data, o)
        kind = data[o + 4:o + 8].decode("latin1")
        header = 8
        if size == 1:
            size = u64(data, o + 8)
            header = 16
        elif size == 0:
            size = end - o
        if size < header or o + size > end:
            boxes.append({"path": prefix + kind, "offset": o, "size": size, "header": header, "broken": True})
            return o
        path = prefix + kind
        entry = {"path": path, "offset": o, "size": size, "header": header}
        if kind != "mdat":
            body = data[o + header:o + size]
            try:
                decode(kind, body, entry)
            except (struct.error, IndexError, UnicodeDecodeError) as e:
                entry["decode_error"] = str(e)
        boxes.append(entry)
        if kind in CONTAINERS:
            walk(data, o + header, o + size, path + "/", boxes)
        elif kind in CHILDREN_AFTER:
            walk(data, o + header + CHILDREN_AFTER[kind], o + size, path + "/", boxes)
        o += size
    return o


def main():
    path = sys.argv[1]
    with open(path, "rb") as f:
        # The media data is skipped by seeking: files may be sparse and large.
        data = bytearray()
        boxes = []
        o = 0
        f.seek(0, 2)
        total = f.tell()
        while o + 8 <= total:
            f.seek(o)
            head = f.read(16)
            size = u32(head, 0)
            kind = head[4:8].decode("latin1")
            header = 8
            if size == 1:
                size = u64(head, 8)
                header = 16
            elif size == 0:
                size = total - o
            if size < header or o + size > total:
                boxes.append({"path": kind, "offset": o, "size": size, "header": header, "broken": True})
                break
            if kind == "mdat":
                boxes.append({"path": kind, "offset": o, "size": size, "header": header})
            else:
                f.seek(o)
                data = f.read(size)
                walk(data, 0, size, "", sub := [])
                for b in sub:
                    b["offset"] += o
                boxes.extend(sub)
            o += size
        print(json.dumps({"boxes": boxes, "trailing": total - o}))


if __name__ == "__main__":
    main()
