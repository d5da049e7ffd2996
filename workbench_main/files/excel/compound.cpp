/*
 * Tells a compound document and a zip archive by their first bytes, and finds the first reason why
 * a compound document's chains, directory or sizes cannot be followed. The check runs in a fixed
 * order, since each stage reads what the one before it built: the header gives the sector size,
 * the sector table is joined from its pieces, the directory is read along a chain of that table,
 * and the streams are then walked from the directory's entries. Every stage returns a text at the
 * first fault and nothing when it finds none.
 */
#include "files/excel/compound.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace wm::files::rules {
namespace {

const char kCompoundSignature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
const char kZipSignature[] = "PK\x03\x04";

constexpr std::size_t kHeaderBytes = 512;
constexpr std::size_t kEntryBytes = 128;
// A table slot holds the next sector's number when it is 0 or more. These negative marks therefore
// stop any walk that runs while the number is not negative, and only then is it asked which mark
// it was.
constexpr std::int32_t kEndOfChain = -2;
constexpr std::int32_t kFree = -1;
constexpr std::int32_t kTableSector = -4;
constexpr std::uint8_t kStorage = 1;
constexpr std::uint8_t kStream = 2;
constexpr std::uint8_t kRoot = 5;

// Reads four bytes, lowest first, without a bounds check, so the caller must know that they exist.
// FE FF FF FF gives 0xFFFFFFFE, which is -2, the end of a chain.
std::int32_t int32_at(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return static_cast<std::int32_t>(value);
}

std::uint16_t uint16_at(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// The parts of a 128-byte directory entry that the check needs. `left`, `right` and `child` are
// positions in `entries_`, negative for none; `first` is where the entry's chain starts.
struct Entry {
    std::uint8_t type = 0;
    std::int32_t left = -1, right = -1, child = -1;
    std::int32_t first = kEndOfChain;
    std::int32_t size = 0;
};

// Serves one call of `fault()` on one document, because the tables only grow. It keeps a reference
// to the bytes, which must outlive it, and needs at least the 512 header bytes, which it reads
// unchecked.
class Checker {
public:
    explicit Checker(const std::string& bytes) : bytes_(bytes) {}

    std::optional<std::string> fault() {
        if (uint16_at(bytes_, 28) != 0xFFFE) return "its header is damaged";
        unsigned shift = uint16_at(bytes_, 30);
        unsigned small_shift = uint16_at(bytes_, 32);
        // As the library reads them: a preposterous sector size is taken for 512 bytes, a short
        // sector larger than a sector for 64.
        if (shift > 20) shift = 9;
        // Compared with the shift as already replaced: 25 and 12 become 9 first, and then 6, as 12
        // is more than 9.
        if (small_shift > shift) small_shift = 6;
        if ((shift != 9 && shift != 12) || small_shift != 6) return "its sector size is not one in use";
        sector_ = std::size_t(1) << shift;
        per_sector_ = sector_ / 4;
        const std::size_t data = bytes_.size() - kHeaderBytes;
        // Rounded up, so a cut-off last sector has a number too: 1000 bytes of data in 512-byte
        // sectors make 2. `sector_in_file` still refuses number 1 there, as it would end at byte
        // 1536 of a 1512-byte file.
        sectors_ = (data + sector_ - 1) / sector_;
        seen_.assign(sectors_, false);
        if (auto f = read_tables()) return f;
        if (auto f = read_directory()) return f;
        return check_streams();
    }

private:
    // The sector `sid` holds whole in the file, or false.
    bool sector_in_file(std::int32_t sid) const {
        return sid >= 0 && static_cast<std::size_t>(sid) < sectors_ &&
               kHeaderBytes + (static_cast<std::size_t>(sid) + 1) * sector_ <= bytes_.size();
    }

    // Marks a sector used once; a second use means two chains (or one chain twice) meet.
    bool take(std::int32_t sid) {
        // Indexes without a check, so callers test `sector_in_file` first.
        if (seen_[static_cast<std::size_t>(sid)]) return false;
        seen_[static_cast<std::size_t>(sid)] = true;
        return true;
    }

    void append_sector_ints(std::int32_t sid, std::vector<std::int32_t>& out) const {
        const std::size_t at = kHeaderBytes + static_cast<std::size_t>(sid) * sector_;
        for (std::size_t i = 0; i < per_sector_; ++i) out.push_back(int32_at(bytes_, at + 4 * i));
    }

    std::optional<std::string> read_tables() {
        std::vector<std::int32_t> master;
        // The header itself lists the first 109 table sectors, from byte 76 to its end at 512.
        for (std::size_t i = 0; i < 109; ++i) master.push_back(int32_at(bytes_, 76 + 4 * i));
        const std::int32_t extension_first = int32_at(bytes_, 68);
        const std::int32_t extension_count = int32_at(bytes_, 72);
        // With a count of 0, a first sector of 0 also means no extension; otherwise sector 0 would
        // be read as one. The count does not bound the walk below: `take` does, as no sector
        // passes twice.
        if (!(extension_count == 0 &&
              (extension_first == kEndOfChain || extension_first == kFree || extension_first == 0))) {
            for (std::int32_t sid = extension_first;
                 sid != kEndOfChain && sid != kFree && sid != kTableSector;) {
                if (!sector_in_file(sid)) return std::string("a sector chain leaves the file");
                if (!take(sid)) return std::string("a sector chain loops");
                append_sector_ints(sid, master);
                // The last number of an extension sector is the link to the next one, not a table
                // sector, so it leaves the list. A 512-byte sector gives 127 table sectors and one
                // link.
                sid = master.back();
                master.pop_back();
            }
        }
        for (std::int32_t sid : master) {
            if (sid == kFree || sid == kEndOfChain) continue;
            if (sid >= 0 && static_cast<std::size_t>(sid) >= sectors_) continue;  // ignored, as read
            if (sid < 0 || !sector_in_file(sid)) return std::string("a sector chain leaves the file");
            if (!take(sid)) return std::string("a sector chain loops");
            // Slot n of the joined table names the sector that follows sector n in its chain.
            append_sector_ints(sid, table_);
        }
        return std::nullopt;
    }

    // Follows a chain through `table` from `first`; each link must be in the table (and, for
    // sectors of the file, in the file) and met once. Returns the number of links.
    std::optional<std::string> follow(const std::vector<std::int32_t>& table, std::int32_t first,
                                      bool file_sectors, std::vector<bool>& met,
                                      std::vector<std::int32_t>* chain) const {
        // Each pass marks a new slot of `met`, which must be as long as `table`, so the walk ends.
        // From 3, with slot 3 holding 4 and slot 4 holding -2, it meets 3 and 4 and finds no
        // fault; were slot 4 to hold 3, it would report a loop.
        std::int32_t sid = first;
        while (sid >= 0) {
            if (static_cast<std::size_t>(sid) >= table.size() ||
                (file_sectors && !sector_in_file(sid)))
                return std::string("a sector chain leaves the file");
            if (met[static_cast<std::size_t>(sid)]) return std::string("a sector chain loops");
            met[static_cast<std::size_t>(sid)] = true;
            if (chain != nullptr) chain->push_back(sid);
            sid = table[static_cast<std::size_t>(sid)];
        }
        if (sid != kEndOfChain) return std::string("a sector chain does not end");
        return std::nullopt;
    }

    std::optional<std::string> read_directory() {
        std::vector<std::int32_t> chain;
        std::vector<bool> met(table_.size(), false);
        if (auto f = follow(table_, int32_at(bytes_, 48), true, met, &chain)) return f;
        for (std::int32_t sid : chain) {
            // `met` catches a chain that meets itself; this catches a directory sector already
            // used by the tables.
            if (!take(sid)) return std::string("a sector chain loops");
            const std::size_t at = kHeaderBytes + static_cast<std::size_t>(sid) * sector_;
            // A 512-byte sector holds 4 entries and a 4096-byte one 32. They are kept in file
            // order, unused ones too, because the tree links count positions.
            for (std::size_t e = 0; e + kEntryBytes <= sector_; e += kEntryBytes) {
                Entry entry;
                entry.type = static_cast<std::uint8_t>(bytes_[at + e + 66]);
                entry.left = int32_at(bytes_, at + e + 68);
                entry.right = int32_at(bytes_, at + e + 72);
                entry.child = int32_at(bytes_, at + e + 76);
                entry.first = int32_at(bytes_, at + e + 116);
                entry.size = int32_at(bytes_, at + e + 120);
                entries_.push_back(entry);
            }
        }
        if (entries_.empty() || entries_[0].type != kRoot) return std::string("it has no root entry");
        // The entries form a tree below the root: each is reached once, so walking it ends.
        std::vector<bool> reached(entries_.size(), false);
        std::vector<std::int32_t> todo{entries_[0].child};
        while (!todo.empty()) {
            const std::int32_t id = todo.back();
            todo.pop_back();
            if (id < 0) continue;
            if (static_cast<std::size_t>(id) >= entries_.size())
                return std::string("its directory names an entry it does not hold");
            // The root is never marked as reached, so a link back to entry 0 needs its own test.
            if (reached[static_cast<std::size_t>(id)] || id == 0)
                return std::string("its directory is not a tree");
            reached[static_cast<std::size_t>(id)] = true;
            const Entry& entry = entries_[static_cast<std::size_t>(id)];
            todo.push_back(entry.left);
            todo.push_back(entry.right);
            if (entry.type == kStorage) todo.push_back(entry.child);
        }
        return std::nullopt;
    }

    std::optional<std::string> check_streams() {
        const std::size_t data = bytes_.size() - kHeaderBytes;
        const Entry& root = entries_[0];
        std::vector<std::int32_t> small_table;
        // As the library reads the short sectors' stream: only when the root gives one.
        if (root.first >= 0 && root.size != 0) {
            if (root.size < 0 || static_cast<std::size_t>(root.size) > data)
                return std::string("a stream is larger than the file");
            std::vector<bool> met(table_.size(), false);
            if (auto f = follow(table_, root.first, true, met, nullptr)) return f;
            // The table of the short sectors: as many sectors as the header gives, chained.
            std::int32_t sid = int32_at(bytes_, 60);
            std::int32_t count = int32_at(bytes_, 64);
            std::vector<bool> table_met(table_.size(), false);
            while (sid >= 0 && count > 0) {
                if (static_cast<std::size_t>(sid) >= table_.size() || !sector_in_file(sid))
                    return std::string("a sector chain leaves the file");
                if (table_met[static_cast<std::size_t>(sid)]) return std::string("a sector chain loops");
                table_met[static_cast<std::size_t>(sid)] = true;
                append_sector_ints(sid, small_table);
                --count;
                sid = table_[static_cast<std::size_t>(sid)];
            }
            // The count and the chain must run out together. For a chain of two sectors, a count
            // of 1 stops with a sector left over, and a count of 3 meets the end with 1 still to
            // go.
            if (count != 0 || sid != kEndOfChain) return std::string("a sector chain does not end");
        }
        const std::int32_t cutoff = int32_at(bytes_, 56);
        for (const Entry& entry : entries_) {
            if (entry.type != kStream || entry.size == 0) continue;
            if (entry.size < 0 || static_cast<std::size_t>(entry.size) > data)
                return std::string("a stream is larger than the file");
            // The size alone picks the table: with a cutoff of 4096, a stream of 4096 bytes lies
            // in the file's sectors and one of 4095 in short sectors.
            if (entry.size >= cutoff) {
                std::vector<bool> met(table_.size(), false);
                if (entry.first >= 0) {
                    if (auto f = follow(table_, entry.first, true, met, nullptr)) return f;
                }
            } else {
                // A stream of short sectors: the library follows this chain with no check of its own.
                std::vector<bool> met(small_table.size(), false);
                // Short sectors are numbered within the root's stream, not the file, hence `false`
                // for the file test. If the root gave no such stream the table is empty, and any
                // first number of 0 or more is refused.
                if (auto f = follow(small_table, entry.first, false, met, nullptr)) return f;
            }
        }
        return std::nullopt;
    }

    const std::string& bytes_;
    std::size_t sector_ = 512;
    std::size_t per_sector_ = 128;
    std::size_t sectors_ = 0;
    std::vector<bool> seen_;
    std::vector<std::int32_t> table_;
    std::vector<Entry> entries_;
};

}  // namespace

bool is_compound_document(const std::string& head) {
    return head.size() >= 8 && std::memcmp(head.data(), kCompoundSignature, 8) == 0;
}

bool is_zip_archive(const std::string& head) {
    return head.size() >= 4 && std::memcmp(head.data(), kZipSignature, 4) == 0;
}

std::optional<std::string> compound_document_fault(const std::string& bytes) {
    // The signature is tested before the length, so a short file of another kind gives nothing,
    // while 100 bytes that begin as a compound document are a fault. The length test must precede
    // `Checker`, whose subtraction of the header size would wrap.
    if (!is_compound_document(bytes)) return std::nullopt;
    if (bytes.size() < kHeaderBytes) return std::string("it is shorter than its header");
    return Checker(bytes).fault();
}

}  // namespace wm::files::rules
