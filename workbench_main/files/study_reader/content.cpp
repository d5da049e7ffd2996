// What the other parts of files/ call: a file read and unpacked within its bound, the value of
// the one pickle it holds, and the check that a value holds plain parts only.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include "files/common.h"
#include "files/study_reader/machine.h"
#include "files/study_reader/reader.h"
#include "files/study_reader/symbols.h"

namespace wm::files {

namespace {

using study_reader::Refusal;

constexpr std::size_t kReadPiece = 1u << 20;    // a file's bytes read past its size
constexpr std::size_t kUnpackPiece = 64u << 10;  // a gzip stream's bytes unpacked at once
constexpr std::size_t kDeflateMostRatio = 1032;   // the most deflate makes of one byte

// Raises the Python error that stands for a refusal.
[[noreturn]] void raise_refusal(const Refusal& r) {
    py::object type = r.cut ? py::reinterpret_borrow<py::object>(PyExc_EOFError)
                            : mod("pickle").attr("UnpicklingError");
    PyErr_SetObject(type.ptr(), py::str(r.reason).ptr());
    throw py::error_already_set();
}

// The whole content of a binary stream, read in pieces, refused beyond the bound.
py::bytes read_bounded(const py::object& stream) {
    py::list pieces;
    std::size_t total = 0;
    // A regular file is read in one piece of the size it has; whatever follows (a file that grew,
    // a device that has no size) is read in bounded pieces.
    const auto size = py::cast<std::size_t>(
        mod("os").attr("fstat")(stream.attr("fileno")()).attr("st_size"));
    if (size > kMaxPickleContent) raise_refusal(Refusal{texts::kReaderTooLarge, false});
    if (size > 0) {
        py::object whole = stream.attr("read")(size);
        total = py::len(whole);
        if (total < size) return whole;
        pieces.append(whole);
    }
    while (true) {
        py::object piece = stream.attr("read")(kReadPiece);
        const std::size_t n = py::len(piece);
        if (n == 0) break;
        total += n;
        if (total > kMaxPickleContent) raise_refusal(Refusal{texts::kReaderTooLarge, false});
        pieces.append(piece);
    }
    if (py::len(pieces) == 1) return pieces[0];
    return py::bytes("").attr("join")(pieces);
}

// Unpacked content, in one block of memory that grows in place as pieces come.
class Unpacked {
public:
    Unpacked() = default;
    Unpacked(const Unpacked&) = delete;
    Unpacked& operator=(const Unpacked&) = delete;
    ~Unpacked() { std::free(data_); }

    const char* data() const { return data_; }
    std::size_t size() const { return size_; }
    void reserve(std::size_t n) {
        if (n > capacity_) grow(n);
    }
    void append(const char* piece, std::size_t n) {
        if (n == 0) return;  // nothing to copy, and no block to copy into yet
        if (n > capacity_ - size_) grow(size_ + n);
        std::memcpy(data_ + size_, piece, n);
        size_ += n;
    }

private:
    void grow(std::size_t needed) {
        const std::size_t capacity = std::max({needed, 2 * capacity_, kUnpackPiece});
        char* moved = static_cast<char*>(std::realloc(data_, capacity));
        if (!moved) throw std::bad_alloc();
        data_ = moved;
        capacity_ = capacity;
    }

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Unpacks the gzip stream `raw` (all its members) into `out`, to at most kMaxPickleContent
// bytes; false when it is not a sound gzip stream. A stream cut short raises EOFError, one that
// unpacks to more than the bound raises pickle.UnpicklingError.
bool gunzip_into(const py::bytes& raw, Unpacked& out) {
    py::object zlib = mod("zlib");
    const char* data = PyBytes_AS_STRING(raw.ptr());
    const std::size_t size = static_cast<std::size_t>(PyBytes_GET_SIZE(raw.ptr()));
    auto member_at = [&](std::size_t at) {
        return size - at >= 2 && data[at] == '\x1f' && data[at + 1] == '\x8b';
    };
    if (!member_at(0)) return false;
    // The trailer of the last member tells what a stream of one member unpacks to: room for it is
    // made at once, so that the content is not moved again and again as it grows. The claim is
    // believed only as far as the bound and as far as deflate can multiply the bytes there.
    if (size >= 18) {
        std::size_t claimed = 0;
        for (std::size_t i = 0; i < 4; ++i)
            claimed |= static_cast<std::size_t>(static_cast<unsigned char>(data[size - 4 + i])) << (8 * i);
        out.reserve(std::min({claimed, kMaxPickleContent, study_reader::mul_sizes(size, kDeflateMostRatio)}));
    }
    py::memoryview view(raw);
    std::size_t at = 0;
    while (at < size) {
        if (!member_at(at)) {
            // After the members only padding of zeros may follow, as gzip itself allows.
            return std::none_of(data + at, data + size, [](char c) { return c != 0; });
        }
        py::object unpack = zlib.attr("decompressobj")(31);
        // Each member is fed in pieces that grow with it: zlib copies what it has left over once
        // a member ends, so the pieces keep that copy in proportion to the member (a file of
        // many empty members is unpacked in time linear in its size), and each piece unpacked
        // is copied into `out` while it is still in the cache.
        std::size_t piece_size = 256;
        while (true) {
            if (at >= size) raise_refusal(Refusal{texts::kReaderCut, true});
            const std::size_t n = std::min(piece_size, size - at);
            py::object piece;
            try {
                piece = unpack.attr("decompress")(view[py::slice(at, at + n, 1)],
                                                  kMaxPickleContent + 1 - out.size());
            } catch (py::error_already_set& err) {
                if (!err.matches(zlib.attr("error"))) throw;
                return false;
            }
            const std::size_t made = static_cast<std::size_t>(PyBytes_GET_SIZE(piece.ptr()));
            if (made > kMaxPickleContent - out.size())
                raise_refusal(Refusal{texts::kReaderTooLarge, false});
            out.append(PyBytes_AS_STRING(piece.ptr()), made);
            if (py::bool_(unpack.attr("eof"))) {
                at += n - py::len(unpack.attr("unused_data"));
                break;
            }
            at += n;
            piece_size = std::min(piece_size * 2, kUnpackPiece);
        }
    }
    return true;
}

// What `read` gives, with whatever stops it (a refusal, memory running out, a part of a value
// that a library call refused in C++) raised as the Python error that stands for a refusal.
template <class Read>
auto refusing(Read&& read) -> decltype(read()) {
    try {
        return read();
    } catch (const Refusal& r) {
        raise_refusal(r);
    } catch (const py::error_already_set&) {
        throw;
    } catch (const std::bad_alloc&) {
        // What a stream asks for is bounded before it is allocated; this stays a refusal
        // however the memory ran out.
        raise_refusal(Refusal{texts::kReaderTooLarge, false});
    } catch (const std::exception&) {
        // A part of a value that a library call refused in C++ (a size that does not fit).
        raise_refusal(Refusal{texts::kReaderBadOpcode, false});
    }
}

// The value of the one pickle in `data`, as read_pickle_content gives it.
py::object read_content(const char* data, std::size_t size, PickleAllow allow,
                        std::vector<py::object>* text_tables) {
    if (size == 0)
        raise_refusal(Refusal{allow == PickleAllow::PlainValues ? texts::kOptionsRanOut
                                                                : texts::kReaderEmpty, true});
    study_reader::StudyBuilders builders(allow, text_tables);
    study_reader::Machine machine(data, size, builders);
    // Everything the reader makes is held by its nodes until the whole value is made: the
    // collector's passes over the young objects would free nothing and add a tenth to the work
    // of a study of many small tables. Its state is put back however the reading ends.
    struct CollectorPaused {
        const int was_on = PyGC_Disable();
        ~CollectorPaused() {
            if (was_on) PyGC_Enable();
        }
    } paused;
    return machine.run();
}

}  // namespace

void raise_pickle_refusal(const char* reason) { raise_refusal(Refusal{reason, false}); }

py::object read_pickle_content(const py::bytes& content, PickleAllow allow,
                               std::vector<py::object>* text_tables) {
    return refusing([&] {
        char* data = nullptr;
        Py_ssize_t size = 0;
        if (PyBytes_AsStringAndSize(content.ptr(), &data, &size) < 0) throw py::error_already_set();
        return read_content(data, static_cast<std::size_t>(size), allow, text_tables);
    });
}

py::object read_study_content(const py::object& path, std::vector<py::object>* text_tables) {
    return refusing([&] {
        Unpacked content;
        {
            py::bytes raw = read_file_bounded(path);
            if (!gunzip_into(raw, content))
                return read_pickle_content(raw, PickleAllow::StudyFile, text_tables);
        }
        // The file's own bytes are let go before its content is read.
        return read_content(content.data(), content.size(), PickleAllow::StudyFile, text_tables);
    });
}

bool holds_plain_values_only(const py::handle& value) {
    std::vector<PyObject*> todo{value.ptr()};
    std::size_t seen = 0;
    while (!todo.empty()) {
        PyObject* v = todo.back();
        todo.pop_back();
        // A value the reader made cannot hold itself deeper than its bound; this only keeps the
        // walk finite for values made elsewhere.
        if (++seen > kMaxPickleContent) return false;
        if (v == Py_None || PyBool_Check(v) || PyLong_CheckExact(v) || PyFloat_CheckExact(v) ||
            PyComplex_CheckExact(v) || PyUnicode_CheckExact(v) || PyBytes_CheckExact(v) ||
            PyByteArray_CheckExact(v))
            continue;
        if (PyTuple_CheckExact(v) || PyList_CheckExact(v)) {
            PyObject* seq = PySequence_Fast(v, "");
            if (!seq) throw py::error_already_set();
            const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq);
            for (Py_ssize_t i = 0; i < n; ++i) todo.push_back(PySequence_Fast_GET_ITEM(seq, i));
            Py_DECREF(seq);
        } else if (PyDict_CheckExact(v)) {
            PyObject *key = nullptr, *item = nullptr;
            Py_ssize_t pos = 0;
            while (PyDict_Next(v, &pos, &key, &item)) {
                todo.push_back(key);
                todo.push_back(item);
            }
        } else if (PyAnySet_CheckExact(v)) {
            py::object items = py::reinterpret_steal<py::object>(PySequence_List(v));
            if (!items) throw py::error_already_set();
            for (py::handle item : items) todo.push_back(item.ptr());
            // The list goes away here, but the set it was made from holds every item.
        } else {
            return false;
        }
    }
    return true;
}

py::bytes read_file_bounded(const py::object& path) {
    return refusing([&] {
        py::object stream = open_regular_file(path);
        try {
            py::bytes content = read_bounded(stream);
            stream.attr("close")();
            return content;
        } catch (...) {
            stream.attr("close")();
            throw;
        }
    });
}

}  // namespace wm::files
