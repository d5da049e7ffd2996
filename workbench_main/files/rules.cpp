/*
 * Works on plain strings and keeps nothing between calls. Both path styles end in the same
 * component resolver: path_key makes the path absolute against the given folder, a Windows path
 * after its slashes are turned and its anchor split off, and the resolver then cancels the steps
 * that undo each other. The name helpers build on one another, the extension being cut from the
 * base name and the stem from both, so they agree on where a name starts. The remaining functions
 * settle sheet keys, the default file type and the form of set tokens.
 */
#include "files/rules.h"

#include <algorithm>
#include <vector>

#include "sheets/sheet_logic.h"
#include "text_rules.h"

namespace wm::files::rules {
namespace {

// Empty parts are kept: "a//b" gives "a", "" and "b", and an empty text gives one empty part.
std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
        if (c == sep) {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

// Resolves "." and ".." in the components that follow `root`; a ".." above an absolute root is
// dropped, above a relative start it is kept.
std::string join_resolved(const std::string& root, const std::string& rest, char sep) {
    std::vector<std::string> kept;
    for (const std::string& comp : split(rest, sep)) {
        if (comp.empty() || comp == ".") continue;
        if (comp == "..") {
            // With root "/" the rest "a/../../b" keeps "a", drops it at the first "..", ignores
            // the second and gives "/b"; with an empty root it gives "../b". A kept ".." cannot be
            // cancelled by the next one, so "../.." stays two steps up.
            if (!kept.empty() && kept.back() != "..") {
                kept.pop_back();
                continue;
            }
            if (!root.empty()) continue;
        }
        kept.push_back(comp);
    }
    std::string out = root;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        // Separators go between components only, since an anchor such as "/" or "C:\" brings its
        // own.
        if (i) out += sep;
        out += kept[i];
    }
    return out.empty() ? std::string(".") : out;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Splits a Windows path (backslashes only) into its anchor ("C:\", "\\server\share\", "\", "C:")
// and the rest.
std::pair<std::string, std::string> windows_anchor(const std::string& p) {
    if (p.size() >= 2 && p[0] == '\\' && p[1] == '\\') {
        // UNC: \\server\share\rest
        std::size_t server_end = p.find('\\', 2);
        if (server_end == std::string::npos) return {p, ""};
        std::size_t share_end = p.find('\\', server_end + 1);
        // The added backslash gives "\\server\share" the same anchor as "\\server\share\", so both
        // get one key.
        if (share_end == std::string::npos) return {p + "\\", ""};
        return {p.substr(0, share_end + 1), p.substr(share_end + 1)};
    }
    if (p.size() >= 2 && is_ascii_letter(p[0]) && p[1] == ':') {
        if (p.size() >= 3 && p[2] == '\\') return {p.substr(0, 3), p.substr(3)};
        return {p.substr(0, 2), p.substr(2)};
    }
    if (!p.empty() && p[0] == '\\') return {"\\", p.substr(1)};
    return {"", p};
}

std::string windows_key(const std::string& path, const std::string& cwd) {
    std::string p = path;
    for (char& c : p) if (c == '/') c = '\\';
    std::string base = cwd;
    for (char& c : base) if (c == '/') c = '\\';
    auto [anchor, rest] = windows_anchor(p);
    // "C:" fails on its last character and a lone "\" on the size test, which also guards
    // anchor[1].
    const bool fully_rooted = anchor.size() >= 2 && anchor.back() == '\\' &&
                              (anchor[1] == ':' || anchor[0] == '\\');
    if (!fully_rooted) {
        auto [cwd_anchor, cwd_rest] = windows_anchor(base);
        // With the current folder "D:\work", "\data" becomes "D:\data"; if that folder is on a
        // share, the share's anchor is taken.
        if (anchor == "\\") {
            // Rooted on the current drive.
            std::string drive = cwd_anchor.size() >= 2 && cwd_anchor[1] == ':'
                                    ? cwd_anchor.substr(0, 2) + "\\"
                                    : cwd_anchor;
            anchor = drive;
        } else {
            // Relative (also drive-relative "C:x", taken against the current folder).
            rest = cwd_rest + "\\" + rest;
            anchor = cwd_anchor;
        }
    }
    return ascii_lower(join_resolved(anchor, rest, '\\'));
}

}  // namespace

std::string normpath_posix(const std::string& path) {
    if (path.empty()) return ".";
    std::string root;
    if (path[0] == '/') {
        // POSIX keeps exactly two leading slashes; one or three and more become one.
        root = (path.size() >= 2 && path[1] == '/' && (path.size() == 2 || path[2] != '/')) ? "//"
                                                                                              : "/";
    }
    // The whole path can be passed on, because its leading slashes only yield empty components,
    // which are skipped.
    return join_resolved(root, path, '/');
}

std::string path_key(const std::string& path, const std::string& cwd, PathStyle style) {
    if (style == PathStyle::Windows) return windows_key(path, cwd);
    if (!path.empty() && path[0] == '/') return normpath_posix(path);
    std::string joined = cwd;
    // An empty folder also gets the slash, so a relative path is then resolved from the root.
    if (joined.empty() || joined.back() != '/') joined += '/';
    return normpath_posix(joined + path);
}

// "C:run.csv" gives "run.csv", "a/b:c.csv" gives "b:c.csv" and a path ending in a slash gives "".
std::string base_name(const std::string& path) {
    // A colon elsewhere is part of a name (POSIX allows it); only a drive's colon ends a folder part.
    const std::size_t drive = path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':' ? 2 : 0;
    const std::size_t cut = path.find_last_of("/\\");
    const std::size_t start = cut == std::string::npos ? drive : std::max(drive, cut + 1);
    return path.substr(start);
}

std::string extension(const std::string& path) {
    const std::string base = base_name(path);
    std::size_t dot = base.find_last_of('.');
    if (dot == std::string::npos) return "";
    // Dots that only lead the name do not start an extension.
    if (base.find_first_not_of('.') > dot) return "";
    // "a.tar.gz" gives ".gz", and a name ending in its dot gives ".".
    return base.substr(dot);
}

std::string stem(const std::string& path) {
    const std::string base = base_name(path);
    // The extension is a tail of this same base name, so the subtraction cannot go below zero.
    return base.substr(0, base.size() - extension(path).size());
}

bool is_study_extension(const std::string& ext) { return ascii_lower(ext) == ".qvx"; }

std::string study_key_for(const std::string& sheet_name,
                          const std::function<bool(const std::string&)>& taken) {
    if (sheet_name != "meta") return sheet_name;
    // The reserved word is reported as taken, so the search for a free name cannot hand it back.
    // The test is exact: "Meta" keeps itself.
    return sheets::unique_name(sheet_name, [&](const std::string& c) { return c == "meta" || taken(c); });
}

std::string save_as_extension(const std::string& suggested_name) {
    std::string ext = ascii_lower(extension(suggested_name));
    if (ext == ".qvx" || ext == ".csv" || ext == ".xlsx") return ext;
    return ".xlsx";
}

std::string normal_token(const std::string& raw) { return strip_space(raw); }

// This is the form of uuid4().hex; upper-case digits or hyphens make a token fail.
bool is_minted_token(const std::string& token) {
    if (token.size() != 32) return false;
    for (char c : token)
        if (!(c >= '0' && c <= '9') && !(c >= 'a' && c <= 'f')) return false;
    return true;
}

}  // namespace wm::files::rules
