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


# Keys chosen to share one hash. Python hashes a whole number by its remainder modulo 2**61 - 1,
# and a tuple by mixing its items' hashes (xxHash's steps, which can be run backwards); pandas
# hashes a 64-bit number by its bits, shifted and mixed into 32.
HASH_MODULUS = (1 << 61) - 1
_M64 = (1 << 64) - 1
_PRIME_1, _PRIME_2, _PRIME_5 = 11400714785074694791, 14029467366897019727, 2870177450012600261


def whole_numbers_sharing_a_hash(count, hash_value=7):
    """`count` whole numbers beyond 61 bits whose hash is `hash_value`."""
    return [i * HASH_MODULUS + hash_value for i in range(1, count + 1)]


def _rotl(x, r):
    return ((x << r) | (x >> (64 - r))) & _M64


def _mix(acc, lane):
    return _rotl((acc + lane * _PRIME_2) & _M64, 31) * _PRIME_1 & _M64


def _unmix(acc_after, acc_before):
    """The lane that takes `acc_before` to `acc_after`."""
    inner = _rotl(acc_after * pow(_PRIME_1, -1, 1 << 64) & _M64, 33)
    return (inner - acc_before) * pow(_PRIME_2, -1, 1 << 64) & _M64


def tuples_sharing_a_hash(count, fixed_before=(), fixed_after=(), target=12345):
    """`count` distinct tuples `fixed_before + (i, x) + fixed_after` of whole numbers whose hash is
    `target`: for each i, x is solved from the hash the tuple must have."""
    size = len(fixed_before) + 2 + len(fixed_after)
    end = (target - (size ^ (_PRIME_5 ^ 3527539))) & _M64
    # The state the mixing must reach before the fixed items that follow x.
    for item in reversed(fixed_after):
        end = (_rotl(end * pow(_PRIME_1, -1, 1 << 64) & _M64, 33) - (hash(item) & _M64) * _PRIME_2) & _M64
    made, i = [], 0
    while len(made) < count:
        i += 1
        acc = _PRIME_5
        for item in fixed_before + (i,):
            acc = _mix(acc, hash(item) & _M64)
        lane = _unmix(end, acc)
        signed = lane - (1 << 64) if lane >> 63 else lane
        # A whole number hashes to itself below the modulus (but -1, which hashes to -2).
        if abs(signed) < HASH_MODULUS and signed != -1:
            made.append(tuple(fixed_before) + (i, signed) + tuple(fixed_after))
    assert all(hash(t) == target for t in made)
    return made


def pandas_numbers_sharing_a_hash(count):
    """`count` distinct positive 64-bit whole numbers, rising, that pandas' hash of 64-bit numbers
    sends to one bucket: the low 32 bits of k ^ k >> 33 ^ k << 11 are 0."""
    mask = (1 << 32) - 1
    made = []
    for high in range(1, count + 1):
        target = (high >> 1) & mask
        low = target
        for _ in range(3):  # x ^ x << 11 == target, solved for x a few bits at a time
            low = target ^ ((low << 11) & mask)
        made.append(high << 32 | low)
    return made
