#!/usr/bin/env python3
"""Writes the EXITINFO.BBS test fixtures (tests/fixtures/exitinfo/) and the fuzz seeds
(fuzz/corpus/exitinfo/): one record of every length the door tells apart, with known values in the
fields it reads and a recognisable filler in the bytes it must leave alone. The unit tests check the
values written here; change both together."""
import os
import struct

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def pstring(text, n):
    data = text.encode("cp437")
    assert len(data) <= n
    return bytes([len(data)]) + data + b"\0" * (n - len(data))


def filler(length, seed):
    """Bytes the door never interprets; a pattern so a test sees they came back unchanged."""
    return bytes((seed + 7 * i) & 0xFF for i in range(length))


class Record:
    def __init__(self, length, seed):
        self.data = bytearray(filler(length, seed))

    def put(self, offset, data):
        assert offset + len(data) <= len(self.data), hex(offset)
        self.data[offset:offset + len(data)] = data

    def u8(self, offset, value):
        self.put(offset, struct.pack("<B", value))

    def u16(self, offset, value):
        self.put(offset, struct.pack("<H", value & 0xFFFF))

    def u32(self, offset, value):
        self.put(offset, struct.pack("<I", value))

    def text(self, offset, n, value):
        self.put(offset, pstring(value, n))


def common(r):
    r.u16(0x000, 38400)
    r.u32(0x002, 123456)
    r.text(0x006, 35, "Previous Caller")
    # 0x02A: 128 bytes left as filler
    r.text(0x0AA, 8, "01/01/95")
    for i in range(31):
        r.u16(0x0B3 + 2 * i, i * 3)
    r.text(0x0F1, 35, "John Exitinfo")
    r.text(0x115, 25, "Springfield")
    r.text(0x12F, 15, "SECRET")
    r.text(0x13F, 12, "555-111-2222")
    r.text(0x14C, 12, "555-333-4444")
    r.text(0x159, 5, "09:30")
    r.text(0x15F, 8, "01/15/95")
    r.u8(0x168, 0x0E)  # bit 3: ANSI
    r.put(0x169, bytes([1, 2, 3, 4]))
    for offset, value in [(0x16D, 500), (0x16F, 7), (0x171, 17), (0x173, 999), (0x175, 100), (0x177, 321),
                          (0x179, 11), (0x17B, 22), (0x17D, 333), (0x17F, 444), (0x181, 55), (0x183, 12),
                          (0x185, 25)]:
        r.u16(offset, value)
    r.u8(0x187, 3)
    r.u8(0x188, 0x02)  # bit 1: AVATAR
    r.u8(0x189, 4)
    r.u16(0x18A, 0x1234)
    # 0x18C: 3 bytes left as filler
    r.u8(0x18F, 1)
    r.text(0x190, 5, "23:00")
    r.put(0x196, bytes([9, 8, 7]))
    r.text(0x199, 8, "01/14/95")
    r.put(0x1A2, bytes([1, 0]))
    r.text(0x1A4, 5, "10:15")
    r.text(0x1AA, 8, "01/15/95")
    r.u16(0x1B3, 77)  # minutes left: not read from these variants
    r.put(0x1B5, bytes(range(0x11, 0x19)))
    r.u16(0x1BD, 41)
    r.u16(0x1BF, 0x0BF)
    r.u16(0x1C1, 2)
    r.u16(0x1C3, 0x1C3)


def basic():
    r = Record(476, 0x30)
    common(r)
    r.text(0x1C5, 5, "ABCDE")
    r.text(0x1CB, 15, "Fifteen chars!!")
    r.u8(0x1DB, 1)
    return r.data


def medium(length):
    r = Record(length, 0x50)
    common(r)
    r.u8(0x1C5, 1)
    r.u8(0x1C6, 3)
    for i in range(3):
        r.text(0x1C7 + 9 * i, 8, "LIST%d" % i)
    r.text(0x27B, 8, "LAST")
    return r.data


def extension():
    r = Record(1017, 0x70)
    r.u16(0x000, 0xBEEF)
    for i in range(50):
        r.text(0x002 + 9 * i, 8, "E%02d" % i)
    r.u8(0x1C4, 50)
    r.text(0x1C5, 35, "Johnny")
    r.text(0x1E9, 80, "Extended comment")
    r.text(0x23A, 8, "01/01/90")
    r.put(0x243, bytes(range(100, 125)))
    r.text(0x25C, 8, "05/04/70")
    r.text(0x265, 8, "12/31/99")
    r.u8(0x26E, 80)
    r.u8(0x26F, 5)
    r.u8(0x270, 6)
    r.u8(0x271, 7)
    r.u8(0x272, 8)
    r.text(0x273, 35, "Ext Name")
    # 0x297: 43 bytes left as filler
    r.u8(0x2C2, 1)
    r.u8(0x2C3, 0)
    r.u8(0x2C4, 9)
    for i in range(5):
        r.text(0x2C5 + 41 * i, 40, "Text%d" % i)
    r.put(0x392, bytes([1, 2, 3]))
    # 0x395: 100 bytes left as filler
    return r.data


def large(length):
    r = Record(length, 0x90)
    r.u16(0x000, 57600)
    r.u32(0x002, 654321)
    r.text(0x006, 35, "Large Previous")
    r.text(0x0AA, 8, "02/02/96")
    for i in range(31):
        r.u16(0x0B3 + 2 * i, 1000 + i)
    r.text(0x0F1, 35, "Jane Large")
    r.text(0x115, 25, "Shelbyville")
    r.text(0x12F, 50, "Large text")
    for i in range(3):
        r.text(0x162 + 51 * i, 50, "Large line %d" % i)
    r.text(0x1FB, 35, "Janey")
    r.text(0x21F, 80, "Large comment")
    r.u32(0x270, 0x270270)
    r.text(0x274, 15, "555-000-1111-22")
    r.text(0x284, 15, "555-000-3333")
    r.text(0x294, 5, "08:45")
    r.text(0x29A, 8, "02/01/96")
    r.u8(0x2A3, 0x08)
    r.u8(0x2A4, 0x00)
    r.put(0x2A5, bytes([5, 6, 7, 8]))
    r.u32(0x2A9, 100000)
    r.u32(0x2AD, 200000)
    r.u16(0x2B1, 31)
    r.u16(0x2B3, 200)
    r.u32(0x2B5, 70000)
    for i, value in enumerate([70001, 70002, 70003, 70004, 70005, 70006]):
        r.u32(0x2B9 + 4 * i, value)
    r.u16(0x2D1, 15)
    r.u16(0x2D3, 50)
    r.u8(0x2D5, 2)
    r.u16(0x2D6, 0x2D6)
    r.put(0x2D8, bytes(i & 0xFF for i in range(200)))
    # 0x3A0: 200 bytes left as filler
    r.text(0x468, 8, "01/01/91")
    r.text(0x471, 8, "06/06/66")
    r.text(0x47A, 8, "12/31/01")
    r.u8(0x483, 132)
    r.u8(0x484, 0x84)
    r.u8(0x485, 0x85)
    r.text(0x486, 35, "Large Ext Name")
    r.put(0x4AA, struct.pack("<HH4sBI2s", 22, 23, b"\x01\x02\x03\x04", ord("F"), 0x18A18A, b"\x05\x06"))
    # 0x4B9: 48 bytes left as filler
    r.u8(0x4E9, 2)
    r.text(0x4EA, 5, "22:00")
    r.put(0x4F0, bytes([4, 5, 6]))
    r.text(0x4F3, 8, "02/01/96")
    r.put(0x4FC, bytes([0, 1]))
    r.text(0x4FE, 5, "11:11")
    r.text(0x504, 8, "02/02/96")
    r.u16(0x50D, 90)  # minutes left: the large record's value wins over the drop file's
    r.put(0x50F, bytes([0x21, 0x22, 0x23, 0x24]))
    r.u16(0x513, 77)
    r.u16(0x515, 0x515)
    r.u16(0x517, 4)
    r.u16(0x519, 0x519)
    r.text(0x51B, 5, "VWXYZ")
    r.u32(0x521, 0x521521)
    r.u8(0x525, 1)
    r.u16(0x526, 0xCAFE)
    for i in range(50):
        r.text(0x528 + 9 * i, 8, "L%02d" % i)
    r.u8(0x6EA, 50)
    # 0x6EB: 200 bytes left as filler
    r.put(0x7B3, bytes([1, 1, 3]))
    for i in range(5):
        r.text(0x7B6 + 41 * i, 40, "Large text %d" % i)
    r.put(0x883, bytes([7, 8, 9]))
    r.text(0x886, 77, "I want to chat")
    # 0x8D4: 4 bytes left as filler
    r.text(0x8D8, 8, "03/03/97")
    r.u16(0x8E1, 0x8E1)
    # 0x8E3: 1 byte left as filler
    r.u8(0x8E4, 1)
    # 0x8E5: 86 bytes left as filler
    return r.data


def main():
    fixtures = os.path.join(ROOT, "tests", "fixtures", "exitinfo")
    corpus = os.path.join(ROOT, "fuzz", "corpus", "exitinfo")
    os.makedirs(fixtures, exist_ok=True)
    os.makedirs(corpus, exist_ok=True)
    full_basic = basic()
    ext = extension()
    records = {
        400: full_basic[:400],
        452: full_basic[:452],
        476: full_basic,
        1000: medium(1000),
        1493: full_basic + ext,
        2000: full_basic + ext + filler(2000 - 1493, 0xB0),
        2363: large(2363),
    }
    for length, data in records.items():
        assert len(data) == length
        for folder in (fixtures, corpus):
            with open(os.path.join(folder, "exitinfo_%d.bbs" % length), "wb") as out:
                out.write(data)


if __name__ == "__main__":
    main()
