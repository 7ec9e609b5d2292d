/*
 * Reads one stream out of a compound file in memory and builds such files from a list of streams.
 * Reading goes through CompoundReader: Open checks the header, loads the allocation table and then
 * the directory, and Stream finds a name there and follows its sector chain. Building first fixes
 * where the sectors go, in the order data, directory, FAT and DIFAT, then fills one zeroed buffer
 * at those positions. Numbers are put together byte by byte, so the host's byte order plays no
 * part. Utf8ToUtf16 supplies the directory names when building.
 */
#include "excelapp/CompoundFile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>

#include "afx/codepage.h"

namespace excelapp {

namespace {

constexpr uint32_t kFreeSect = 0xFFFFFFFF;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFatSect = 0xFFFFFFFD;
constexpr uint32_t kDifSect = 0xFFFFFFFC;
constexpr uint32_t kNoStream = 0xFFFFFFFF;
constexpr size_t kSector = 512;
constexpr size_t kMiniCutoff = 4096;

void Put16(std::string& b, size_t at, uint16_t v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
}
void Put32(std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// One directory entry being built. left, right and child are indexes into the entry list, while
// start is a sector number; the defaults suit the root, which owns no data of its own here.
struct Entry {
    std::u16string name;
    uint8_t type = 0;  // 2 stream, 5 root
    uint32_t left = kNoStream, right = kNoStream, child = kNoStream;
    uint32_t start = kEndOfChain;
    uint32_t size = 0;
};

// Directory order: shorter names first, then by upper-cased code units.
bool NameLess(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size())
        return a.size() < b.size();
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'a' && x <= u'z')
            x = static_cast<char16_t>(x - 32);
        if (y >= u'a' && y <= u'z')
            y = static_cast<char16_t>(y - 32);
        if (x != y)
            return x < y;
    }
    return false;
}

// The caller must make sure that at + 1 is inside b. The casts to unsigned char keep a byte such
// as 0xFE from being sign-extended and setting the high byte's bits.
uint16_t Get16(const std::string& b, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1])
                                                                         << 8);
}
uint32_t Get32(const std::string& b, size_t at) {
    return static_cast<uint32_t>(Get16(b, at)) | static_cast<uint32_t>(Get16(b, at + 2)) << 16;
}

bool SameName(const std::u16string& a, const std::u16string& b) {
    return !NameLess(a, b) && !NameLess(b, a);
}

// Reads a compound file held in memory, refusing anything that points
// outside it or loops.
class CompoundReader {
public:
    // Keeps references to both strings, so they must outlive the reader. Open has to succeed
    // before Stream is called, since Stream relies on the tables it fills.
    CompoundReader(const std::string& file, std::string& error) : m_file(file), m_error(error) {}

    bool Open() {
        if (m_file.size() < 512 || m_file.compare(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) != 0)
            return Fail("not a compound file");
        uint16_t shift = Get16(m_file, 30), miniShift = Get16(m_file, 32);
        if (Get16(m_file, 28) != 0xFFFE || (shift != 9 && shift != 12) || miniShift != 6)
            return Fail("damaged compound file header");
        m_sector = size_t{1} << shift;
        // Counts the whole sectors after the header, which takes up one sector: 5632 bytes with
        // 512-byte sectors give 10. The min stops the subtraction from wrapping when the file is
        // shorter than one 4096-byte sector.
        m_sectors = (m_file.size() - std::min(m_file.size(), m_sector)) / m_sector;
        // The FAT, from the header's list and the chain of list sectors.
        uint32_t fatCount = Get32(m_file, 44);
        if (fatCount > m_sectors)
            return Fail("damaged compound file: allocation table");
        std::vector<uint32_t> fatSectors;
        for (uint32_t i = 0; i < 109 && fatSectors.size() < fatCount; ++i)
            fatSectors.push_back(Get32(m_file, 76 + 4 * i));
        uint32_t dif = Get32(m_file, 68);
        // The last slot of a list sector links to the next one, so 512-byte sectors carry 127 FAT
        // sector numbers each.
        const size_t perDif = m_sector / 4 - 1;
        for (size_t guard = 0; fatSectors.size() < fatCount; ++guard) {
            if (dif >= m_sectors || guard > m_sectors)
                return Fail("damaged compound file: sector list");
            size_t at = Offset(dif);
            for (size_t k = 0; k < perDif && fatSectors.size() < fatCount; ++k)
                fatSectors.push_back(Get32(m_file, at + 4 * k));
            dif = Get32(m_file, at + 4 * perDif);
        }
        m_fat.reserve(fatSectors.size() * (m_sector / 4));
        for (uint32_t fs : fatSectors) {
            if (fs >= m_sectors)
                return Fail("damaged compound file: allocation table");
            size_t at = Offset(fs);
            for (size_t k = 0; k < m_sector / 4; ++k)
                m_fat.push_back(Get32(m_file, at + 4 * k));
        }
        // Directory entries.
        std::string dir;
        if (!Chain(
                m_fat, Get32(m_file, 48), m_sector, SIZE_MAX, dir, [&](uint32_t s) { return Offset(s); },
                m_sectors))
            return false;
        for (size_t at = 0; at + 128 <= dir.size(); at += 128) {
            DirEntry e;
            uint16_t nameBytes = Get16(dir, at + 64);
            // The stored length counts bytes and includes the closing zero, which the + 2 leaves
            // out: 18 bytes give the 8 units of "Workbook". The k < 64 test holds a damaged length
            // to the name field.
            for (size_t k = 0; k + 2 < nameBytes && k < 64; k += 2)
                e.name += static_cast<char16_t>(Get16(dir, at + k));
            e.type = static_cast<uint8_t>(dir[at + 66]);
            e.start = Get32(dir, at + 116);
            e.size = Get32(dir, at + 120);
            m_entries.push_back(e);
        }
        // Entry 0 must be the root because Stream takes the mini stream's start and size from it.
        if (m_entries.empty() || m_entries[0].type != 5)
            return Fail("damaged compound file: no root entry");
        m_miniCutoff = Get32(m_file, 56);
        return true;
    }

    bool Stream(const std::vector<std::u16string>& names, std::string& out) {
        const DirEntry* found = nullptr;
        // The order of names decides, not the order of the directory: the second name is tried
        // only when no stream matches the first.
        for (const auto& want : names) {
            for (const auto& e : m_entries) {
                if (e.type == 2 && SameName(e.name, want)) {
                    found = &e;
                    break;
                }
            }
            if (found)
                break;
        }
        if (!found)
            return Fail("no workbook stream in the compound file");
        // The size alone tells where start points: at the cutoff or above it is a sector of the
        // file, below it a piece of the mini stream.
        if (found->size >= m_miniCutoff)
            return Chain(
                m_fat, found->start, m_sector, found->size, out, [&](uint32_t s) { return Offset(s); },
                m_sectors);
        // A small stream lives in 64-byte pieces of the root's mini stream.
        std::string miniFatBytes, mini;
        uint32_t miniFatStart = Get32(m_file, 60);
        if (!Chain(
                m_fat, miniFatStart, m_sector, SIZE_MAX, miniFatBytes, [&](uint32_t s) { return Offset(s); },
                m_sectors))
            return false;
        std::vector<uint32_t> miniFat(miniFatBytes.size() / 4);
        for (size_t k = 0; k < miniFat.size(); ++k)
            miniFat[k] = Get32(miniFatBytes, 4 * k);
        const DirEntry& root = m_entries[0];
        if (!Chain(
                m_fat, root.start, m_sector, root.size, mini, [&](uint32_t s) { return Offset(s); },
                m_sectors))
            return false;
        // Mini sectors are read out of the mini stream, not the file.
        return MiniChain(miniFat, found->start, found->size, mini, out);
    }

private:
    struct DirEntry {
        std::u16string name;
        uint8_t type = 0;
        uint32_t start = 0, size = 0;
    };

    size_t Offset(uint32_t s) const { return m_sector * (1 + static_cast<size_t>(s)); }
    bool Fail(const char* why) {
        m_error = why;
        return false;
    }

    // Follows a chain through `table` from `start`, appending `size` bytes
    // (SIZE_MAX: the whole chain) of `unit`-byte sectors.
    template <class OffsetFn>
    bool Chain(const std::vector<uint32_t>& table, uint32_t start, size_t unit, size_t size, std::string& out,
               OffsetFn offset, size_t sectors) {
        out.clear();
        std::vector<bool> seen(sectors);
        uint32_t s = start;
        while (s != kEndOfChain) {
            // Tested before s is looked at, so a stream of size 0 gives empty output whatever its
            // start, and links after the last needed sector are not followed.
            if (size != SIZE_MAX && out.size() >= size)
                break;
            // The table is filled in whole sectors and can be longer or shorter than the file's
            // sector count, so s is held to both. A sector seen twice means a loop.
            if (s >= sectors || s >= table.size() || seen[s])
                return Fail("damaged compound file: broken sector chain");
            seen[s] = true;
            out.append(m_file, offset(s), unit);
            s = table[s];
        }
        if (size != SIZE_MAX) {
            if (out.size() < size)
                return Fail("damaged compound file: stream shorter than its size");
            // Drops the tail of the last sector: 5000 bytes take ten 512-byte sectors, 5120 bytes,
            // cut back to 5000.
            out.resize(size);
        }
        return true;
    }

    // Like Chain, but the pieces come from mini, which Stream has already gathered through the
    // regular FAT. Here size must be a real byte count, since the loop runs until it is reached
    // and an early end marker is a failure.
    bool MiniChain(const std::vector<uint32_t>& table, uint32_t start, size_t size, const std::string& mini,
                   std::string& out) {
        out.clear();
        const size_t sectors = mini.size() / 64;
        std::vector<bool> seen(sectors);
        uint32_t s = start;
        while (out.size() < size) {
            if (s == kEndOfChain || s >= sectors || s >= table.size() || seen[s])
                return Fail("damaged compound file: broken sector chain");
            seen[s] = true;
            out.append(mini, 64 * static_cast<size_t>(s), 64);
            s = table[s];
        }
        out.resize(size);
        return true;
    }

    const std::string& m_file;
    std::string& m_error;
    size_t m_sector = 512, m_sectors = 0;
    uint32_t m_miniCutoff = 4096;
    std::vector<uint32_t> m_fat;
    std::vector<DirEntry> m_entries;
};

}  // namespace

bool ReadCompoundStream(const std::string& file, const std::vector<std::u16string>& names, std::string& out,
                        std::string& error) {
    out.clear();
    CompoundReader reader(file, error);
    return reader.Open() && reader.Stream(names, out);
}

std::string Utf16ToUtf8(const std::u16string& utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        uint32_t cp = utf16[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            // For D83D DE00 this is 0x10000 + 0xF400 + 0x200 = 0x1F600; the extra ++i skips the
            // low half, already used.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        AppendUtf8(cp, out);
    }
    return out;
}

std::u16string Utf8ToUtf16(const std::string& utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    size_t i = 0;
    const size_t n = utf8.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        uint32_t cp = 0xFFFD;
        size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
        }
        if (len > 1) {
            bool ok = i + len <= n;
            uint32_t v = c & (0x7F >> len);
            for (size_t k = 1; ok && k < len; ++k) {
                unsigned char cc = static_cast<unsigned char>(utf8[i + k]);
                if ((cc & 0xC0) != 0x80)
                    ok = false;
                v = (v << 6) | (cc & 0x3F);
            }
            // Smallest value for each length, indexed by len; a lower value is an overlong form,
            // such as C0 80 for zero, and is refused.
            static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
            if (ok && v >= kMin[len] && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
                cp = v;
            } else {
                // Moves on by one byte only, so the bytes after a bad lead are looked at afresh:
                // C0 80 gives two U+FFFD, and a plain letter after a cut-off sequence survives.
                len = 1;
            }
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += len;
    }
    return out;
}

std::string BuildCompoundFile(const std::vector<CompoundStream>& streams) {
    // Entry 0 is the root; streams follow in the given order.
    std::vector<Entry> entries(1 + streams.size());
    entries[0].name = u"Root Entry";
    entries[0].type = 5;
    std::vector<size_t> sizes;
    uint32_t nextSector = 0;
    for (size_t i = 0; i < streams.size(); ++i) {
        Entry& e = entries[i + 1];
        e.name = Utf8ToUtf16(streams[i].name).substr(0, 31);
        e.type = 2;
        // The recorded size is the padded one: 100 bytes are entered as 4096 and take 8 sectors.
        // Readers choose between regular and mini sectors by this size, so it is what lets the
        // header say there is no mini FAT.
        size_t size = std::max(streams[i].data.size(), kMiniCutoff);
        sizes.push_back(size);
        e.size = static_cast<uint32_t>(size);
        e.start = nextSector;
        nextSector += static_cast<uint32_t>((size + kSector - 1) / kSector);
    }
    const uint32_t dataSectors = nextSector;

    // The root's children as a balanced binary tree in directory order.
    std::vector<uint32_t> order;
    for (uint32_t i = 1; i < entries.size(); ++i)
        order.push_back(i);
    // Readers may search the tree by name, so it must be sorted by the format's own ordering;
    // otherwise a stream can be there and not be found.
    std::sort(order.begin(), order.end(),
              [&](uint32_t a, uint32_t b) { return NameLess(entries[a].name, entries[b].name); });
    // The middle name of the sorted slice becomes the parent and the halves its subtrees; an empty
    // slice gives kNoStream. With three streams the second in order is the root's child.
    std::function<uint32_t(size_t, size_t)> build = [&](size_t lo, size_t hi) -> uint32_t {
        if (lo >= hi)
            return kNoStream;
        size_t mid = (lo + hi) / 2;
        uint32_t id = order[mid];
        entries[id].left = build(lo, mid);
        entries[id].right = build(mid + 1, hi);
        return id;
    };
    entries[0].child = build(0, order.size());

    const uint32_t dirSectors = static_cast<uint32_t>((entries.size() + 3) / 4);
    uint32_t fatSectors = 0, difatSectors = 0;
    // The FAT must also cover its own sectors and the DIFAT's, so the counts are worked out again
    // until they stop changing. With 128 data and directory sectors the first pass gives 1 FAT
    // sector, the second sees 129 and gives 2, the third sees 130 and keeps 2.
    for (;;) {
        uint32_t total = dataSectors + dirSectors + fatSectors + difatSectors;
        uint32_t fat = (total + 127) / 128;
        uint32_t difat = fat > 109 ? (fat - 109 + 126) / 127 : 0;
        if (fat == fatSectors && difat == difatSectors)
            break;
        fatSectors = fat;
        difatSectors = difat;
    }
    const uint32_t dirStart = dataSectors;
    const uint32_t fatStart = dirStart + dirSectors;
    const uint32_t difatStart = fatStart + fatSectors;
    const uint32_t totalSectors = difatStart + difatSectors;

    // Starting from zeros matters: stream padding, name terminators and the fields not written
    // below all rely on it.
    std::string out(kSector * (1 + static_cast<size_t>(totalSectors)), '\0');
    // Header.
    std::memcpy(&out[0], "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    Put16(out, 24, 0x003E);  // minor version
    Put16(out, 26, 0x0003);  // major version 3
    Put16(out, 28, 0xFFFE);  // little-endian
    Put16(out, 30, 9);       // 512-byte sectors
    Put16(out, 32, 6);       // 64-byte mini sectors
    Put32(out, 44, fatSectors);
    Put32(out, 48, dirStart);
    Put32(out, 56, static_cast<uint32_t>(kMiniCutoff));
    Put32(out, 60, kEndOfChain);  // no mini FAT
    Put32(out, 64, 0);
    Put32(out, 68, difatSectors ? difatStart : kEndOfChain);
    Put32(out, 72, difatSectors);
    for (uint32_t i = 0; i < 109; ++i)
        Put32(out, 76 + 4 * i, i < fatSectors ? fatStart + i : kFreeSect);

    auto sectorOffset = [](uint32_t s) { return kSector * (1 + static_cast<size_t>(s)); };

    // Stream data.
    for (size_t i = 0; i < streams.size(); ++i) {
        const std::string& d = streams[i].data;
        if (!d.empty())
            std::memcpy(&out[sectorOffset(entries[i + 1].start)], d.data(), d.size());
    }
    // Directory.
    for (uint32_t i = 0; i < dirSectors * 4; ++i) {
        size_t at = sectorOffset(dirStart) + 128 * static_cast<size_t>(i);
        // Slots that fill up the last directory sector keep type 0, unused, but their links need
        // kNoStream, because 0 would point to the root.
        if (i >= entries.size()) {
            Put32(out, at + 68, kNoStream);
            Put32(out, at + 72, kNoStream);
            Put32(out, at + 76, kNoStream);
            continue;
        }
        const Entry& e = entries[i];
        for (size_t k = 0; k < e.name.size(); ++k)
            Put16(out, at + 2 * k, e.name[k]);
        Put16(out, at + 64, static_cast<uint16_t>(2 * (e.name.size() + 1)));
        out[at + 66] = static_cast<char>(e.type);
        out[at + 67] = 1;  // black
        Put32(out, at + 68, e.left);
        Put32(out, at + 72, e.right);
        Put32(out, at + 76, e.child);
        Put32(out, at + 116, e.start);
        Put32(out, at + 120, e.size);
    }
    // FAT.
    std::vector<uint32_t> fat(static_cast<size_t>(fatSectors) * 128, kFreeSect);
    // Each stream occupies a run of neighbouring sectors, so a link is the next number and the
    // last one ends the chain. count must be rounded just as nextSector was above, or the chains
    // would not match the layout.
    for (size_t i = 0; i < streams.size(); ++i) {
        uint32_t start = entries[i + 1].start;
        uint32_t count = static_cast<uint32_t>((sizes[i] + kSector - 1) / kSector);
        for (uint32_t k = 0; k < count; ++k)
            fat[start + k] = k + 1 < count ? start + k + 1 : kEndOfChain;
    }
    for (uint32_t k = 0; k < dirSectors; ++k)
        fat[dirStart + k] = k + 1 < dirSectors ? dirStart + k + 1 : kEndOfChain;
    for (uint32_t k = 0; k < fatSectors; ++k)
        fat[fatStart + k] = kFatSect;
    for (uint32_t k = 0; k < difatSectors; ++k)
        fat[difatStart + k] = kDifSect;
    for (size_t k = 0; k < fat.size(); ++k)
        Put32(out, sectorOffset(fatStart) + 4 * k, fat[k]);
    // DIFAT sectors: the FAT sectors beyond the 109 the header holds.
    for (uint32_t d = 0; d < difatSectors; ++d) {
        size_t at = sectorOffset(difatStart + d);
        for (uint32_t k = 0; k < 127; ++k) {
            // Carries on after the header's 109 numbers: the second DIFAT sector, d = 1, starts at
            // 236.
            uint32_t idx = 109 + d * 127 + k;
            Put32(out, at + 4 * k, idx < fatSectors ? fatStart + idx : kFreeSect);
        }
        Put32(out, at + 4 * 127, d + 1 < difatSectors ? difatStart + d + 1 : kEndOfChain);
    }
    return out;
}

}  // namespace excelapp
