"""Writes ZIP archives byte by byte, so tests can make the hostile and broken ones that
zipfile refuses to write: raw names, wrong CRCs, encrypted flags, odd methods, symbolic
links, lying sizes and entries that share one piece of data."""

from __future__ import annotations

import binascii
import struct
import zlib
from dataclasses import dataclass

STORED = 0
DEFLATED = 8
BZIP2 = 12

_UTF8_FLAG = 0x0800
_ENCRYPTED_FLAG = 0x0001
_UNIX = 3
_SYMLINK_MODE = 0o120777
_FILE_MODE = 0o100644
_DOS_TIME = 0
_DOS_DATE = (2024 - 1980) << 9 | 1 << 5 | 1


@dataclass
class ZipEntry:
    """One entry. A str name is stored as UTF-8 (with the UTF-8 flag when it is not ASCII);
    a bytes name is stored raw with the flags given."""

    name: str | bytes
    data: bytes = b""
    method: int = DEFLATED  # Other than STORED/DEFLATED: `data` is written as the payload.
    flags: int | None = None
    crc: int | None = None  # None: the real CRC-32 of `data`.
    extra: bytes = b""
    encrypted: bool = False  # Sets the encryption flag; the payload stays plain.
    symlink: bool = False  # Unix symbolic link: `data` is the link text.
    declared_size: int | None = None  # Uncompressed size written in the headers.
    shares_data_of: int | None = None  # Index of an earlier entry whose local record this one reuses.

    def raw_name(self) -> bytes:
        return self.name if isinstance(self.name, bytes) else self.name.encode("utf-8")

    def header_flags(self) -> int:
        if self.flags is not None:
            flags = self.flags
        elif isinstance(self.name, str) and not self.name.isascii():
            flags = _UTF8_FLAG
        else:
            flags = 0
        return flags | (_ENCRYPTED_FLAG if self.encrypted else 0)


def unicode_path_extra(stored_name: bytes, unicode_name: str) -> bytes:
    """The Info-ZIP Unicode Path extra field (0x7075) naming `unicode_name` for `stored_name`."""
    payload = struct.pack("<BI", 1, binascii.crc32(stored_name)) + unicode_name.encode("utf-8")
    return struct.pack("<HH", 0x7075, len(payload)) + payload


def _payload(entry: ZipEntry) -> bytes:
    if entry.method == DEFLATED:
        compressor = zlib.compressobj(6, zlib.DEFLATED, -15)
        return compressor.compress(entry.data) + compressor.flush()
    return entry.data


def build_zip(entries: list[ZipEntry]) -> bytes:
    out = bytearray()
    central = bytearray()
    offsets: list[int] = []
    compressed_sizes: list[int] = []
    for entry in entries:
        name = entry.raw_name()
        crc = binascii.crc32(entry.data) if entry.crc is None else entry.crc
        size = len(entry.data) if entry.declared_size is None else entry.declared_size
        if entry.shares_data_of is None:
            payload = _payload(entry)
            offset = len(out)
            out += struct.pack(
                "<IHHHHHIIIHH", 0x04034B50, 20, entry.header_flags(), entry.method, _DOS_TIME, _DOS_DATE,
                crc, len(payload), size, len(name), len(entry.extra))
            out += name + entry.extra + payload
            compressed_size = len(payload)
        else:
            offset = offsets[entry.shares_data_of]
            compressed_size = compressed_sizes[entry.shares_data_of]
        offsets.append(offset)
        compressed_sizes.append(compressed_size)
        mode = _SYMLINK_MODE if entry.symlink else _FILE_MODE
        central += struct.pack(
            "<IHHHHHHIIIHHHHHII", 0x02014B50, _UNIX << 8 | 20, 20, entry.header_flags(), entry.method,
            _DOS_TIME, _DOS_DATE, crc, compressed_size, size, len(name), len(entry.extra), 0, 0, 0,
            mode << 16, offset)
        central += name + entry.extra
    directory_offset = len(out)
    out += central
    out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central),
                       directory_offset, 0)
    return bytes(out)
