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
//   labels.cpp                  what the display shows of labels and values, and what pandas'
//                               checks of labels cost
// Includes run down that list: the machine includes no builder; the builders include the
// machine; only symbols.cpp sees every builder, and only content.cpp the symbols.
#pragma once

#include <cstddef>
#include <vector>

#include "module.h"

namespace wm::files {

// A study file admits plain values and the DataFrame shapes a study holds; an options file admits
// plain values only.
enum class PickleAllow { StudyFile, PlainValues };

// The most content a file may unpack to; a file that claims more is refused before it is read.
inline constexpr std::size_t kMaxPickleContent = std::size_t(256) << 20;

// The value of the one pickle at the start of `content`. A refused or damaged stream raises
// pickle.UnpicklingError with the reason (EOFError when the stream is cut short); so does memory
// running out while it is read, here and in the two readers below, so that a caller meets Python
// errors only.
// `text_tables`, when given, receives the tables read whose cells are all texts (str itself),
// which the reader saw as it made them.
py::object read_pickle_content(const py::bytes& content, PickleAllow allow,
                               std::vector<py::object>* text_tables = nullptr);

// Raises pickle.UnpicklingError with `reason`, as the readers refuse content.
[[noreturn]] void raise_pickle_refusal(const char* reason);

// The whole content of the file at `path`, opened in byte mode and closed on every path; a file
// of more than kMaxPickleContent bytes raises pickle.UnpicklingError.
py::bytes read_file_bounded(const py::object& path);

// True when `value` is made of plain values only (none, booleans, numbers, texts, bytes, tuples,
// lists, dicts, sets), as a sheet's settings record must be. Walked without recursion.
bool holds_plain_values_only(const py::handle& value);

// The value of the study file at `path`: its gzip content (all its members, unpacked to at most
// kMaxPickleContent bytes before it is read), or its plain content when it is not a sound gzip
// stream; read as read_pickle_content reads a study file. A gzip stream cut short raises
// EOFError, one that unpacks to more than the bound pickle.UnpicklingError.
py::object read_study_content(const py::object& path,
                              std::vector<py::object>* text_tables = nullptr);

}  // namespace wm::files
