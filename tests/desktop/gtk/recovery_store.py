"""The program's recovery copies as they are on disk, read the way the program reads
them: each copy's meta file (<id>.meta, JSON) names the body file it starts from
(<id>.<generation>.body, its bytes as they are) and how much of the journal beside it
(<id>.<generation>.journal) belongs to it; each journal record is the keep's revision,
the body's size after it and its changes, little-endian:
    u64 revision, u64 body bytes after, u32 change count,
    then per change u64 from, u64 to, u64 insert bytes, the insert's bytes,
positions in bytes of the body before the record, all in its coordinates."""

import json
import os
import struct

RECORD_HEAD = struct.Struct("<QQI")
CHANGE_HEAD = struct.Struct("<QQQ")


def _applied(body, journal):
    at = 0
    while at < len(journal):
        _, size_after, count = RECORD_HEAD.unpack_from(journal, at)
        at += RECORD_HEAD.size
        pieces, last = [], 0
        for _ in range(count):
            start, end, length = CHANGE_HEAD.unpack_from(journal, at)
            at += CHANGE_HEAD.size
            pieces += [body[last:start], journal[at:at + length]]
            at += length
            last = end
        body = b"".join(pieces) + body[last:]
        if len(body) != size_after:
            raise ValueError("a journal record does not fit its body")
    return body


def _read(path, size=None):
    with open(path, "rb") as f:
        return f.read() if size is None else f.read(size)


def copies(data_dir):
    """Every copy in the data folder's recovery store: {relative path: copy}, where a
    copy is its meta (workspace, relativePath, fields, readFrom, keptAt ...) with its
    "body". A copy being replaced while it is read is read again."""
    folder = f"{data_dir}/recovery"
    found = {}
    names = os.listdir(folder) if os.path.isdir(folder) else []
    for name in names:
        if not name.endswith(".meta"):
            continue
        for _ in range(5):
            try:
                meta = json.loads(_read(f"{folder}/{name}"))
                stem = f"{folder}/{name[:-len('.meta')]}.{meta['generation']}"
                journal = _read(f"{stem}.journal", meta["journalBytes"]) if meta["journalBytes"] else b""
                found[meta["relativePath"]] = {**meta, "body": _applied(_read(f"{stem}.body"), journal).decode()}
                break
            except (OSError, ValueError, KeyError):  # replaced while read, or gone meanwhile
                continue
    return found


def kept_body(data_dir, relative):
    """The body of the recovery copy of `relative`, or None."""
    copy = copies(data_dir).get(relative)
    return copy and copy["body"]
