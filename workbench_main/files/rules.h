// Pure rules of the files subsystem: path keys, names, extensions. No Python involved, so the
// rules can be reasoned about (and tested) on their own.
#pragma once

#include <functional>
#include <string>

namespace wm::files::rules {

// Which path semantics a path key follows.
enum class PathStyle { Posix, Windows };

// Two paths name the same file exactly when their keys are equal. The key is the path made
// absolute against `cwd` with "." and ".." steps resolved; Windows paths are case-insensitive, so
// there the key also folds ASCII letters and turns "/" into "\"; POSIX paths keep their case.
// Opens no file and follows no link.
std::string path_key(const std::string& path, const std::string& cwd, PathStyle style);

// POSIX normalisation as os.path.normpath gives it.
std::string normpath_posix(const std::string& path);

// The last component of a path: the text after the last "/", "\" or drive colon ("C:"). The
// window title, the sheet names taken from files and the Save As names all use it, so that they
// agree on any path.
std::string base_name(const std::string& path);

// The extension of the base name: from its last dot on, empty when there is no dot or the only
// dots lead the name (".profile" has none).
std::string extension(const std::string& path);

// The base name without its extension.
std::string stem(const std::string& path);

// A study file's extension in any letter case (".qvx", ".QVX", ".Qvx").
bool is_study_extension(const std::string& ext);

// The study-file key under which a sheet name is stored: the reserved key "meta" is never used
// for a sheet, any name that is free keeps itself.
std::string study_key_for(const std::string& sheet_name,
                          const std::function<bool(const std::string&)>& taken);

// The Save As dialog's choice of default extension for a suggested name: ".qvx", ".csv" or
// ".xlsx" (the latter for everything else).
std::string save_as_extension(const std::string& suggested_name);

// A set token as written on a sheet: surrounding white space removed.
std::string normal_token(const std::string& raw);

// A token this program mints: 32 lower-case hexadecimal digits.
bool is_minted_token(const std::string& token);

}  // namespace wm::files::rules
