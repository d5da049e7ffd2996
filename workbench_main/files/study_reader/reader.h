// Reading the study and options files: the pickle stream is interpreted here, never executed.
// Names in the stream are symbols for the reader's own builders; no object the file names is
// called, and no state from the file reaches a real object except as checked, plain parts handed
// to the libraries' public constructors.
//
// The reader's rooms, each of one job:
//   content.cpp                 what the rest of files/ calls: a file read and unpacked within its
//                               bound, the value of its pickle, a value checked for plain parts
//   machine.h, machine.cpp, opcodes.cpp
//                               the opcode machine: the pickle format and nothing else; it asks
//                               its Builders what a name of the stream stands for
//   symbols.h, symbols.cpp      the names a stream may use and the builder each one runs
//   builders.h                  what the builders share: symbols, node shapes, their functions
//   plain_builders.cpp          Python's own values (sets, bytes, numbers, dates, time zones)
//   numpy_builders.cpp          numpy dtypes, arrays and scalars
//   pandas_frames.cpp, pandas_indexes.cpp, pandas_columns.cpp, pandas_scalars.cpp
//                               pandas tables, indexes, extension and date columns, time stamps
// Includes run down that list: the machine includes no builder; the builders include the
// machine; only symbols.cpp sees every builder, and only content.cpp the symbols.
#pragma once

#include <cstddef>

#include "module.h"

namespace wm::files {

// A study file admits plain values and the DataFrame shapes a study holds; an options file admits
// plain values only.
enum class PickleAllow { StudyFile, PlainValues };

// The most content a file may unpack to; a file that claims more is refused before it is read.
inline constexpr std::size_t kMaxPickleContent = std::size_t(256) << 20;

// The value of the one pickle at the start of `content`. A refused or damaged stream raises
// pickle.UnpicklingError with the reason (EOFError when the stream is cut short).
py::object read_pickle_content(const py::bytes& content, PickleAllow allow);

// The whole content of the file at `path`, opened in byte mode and closed on every path; a file
// of more than kMaxPickleContent bytes raises pickle.UnpicklingError.
py::bytes read_file_bounded(const py::object& path);

// True when `value` is made of plain values only (none, booleans, numbers, texts, bytes, tuples,
// lists, dicts, sets), as a sheet's settings record must be. Walked without recursion.
bool holds_plain_values_only(const py::handle& value);

// The content of a gzip stream (all its members), unpacked to at most kMaxPickleContent bytes;
// None when `raw` is not a sound gzip stream. A stream cut short raises EOFError, one that
// unpacks to more than the bound raises pickle.UnpicklingError.
py::object gunzip_bounded(const py::bytes& raw);

}  // namespace wm::files
