"""Hand-made pickle streams, opcode by opcode, for files an attacker would write, and damage done
to whole streams."""
import struct

POP = b"0"
MARK, STOP, TUPLE, REDUCE, BUILD, NONE = b"(", b".", b"t", b"R", b"b", b"N"
TRUE, FALSE, EMPTY_DICT, EMPTY_LIST, SETITEM, APPEND = b"\x88", b"\x89", b"}", b"]", b"s", b"a"
PROTO2 = b"\x80\x02"


def glob(module, name):
    return b"c" + module.encode() + b"\n" + name.encode() + b"\n"


def text(s):
    data = s.encode()
    return b"X" + struct.pack("<I", len(data)) + data


def raw(data):
    return b"B" + struct.pack("<I", len(data)) + data


def num(n):
    if -(1 << 31) <= n < 1 << 31:
        return b"J" + struct.pack("<i", n)
    data = n.to_bytes((n.bit_length() + 8) // 8, "little", signed=True)
    if len(data) < 256:
        return b"\x8a" + bytes([len(data)]) + data
    return b"\x8b" + struct.pack("<I", len(data)) + data


def tup(*parts):
    return MARK + b"".join(parts) + TUPLE


def call(callee, *args):
    return callee + tup(*args) + REDUCE


def mapping(**items):
    body = b"".join(text(k) + v for k, v in items.items())
    return EMPTY_DICT + (MARK + body + b"u" if items else b"")


def study(table):
    """A study of one sheet "s" whose "table" is the given stream piece."""
    return PROTO2 + EMPTY_DICT + text("s") + EMPTY_DICT + text("table") + table + SETITEM + \
        SETITEM + STOP


def dtype(code, state):
    return call(glob("numpy", "dtype"), text(code), FALSE, TRUE) + state + BUILD


def plain_state(order="<", names=NONE, fields=NONE, size=-1, align=-1, flags=0):
    return tup(num(3), text(order), NONE, names, fields, num(size), num(align), num(flags))


def forged_object_record():
    """A structured V8 dtype whose one field is an object, with its flags cleared: numpy would
    read the 8 bytes that follow as a pointer."""
    obj = dtype("O8", plain_state("|", flags=63))
    fields = mapping(f0=tup(obj, num(0)))
    return dtype("V8", plain_state("|", names=tup(text("f0")), fields=fields, size=8, align=1))


def ndarray(shape, dt, data):
    made = call(glob("numpy.core.multiarray", "_reconstruct"), glob("numpy", "ndarray"),
                tup(num(0)), raw(b"b"))
    return made + tup(num(1), tup(*(num(n) for n in shape)), dt, FALSE, data) + BUILD


def under_meta(piece):
    """A study that opens nothing and shows nothing: its one entry is the reserved key "meta"."""
    return PROTO2 + EMPTY_DICT + text("meta") + piece + SETITEM + STOP


def in_a_cell(piece):
    """A study of one sheet whose one cell is the given stream piece, inside a real frame."""
    import pickle

    import pandas as pd

    marker = "CELL-TO-REPLACE"
    frame = pd.DataFrame({"a": [marker]}, dtype=object)
    data = pickle.dumps({"s": {"table": frame}}, protocol=2)
    spelled = text(marker)
    assert data.count(spelled) == 1
    return data.replace(spelled, piece)


def any_text(s):
    """A text that may hold lone surrogates, spelled as pickle spells it."""
    data = s.encode("utf-8", "surrogatepass")
    return b"X" + struct.pack("<I", len(data)) + data


def items(*parts):
    """A list of the given stream pieces."""
    return EMPTY_LIST + (MARK + b"".join(parts) + b"e" if parts else b"")


def object_array(*cells):
    """A 1-D object array holding the given stream pieces."""
    return ndarray([len(cells)], dtype("O8", plain_state("|", flags=63)), items(*cells))


def int_array(shape, data=None):
    count = 1
    for n in shape:
        count *= n
    return ndarray(shape, dtype("i8", plain_state()), raw(data if data is not None else bytes(8 * count)))


def range_index(stop, start=0, step=1):
    return call(glob("pandas.core.indexes.base", "_new_Index"),
                glob("pandas.core.indexes.range", "RangeIndex"),
                mapping(name=NONE, start=num(start), stop=num(stop), step=num(step)))


def plain_index(values):
    return call(glob("pandas.core.indexes.base", "_new_Index"),
                glob("pandas.core.indexes.base", "Index"), mapping(data=values, name=NONE))


def slice_of(start, stop, step=1):
    return call(glob("builtins", "slice"), num(start), num(stop), num(step))


def block(values, placement):
    return call(glob("pandas._libs.internals", "_unpickle_block"), values, placement, num(2))


def frame(blocks, columns, rows, **state):
    """A DataFrame in the form pandas 2 pickles it: blocks, then the column and row axes."""
    manager = call(glob("pandas.core.internals.managers", "BlockManager"), tup(*blocks),
                   items(columns, rows))
    state = {"_mgr": manager, "_typ": text("dataframe"), **state}
    return glob("pandas.core.frame", "DataFrame") + b")\x81" + mapping(**state) + BUILD


def sheets(*tables):
    """A study whose sheets "s0", "s1", ... hold the given stream pieces."""
    body = b"".join(text(f"s{i}") + mapping(table=t) for i, t in enumerate(tables))
    return PROTO2 + EMPTY_DICT + (MARK + body + b"u" if tables else b"") + STOP


def put(i):
    """Stores the value on top of the stack under memo index `i`."""
    return b"r" + struct.pack("<I", i)


def get(i):
    return b"j" + struct.pack("<I", i)


def damage(out, how, rng, longest, most_repeats=1):
    """Damages the bytearray `out` in one of four ways (`how`, 0 to 3): bits flipped, cut short, a
    piece of at most `longest` bytes repeated (up to `most_repeats` times) or dropped."""
    if how == 0:
        for _ in range(rng.randint(1, 4)):
            out[rng.randrange(len(out))] ^= 1 << rng.randrange(8)
    elif how == 1:
        del out[rng.randrange(len(out)):]
    else:
        start = rng.randrange(len(out))
        piece = out[start:start + rng.randint(1, longest)]
        if how == 2:
            out[start:start] = piece * (rng.randint(1, most_repeats) if most_repeats > 1 else 1)
        else:
            del out[start:start + len(piece)]
