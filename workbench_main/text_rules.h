// Text rules every subsystem may use: plain C++ on UTF-8 and ASCII text, no Python involved.
#pragma once

#include <cstdint>
#include <string>

namespace wm {

// ASCII letters in lower case; every other byte as it is, so that UTF-8 text and the bytes of a
// path keep their meaning whatever the locale.
std::string ascii_lower(const std::string& text);

// Code points of UTF-8 text, and back. Text that is not valid UTF-8 still gives code points, never
// an error.
std::u32string decode_utf8(const std::string& text);
std::string encode_utf8(const std::u32string& text);

// The text without the white space at its ends, as Python's str.strip() sees white space.
std::u32string strip_space(const std::u32string& text);
std::string strip_space(const std::string& text);

// A number with its thousands grouped by commas: 10000000 gives "10,000,000".
std::string grouped_digits(std::uint64_t number);

}  // namespace wm
