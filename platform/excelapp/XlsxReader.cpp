// Office Open XML workbooks (.xlsx), read with minizip and tinyxml2. Sheets
// and the shared-string table are read element by element from the
// decompressed stream, so memory follows the cells, not the file size.
#include <minizip/unzip.h>
#include <tinyxml2.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "afx/numbers.h"
#include "excelapp/CellName.h"
#include "excelapp/FileFormats.h"

namespace excelapp {

namespace {

// Decompressed bytes asked for per read in StreamElements. An element may span several chunks,
// because the unfinished tail stays in the buffer between reads.
constexpr size_t kChunk = 256 * 1024;
// Bounds that keep a hostile or broken file from exhausting memory.
constexpr size_t kMaxSmallPart = 64u << 20;    // workbook, relationships, styles
// Tested only when a construct is still open at the end of the buffer, so an element that
// completes within the newest chunk can be longer by up to that chunk.
constexpr size_t kMaxElement = 64u << 20;      // one row or one shared string
// 2048u << 20 is 2^31, which fits a 32-bit unsigned value but not a signed one, hence the suffix.
// The estimate for the shared strings is held to the same bound.
constexpr size_t kMaxPartBytes = 2048u << 20;  // decompressed bytes of one part
// Cells that have neither a value nor an alignment of their own are dropped before they are
// counted.
constexpr size_t kMaxCells = 20'000'000;       // cells of the whole workbook

// Lets a unique_ptr own the archive handle, so that the early returns in ReadXlsxSheets close it
// without a call of their own.
struct ZipCloser {
    void operator()(void* z) const {
        if (z)
            unzClose(z);
    }
};
using Zip = std::unique_ptr<void, ZipCloser>;

// Drops a namespace prefix, so that "x:row" and "row" compare equal. The result points into `name`
// and lives no longer than it does.
const char* LocalName(const char* name) {
    const char* colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

bool Is(const tinyxml2::XMLElement* e, const char* local) {
    return std::strcmp(LocalName(e->Name()), local) == 0;
}

// The value of the attribute whose local name is `local` (any prefix).
const char* Attr(const tinyxml2::XMLElement* e, const char* local) {
    for (const tinyxml2::XMLAttribute* a = e->FirstAttribute(); a; a = a->Next()) {
        if (std::strcmp(LocalName(a->Name()), local) == 0)
            return a->Value();
    }
    // Null tells a missing attribute from an empty one. A value that is found belongs to the
    // element's document, so inside a StreamElements callback it must be copied if it is to
    // outlast the call.
    return nullptr;
}

// On success the entry is the archive's current file and stays open, so the caller must end with
// unzCloseCurrentFile. Zip entry names carry no leading slash, while part names may.
bool OpenEntry(unzFile zip, const std::string& name) {
    std::string n = name;
    if (!n.empty() && n[0] == '/')
        n.erase(0, 1);
    // Part names compare without regard to case.
    return unzLocateFile(zip, n.c_str(), 2) == UNZ_OK && unzOpenCurrentFile(zip) == UNZ_OK;
}

// Moves the archive's current-entry position as OpenEntry does but opens nothing, so there is
// nothing to close afterwards.
bool HasEntry(unzFile zip, const std::string& name) {
    std::string n = name;
    if (!n.empty() && n[0] == '/')
        n.erase(0, 1);
    return unzLocateFile(zip, n.c_str(), 2) == UNZ_OK;
}

// For parts that are parsed as one document. The size is tested after each append, so `out` can
// pass the limit by at most one buffer before the read is given up. After a failure `out` may hold
// part of the text.
bool ReadSmallEntry(unzFile zip, const std::string& name, std::string& out, std::string& error) {
    out.clear();
    if (!OpenEntry(zip, name)) {
        error = "missing part " + name;
        return false;
    }
    char buf[65536];
    int n;
    while ((n = unzReadCurrentFile(zip, buf, sizeof buf)) > 0) {
        out.append(buf, static_cast<size_t>(n));
        if (out.size() > kMaxSmallPart) {
            unzCloseCurrentFile(zip);
            error = "part too large: " + name;
            return false;
        }
    }
    // A bad checksum shows at the close of the entry.
    if (unzCloseCurrentFile(zip) != UNZ_OK || n < 0) {
        // The loop ends with n at 0 on a regular end and below 0 on a read error. The close stands
        // first in the condition so that the entry is closed in both cases.
        error = "damaged part " + name;
        return false;
    }
    return true;
}

// After true the document has a root element, which callers rely on when they use RootElement()
// without a null test.
bool ParseXml(tinyxml2::XMLDocument& doc, const std::string& text, const std::string& name,
              std::string& error) {
    if (doc.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS || !doc.RootElement()) {
        error = "malformed XML in " + name;
        return false;
    }
    return true;
}

// True when `rest` is too short to tell a start tag from a comment or CDATA.
bool IsOpenPrefix(std::string_view rest) {
    // "<!" and "<![CD" are prefixes and must wait for more bytes, while "<!D" can no longer become
    // either form. The size test also guarantees the caller that buf[lt + 1] exists once this
    // returns false.
    auto prefixOf = [&](std::string_view whole) {
        return rest.size() < whole.size() && whole.substr(0, rest.size()) == rest;
    };
    return rest.size() < 2 || prefixOf("<!--") || prefixOf("<![CDATA[");
}

// What reading one workbook may take: decompressed bytes read over all its
// parts (a sheet part named twice is read twice), and an estimate of the
// memory its cells and texts hold.
struct Budget {
    // Both sums only grow; nothing is given back when a buffer is released. `error` must be set
    // before use, because Read and Hold write through it when a limit is passed.
    size_t input = 0, memory = 0;
    ReadLimits limits;
    std::string* error = nullptr;

    bool Read(size_t n, const std::string& part) {
        input += n;
        if (input > limits.inputBytes) {
            *error = "the workbook is too large to read (" + part + ")";
            return false;
        }
        return true;
    }
    bool Hold(size_t n) {
        memory += n;
        if (memory > limits.memoryBytes) {
            *error = "the workbook holds more data than can be read";
            return false;
        }
        return true;
    }
};

// Reads the part chunk by chunk and hands every complete element whose local
// name is in `names` to `f`, parsed on its own. `f` returns false to stop
// with a failure (it then sets `error`). Every byte is scanned a bounded
// number of times: a construct that is still open at the end of the buffer
// is resumed where the scan stopped, not from its start.
bool StreamElements(unzFile zip, const std::string& name, const std::set<std::string>& names,
                    const std::function<bool(const tinyxml2::XMLElement&)>& f, Budget& budget,
                    std::string& error) {
    if (!OpenEntry(zip, name)) {
        error = "missing part " + name;
        return false;
    }
    std::string buf;
    // `pos` is the offset of the first byte not yet dealt with. Each pass of the outer loop adds
    // one chunk, the inner loop consumes what is complete, and the consumed front is then erased.
    size_t pos = 0, total = 0;
    bool eof = false;
    bool ok = true;
    // Reused for each element: a new Parse discards the previous tree, so what `f` receives is
    // valid only during that call.
    tinyxml2::XMLDocument doc;
    std::vector<char> chunk(kChunk);
    // Where the scan of the open construct at `pos` goes on, as an offset
    // from its '<' (0: not started), with the quote it was inside of and
    // whether the start tag was already complete (then `tagEnd` holds it).
    size_t resume = 0, resumeTagEnd = 0;
    char resumeQuote = 0;
    bool inBody = false;
    auto fail = [&](std::string why) {
        error = std::move(why);
        ok = false;
    };
    while (ok) {
        if (!eof) {
            int n = unzReadCurrentFile(zip, chunk.data(), static_cast<unsigned>(chunk.size()));
            if (n < 0) {
                fail("damaged part " + name);
                break;
            }
            if (n == 0)
                eof = true;
            buf.append(chunk.data(), static_cast<size_t>(n));
            total += static_cast<size_t>(n);
            if (total > kMaxPartBytes) {
                fail("part too large: " + name);
                break;
            }
            // Budget::Read has already written the message through its own pointer, which both
            // callers aim at the same string as `error`, so fail() is not used here.
            if (!budget.Read(static_cast<size_t>(n), name)) {
                ok = false;
                break;
            }
        }
        // Every complete construct in the buffer.
        for (;;) {
            size_t lt = buf.find('<', pos);
            if (lt == std::string::npos) {
                pos = buf.size();
                break;
            }
            pos = lt;
            // Must run whenever `pos` moves past a construct. Otherwise the offsets and the quote
            // of the old one would be applied to the next '<'.
            auto restart = [&] {
                resume = resumeTagEnd = 0;
                resumeQuote = 0;
                inBody = false;
            };
            // The end of a construct closed by `end`, or false (with the
            // scan's resume point kept) when it is not in the buffer yet.
            auto skipTo = [&](const char* end) -> bool {
                size_t len = std::strlen(end);
                size_t e = buf.find(end, lt + std::max(resume, size_t{1}));
                if (e == std::string::npos) {
                    // The last len - 1 bytes are searched again next time, since the end mark may
                    // be cut there. With "-->" and 10 bytes buffered from '<', the scan resumes at
                    // 10 - 3 + 1 = 8, so a trailing "--" still meets its '>' in the next chunk.
                    resume = std::max(resume, buf.size() - lt >= len ? buf.size() - lt - len + 1 : size_t{1});
                    return false;
                }
                pos = e + len;
                restart();
                return true;
            };
            bool complete = true;
            // The order of these tests matters. The full openers come first, then the prefixes
            // that might still become one, and only then is the byte after '<' looked at. A
            // comment handled as a plain declaration would end at the first '>' inside it.
            if (buf.compare(lt, 4, "<!--") == 0) {
                complete = skipTo("-->");
            } else if (buf.compare(lt, 9, "<![CDATA[") == 0) {
                complete = skipTo("]]>");
            } else if (buf.compare(lt, 2, "<?") == 0) {
                complete = skipTo("?>");
            } else if (IsOpenPrefix(std::string_view(buf).substr(lt))) {
                complete = false;  // could still become a comment or CDATA
            } else if (buf[lt + 1] == '/' || buf[lt + 1] == '!') {
                // Close tags arrive here when their start tag was passed over as not wanted; the
                // close tag of a wanted element is consumed together with it.
                complete = skipTo(">");
            } else {
                // Stays false until the whole element is in the buffer; the finished cases leave
                // through `continue`. Falling out of this branch therefore means that more bytes
                // are needed.
                complete = false;
                size_t tagEnd = resumeTagEnd;
                if (!inBody) {
                    // A start tag: find its end, minding quoted attribute values.
                    size_t i = lt + std::max(resume, size_t{1});
                    char quote = resumeQuote;
                    for (; i < buf.size(); ++i) {
                        char c = buf[i];
                        // Inside quotes only the same quote character counts, so the '>' in
                        // a="x>y" does not end the tag, nor does an apostrophe within double
                        // quotes.
                        if (quote) {
                            if (c == quote)
                                quote = 0;
                        } else if (c == '"' || c == '\'') {
                            quote = c;
                        } else if (c == '>') {
                            break;
                        }
                    }
                    if (i >= buf.size()) {
                        resume = i - lt;
                        resumeQuote = quote;
                    } else {
                        tagEnd = i;
                        // Kept relative to '<', because the bytes before it are erased between
                        // passes and absolute positions would shift. From here on `resume` serves
                        // the search for the close tag, so it starts again at 0.
                        resumeTagEnd = i - lt;
                        inBody = true;
                        resume = 0;
                    }
                } else {
                    tagEnd = lt + resumeTagEnd;
                }
                if (inBody) {
                    size_t nameEnd = lt + 1;
                    while (nameEnd < tagEnd && !std::strchr(" \t\r\n/>", buf[nameEnd]))
                        ++nameEnd;
                    std::string qname = buf.substr(lt + 1, nameEnd - lt - 1);
                    if (!names.count(LocalName(qname.c_str()))) {
                        // Only the tag of an unlisted element is passed over, so the scan goes on
                        // into its children. That is how rows inside their wrapper elements are
                        // reached, while a listed element is taken whole.
                        pos = tagEnd + 1;
                        restart();
                        continue;
                    }
                    size_t elemEnd = std::string::npos;
                    // A slash right before '>' marks an empty element such as <row/>, which has no
                    // close tag to look for.
                    if (buf[tagEnd - 1] == '/') {
                        elemEnd = tagEnd + 1;
                    } else {
                        std::string close = "</" + qname;
                        // The first close tag with the same qualified name ends the element, so
                        // the listed names must be ones that do not nest within themselves.
                        size_t c = std::max(tagEnd, lt + resume);
                        while ((c = buf.find(close, c)) != std::string::npos) {
                            size_t k = c + close.size();
                            while (k < buf.size() && std::strchr(" \t\r\n", buf[k]))
                                ++k;
                            // "</row" also matches the front of "</rowBreaks>". Only white space
                            // and then '>' may follow the name; anything else sends the search on
                            // from that point.
                            if (k < buf.size() && buf[k] == '>') {
                                elemEnd = k + 1;
                                break;
                            }
                            if (k >= buf.size())
                                break;
                            c = k;
                        }
                        if (elemEnd == std::string::npos) {
                            // Resume before a close tag that may be cut at the end.
                            size_t from =
                                c != std::string::npos
                                    ? c
                                    : (buf.size() >= close.size() ? buf.size() - close.size() + 1 : 0);
                            // If a close tag was found but cut off, the scan resumes at that tag.
                            // If none was found, the last close.size() - 1 bytes are kept for the
                            // next try: with "</row" and 100 bytes buffered, it resumes at 96. It
                            // does not go back before the end of the start tag.
                            resume = std::max(from, tagEnd) - lt;
                        }
                    }
                    if (elemEnd != std::string::npos) {
                        // The element is parsed apart from its surroundings, so prefixes declared
                        // on an outer element are undeclared here. tinyxml2 does not resolve
                        // namespaces, and the name tests look at local names, so this does no
                        // harm.
                        if (doc.Parse(buf.data() + lt, elemEnd - lt) != tinyxml2::XML_SUCCESS ||
                            !doc.RootElement()) {
                            fail("malformed XML in " + name);
                            break;
                        }
                        pos = elemEnd;
                        restart();
                        if (!f(*doc.RootElement())) {
                            ok = false;
                            break;
                        }
                        continue;
                    }
                }
            }
            if (complete)
                continue;
            // An open construct: it may not grow without bound.
            if (buf.size() - lt > kMaxElement)
                fail("element too large in " + name);
            break;
        }
        if (!ok)
            break;
        // Keep only the unfinished tail.
        if (pos > 0) {
            // Done once per chunk rather than per element, so that the tail is not moved again for
            // each row. The resume offsets count from the '<' that now stands at 0 and stay valid.
            buf.erase(0, pos);
            pos = 0;
        }
        if (eof) {
            // At the end of the part a remaining '<' belongs to a construct that was not closed.
            // Plain text after the last tag has already been consumed and is no error.
            if (buf.find('<') != std::string::npos)
                fail("truncated part " + name);
            break;
        }
    }
    // Reached from each way out of the loop, so the entry is closed even when `f` stopped the
    // read. A failure at the close is reported only if there was none before, which keeps the
    // first message.
    if (unzCloseCurrentFile(zip) != UNZ_OK && ok)
        fail("damaged part " + name);
    return ok;
}

// "_x000D_" escapes of characters XML cannot hold.
std::string DecodeEscapes(const char* text) {
    std::string s = text ? text : "";
    if (s.find("_x") == std::string::npos)
        return s;
    std::string out;
    for (size_t i = 0; i < s.size();) {
        // An escape is seven characters, "_x", four hex digits and "_". For "_x000D_" the digits
        // give 13, a carriage return, and the index moves on by 7. All four digits must be
        // consumed: "_x00G1_" fails that test and is copied as it stands.
        if (s[i] == '_' && i + 6 < s.size() + 0 && s[i + 1] == 'x' && s[i + 6] == '_') {
            unsigned v = 0;
            auto r = std::from_chars(s.data() + i + 2, s.data() + i + 6, v, 16);
            if (r.ec == std::errc() && r.ptr == s.data() + i + 6) {
                // Encode the code unit as UTF-8 (BMP only).
                if (v < 0x80) {
                    out += static_cast<char>(v);
                } else if (v < 0x800) {
                    out += static_cast<char>(0xC0 | (v >> 6));
                    out += static_cast<char>(0x80 | (v & 0x3F));
                } else {
                    // Three bytes from 0x800 upwards: "_x20AC_" becomes E2 82 AC, made of the top
                    // 4, middle 6 and low 6 bits.
                    out += static_cast<char>(0xE0 | (v >> 12));
                    out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
                    out += static_cast<char>(0x80 | (v & 0x3F));
                }
                i += 7;
                continue;
            }
        }
        out += s[i++];
    }
    return out;
}

// Text of a shared string or inline string: its <t>, or the <t> of each run
// (phonetic runs left out).
std::string StringItemText(const tinyxml2::XMLElement& si) {
    std::string text;
    // Only direct children named `t` or `r` count. The phonetic element `rPh` has a `t` of its own
    // but matches neither name. An empty <t/> has null text, which DecodeEscapes turns into an
    // empty string.
    for (const tinyxml2::XMLElement* e = si.FirstChildElement(); e; e = e->NextSiblingElement()) {
        if (Is(e, "t")) {
            text += DecodeEscapes(e->GetText());
        } else if (Is(e, "r")) {
            for (const tinyxml2::XMLElement* t = e->FirstChildElement(); t; t = t->NextSiblingElement()) {
                if (Is(t, "t"))
                    text += DecodeEscapes(t->GetText());
            }
        }
    }
    return text;
}

// Accepts a null parent, so calls can be nested: Child(Child(root, "sheets"), "sheet") is simply
// null when the outer element is missing, and the loops built on it do not run.
const tinyxml2::XMLElement* Child(const tinyxml2::XMLElement* e, const char* local) {
    for (const tinyxml2::XMLElement* c = e ? e->FirstChildElement() : nullptr; c;
         c = c->NextSiblingElement()) {
        if (Is(c, local))
            return c;
    }
    return nullptr;
}

// What a cell takes from its format record. The defaults also serve cells that name no style or
// one outside the table.
struct CellStyle {
    bool date = false;
    int alignment = xlGeneral;
};

int AlignmentFromName(const char* h) {
    if (!h)
        return xlGeneral;
    if (std::strcmp(h, "center") == 0 || std::strcmp(h, "centerContinuous") == 0)
        return xlCenter;
    if (std::strcmp(h, "left") == 0)
        return xlLeft;
    if (std::strcmp(h, "right") == 0)
        return xlRight;
    // Names without a case above count as general. That has an effect beyond display, since a cell
    // with no value is kept only if its alignment is not general.
    return xlGeneral;
}

bool ReadStyles(unzFile zip, const std::string& part, std::vector<CellStyle>& styles, std::string& error) {
    std::string text;
    if (!ReadSmallEntry(zip, part, text, error))
        return false;
    tinyxml2::XMLDocument doc;
    if (!ParseXml(doc, text, part, error))
        return false;
    // Number formats defined by the file itself, by id. They must be gathered before the format
    // records below, which refer to them by that id.
    std::map<int, bool> custom;
    for (const tinyxml2::XMLElement* f = Child(Child(doc.RootElement(), "numFmts"), "numFmt"); f;
         f = f->NextSiblingElement()) {
        const char* id = Attr(f, "numFmtId");
        const char* code = Attr(f, "formatCode");
        if (id && code)
            custom[std::atoi(id)] = IsDateNumberFormat(code);
    }
    for (const tinyxml2::XMLElement* xf = Child(Child(doc.RootElement(), "cellXfs"), "xf"); xf;
         xf = xf->NextSiblingElement()) {
        CellStyle s;
        const char* id = Attr(xf, "numFmtId");
        int fmt = id ? std::atoi(id) : 0;
        auto it = custom.find(fmt);
        // The file's own definition goes before the built-in ids. An id of 164 defined as
        // "yyyy-mm-dd" is a date by its code, 14 without a definition is a date by its number, and
        // a record without an id counts as 0, which is not a date.
        s.date = it != custom.end() ? it->second : IsBuiltInDateFormat(fmt);
        if (const tinyxml2::XMLElement* a = Child(xf, "alignment"))
            s.alignment = AlignmentFromName(Attr(a, "horizontal"));
        // One entry per record, in file order, because a cell's `s` attribute is a position in
        // this vector. Leaving a record out would shift the styles of the cells that use later
        // ones.
        styles.push_back(s);
    }
    return true;
}

// Resolves a relationship target against the folder of the part that names it.
std::string ResolveTarget(const std::string& baseDir, const std::string& target) {
    // `baseDir` must be empty or end in a slash, as it is simply put in front. With "xl/",
    // "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml", "../a.xml" gives "a.xml", and
    // "/xl/styles.xml" ignores the folder and loses its slash.
    std::string path = target.size() && target[0] == '/' ? target.substr(1) : baseDir + target;
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        std::string piece =
            path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (piece == "..") {
            // A ".." at the top of the package has nothing to remove and is dropped.
            if (!parts.empty())
                parts.pop_back();
        } else if (!piece.empty() && piece != ".") {
            parts.push_back(piece);
        }
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    std::string out;
    for (const auto& p : parts)
        out += (out.empty() ? "" : "/") + p;
    return out;
}

// `type` is kept in full and compared by its ending; `target` is already resolved to a part name
// within the package.
struct Relationship {
    std::string type;
    std::string target;
};

bool ReadRelationships(unzFile zip, const std::string& relsPart, const std::string& baseDir,
                       std::map<std::string, Relationship>& rels, std::string& error) {
    std::string text;
    if (!ReadSmallEntry(zip, relsPart, text, error))
        return false;
    tinyxml2::XMLDocument doc;
    if (!ParseXml(doc, text, relsPart, error))
        return false;
    for (const tinyxml2::XMLElement* r = doc.RootElement()->FirstChildElement(); r;
         r = r->NextSiblingElement()) {
        const char* id = Attr(r, "Id");
        const char* type = Attr(r, "Type");
        const char* target = Attr(r, "Target");
        const char* mode = Attr(r, "TargetMode");
        // External targets lie outside the package, so they cannot be opened as parts and are left
        // out along with incomplete entries.
        if (!id || !type || !target || (mode && std::strcmp(mode, "External") == 0))
            continue;
        // A repeated id replaces the earlier entry. Walking the map later follows the order of the
        // ids, not that of the file.
        rels[id] = {type, ResolveTarget(baseDir, target)};
    }
    return true;
}

// Used on relationship types, whose leading part differs between the transitional and strict forms
// of the standard while the last segment is the same.
bool EndsWith(const std::string& s, const char* suffix) {
    size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// The whole text must be a number: null, "", " 5", "+5" and "12a" are refused. After false `v` is
// not to be relied on, since "12a" has already stored 12.
bool ParseInt(const char* text, long& v) {
    if (!text)
        return false;
    const char* end = text + std::strlen(text);
    auto r = std::from_chars(text, end, v);
    return r.ec == std::errc() && r.ptr == end;
}

// Column widths of `<col>` ranges, later ranges winning; each column is
// set once however many ranges overlap it.
void ApplyColumnWidths(Worksheet& sheet, const std::vector<std::tuple<int, int, double>>& ranges) {
    if (ranges.empty())
        return;
    // next[c]: the first column at or after c not set yet.
    std::vector<int> next(kMaxColumns + 2);
    for (size_t i = 0; i < next.size(); ++i)
        next[i] = static_cast<int>(i);
    auto find = [&](int c) {
        int root = c;
        while (next[root] != root)
            root = next[root];
        // Points the columns passed on the way straight at the root, so that later searches over
        // the same stretch are short.
        while (next[c] != root) {
            int up = next[c];
            next[c] = root;
            c = up;
        }
        return root;
    };
    // Runs from the last range to the first and fills only free columns, so the later one wins.
    // With 1-3 at width 10 followed by 2-5 at width 20, columns 2 to 5 get 20 first; then column 1
    // gets 10 and the next free column, 6, ends the range.
    for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) {
        auto [min, max, width] = *it;
        for (int c = find(min); c <= max; c = find(c)) {
            sheet.SetColumnWidth(c, width);
            next[c] = c + 1;
        }
    }
}

// Goes from the package relationships to the workbook part, its relationships and its sheet list,
// then reads styles and shared strings, and last the sheets. Cells refer to both tables by
// position, so the tables must be complete before the first sheet is read.
bool ReadXlsxSheets(const std::string& path, SheetList& sheets, std::string& error,
                    const ReadLimits& limits) {
    Zip zip(unzOpen64(path.c_str()));
    if (!zip) {
        error = "not a readable workbook: " + path;
        return false;
    }
    unzFile z = zip.get();

    // The workbook part, from the package relationships.
    std::string workbookPart = "xl/workbook.xml";
    // Without this part, or without an office document entry in it, the usual name set above stays
    // in force.
    if (HasEntry(z, "_rels/.rels")) {
        std::map<std::string, Relationship> rels;
        if (!ReadRelationships(z, "_rels/.rels", "", rels, error))
            return false;
        for (const auto& [id, r] : rels) {
            if (EndsWith(r.type, "/officeDocument"))
                workbookPart = r.target;
        }
    }
    if (EndsWith(workbookPart, ".bin") || !HasEntry(z, workbookPart)) {
        error = "not a workbook in Office Open XML form: " + path;
        return false;
    }
    // For "xl/workbook.xml" the folder is "xl/" and the relationships are in
    // "xl/_rels/workbook.xml.rels". For a part at the top of the package the folder is empty and
    // the name starts with "_rels/".
    size_t slash = workbookPart.rfind('/');
    std::string baseDir = slash == std::string::npos ? "" : workbookPart.substr(0, slash + 1);
    std::string relsPart =
        baseDir + "_rels/" + workbookPart.substr(slash == std::string::npos ? 0 : slash + 1) + ".rels";
    std::map<std::string, Relationship> rels;
    if (!ReadRelationships(z, relsPart, baseDir, rels, error))
        return false;

    std::string text;
    if (!ReadSmallEntry(z, workbookPart, text, error))
        return false;
    tinyxml2::XMLDocument wb;
    if (!ParseXml(wb, text, workbookPart, error))
        return false;
    struct SheetRef {
        std::string name, part;
    };
    // Filled in the order of the workbook's sheet list, which is also the order of the result.
    std::vector<SheetRef> refs;
    for (const tinyxml2::XMLElement* s = Child(Child(wb.RootElement(), "sheets"), "sheet"); s;
         s = s->NextSiblingElement()) {
        const char* name = Attr(s, "name");
        // Attr compares local names, so this finds "r:id" under any prefix and does not confuse it
        // with "sheetId".
        const char* rid = Attr(s, "id");
        if (!name || !rid)
            continue;
        auto it = rels.find(rid);
        // Chart and dialog sheets are not worksheets.
        if (it == rels.end() || !EndsWith(it->second.type, "/worksheet"))
            continue;
        refs.push_back({name, it->second.target});
    }
    if (refs.empty()) {
        error = "the workbook has no worksheet: " + path;
        return false;
    }

    // A row cap is checked first, from each sheet's dimension (or its rows
    // when it has none), so that an oversized list costs neither the shared
    // strings nor its cells. A dimension that understates is caught below.
    if (limits.maxRows > 0) {
        for (const auto& ref : refs) {
            // A budget and an error string of its own for each sheet, so that this pass uses up
            // nothing of the real one. Its failures are not reported here: a damaged part fails
            // again when the sheet is read.
            Budget scan;
            scan.limits = limits;
            std::string scanError;
            scan.error = &scanError;
            bool tooMany = false;
            long rows = 0;
            StreamElements(
                z, ref.part, {"dimension", "row"},
                [&](const tinyxml2::XMLElement& e) {
                    if (Is(&e, "dimension")) {
                        const char* area = Attr(&e, "ref");
                        std::string last = area ? area : "";
                        last = last.substr(last.find(':') == std::string::npos ? 0 : last.find(':') + 1);
                        long lastRow = 0;
                        // Letters are skipped, so "A1:D500" yields 500 from "D500". Digits are no
                        // longer added once the cap is passed: with a cap of 1000, "A99999" stops
                        // at 9999, which already decides the question and keeps a long run of
                        // digits from overflowing.
                        for (char c : last)
                            if (c >= '0' && c <= '9' && lastRow <= limits.maxRows)
                                lastRow = lastRow * 10 + (c - '0');
                        tooMany = lastRow > limits.maxRows;
                        return false;  // the dimension decides
                    }
                    long row = rows + 1;
                    if (const char* r = Attr(&e, "r"))
                        ParseInt(r, row);
                    // A row counts as at least one more than those before it, and as its own
                    // number if that is higher. After 4 rows, one without a number makes 5 and one
                    // marked 10 makes 10.
                    rows = std::max(rows + 1, row);
                    tooMany = rows > limits.maxRows;
                    return !tooMany;
                },
                scan, scanError);
            if (tooMany) {
                error = std::string(kTooManyRowsError) + ": sheet " + ref.name + " has more than " +
                        std::to_string(limits.maxRows) + " rows: " + path;
                return false;
            }
        }
    }

    // One budget for the shared strings and the sheets together, so the limits apply to their sum
    // and not to each part.
    Budget budget;
    budget.limits = limits;
    budget.error = &error;
    std::vector<CellStyle> styles;
    std::vector<CellText> shared;
    for (const auto& [id, r] : rels) {
        // A table that is named but absent is no error in itself. Cells then get the default
        // style, though one that points into missing shared strings fails later.
        if (EndsWith(r.type, "/styles") && HasEntry(z, r.target)) {
            if (!ReadStyles(z, r.target, styles, error))
                return false;
        } else if (EndsWith(r.type, "/sharedStrings") && HasEntry(z, r.target)) {
            size_t bytes = 0;
            bool ok = StreamElements(
                z, r.target, {"si"},
                [&](const tinyxml2::XMLElement& si) {
                    // Empty strings are stored too, because cells refer to these entries by
                    // position.
                    shared.push_back(StringItemText(si));
                    bytes += shared.back().size() + sizeof(CellText) + sizeof(std::string);
                    if (bytes > kMaxPartBytes) {
                        error = "shared strings too large in " + path;
                        return false;
                    }
                    return budget.Hold(shared.back().size() + sizeof(CellText) + sizeof(std::string));
                },
                budget, error);
            if (!ok)
                return false;
        }
    }

    SheetList result;
    size_t cells = 0;
    for (const auto& ref : refs) {
        auto sheet = std::make_shared<Worksheet>(ref.name);
        long lastRow = 0;
        std::vector<std::tuple<int, int, double>> widths;
        // A row's cells are put in column order first, so that a row written
        // right to left costs no more than one written left to right.
        CellLoader loader(*sheet);
        std::vector<std::tuple<int, size_t, Cell>> rowCells;
        bool ok = StreamElements(
            z, ref.part, {"row", "col"},
            [&](const tinyxml2::XMLElement& e) {
                if (Is(&e, "col")) {
                    long min = 0, max = 0;
                    double width = 0;
                    const char* customWidth = Attr(&e, "customWidth");
                    // A range counts only if it is marked as custom and has a usable width. The
                    // bounds tests also protect ApplyColumnWidths, which uses these numbers as
                    // indexes without testing them again.
                    if (ParseInt(Attr(&e, "min"), min) && ParseInt(Attr(&e, "max"), max) &&
                        e.QueryDoubleAttribute("width", &width) == tinyxml2::XML_SUCCESS && customWidth &&
                        (std::strcmp(customWidth, "1") == 0 || std::strcmp(customWidth, "true") == 0) &&
                        min >= 1 && max <= kMaxColumns && min <= max) {
                        widths.emplace_back(static_cast<int>(min), static_cast<int>(max),
                                            ColumnWidthFromStored(width));
                        return budget.Hold(sizeof(widths.back()));
                    }
                    return true;
                }
                // A row without a number follows the one before it, and the first such row is 1.
                long row = lastRow + 1;
                if (const char* r = Attr(&e, "r")) {
                    if (!ParseInt(r, row)) {
                        error = "bad row number in " + path;
                        return false;
                    }
                }
                if (row < 1 || row > kMaxRows) {
                    error = "row outside the sheet in " + path;
                    return false;
                }
                if (limits.maxRows > 0 && row > limits.maxRows) {
                    error = std::string(kTooManyRowsError) + ": sheet " + ref.name + " has more than " +
                            std::to_string(limits.maxRows) + " rows: " + path;
                    return false;
                }
                lastRow = row;
                const char* customHeight = Attr(&e, "customHeight");
                double height = 0;
                if (customHeight &&
                    (std::strcmp(customHeight, "1") == 0 || std::strcmp(customHeight, "true") == 0) &&
                    e.QueryDoubleAttribute("ht", &height) == tinyxml2::XML_SUCCESS) {
                    sheet->SetRowHeight(static_cast<int>(row), height);
                }
                // Holds the last column used. A cell without a reference goes one to the right of
                // it, so the first cell of a row gets column 1, and one that follows "C5" gets
                // column 4.
                int col = 0;
                rowCells.clear();
                for (const tinyxml2::XMLElement* c = e.FirstChildElement(); c; c = c->NextSiblingElement()) {
                    if (!Is(c, "c"))
                        continue;
                    int r = 0;
                    if (const char* name = Attr(c, "r")) {
                        // The reference must name the row it stands in; "B7" inside row 6 is
                        // refused.
                        if (!ParseCellName(name, r, col) || r != row) {
                            error = std::string("bad cell reference ") + name + " in " + path;
                            return false;
                        }
                    } else if (++col > kMaxColumns) {
                        error = "cell outside the sheet in " + path;
                        return false;
                    }
                    CellStyle style;
                    if (const char* s = Attr(c, "s")) {
                        long idx = std::atol(s);
                        // An index outside the table leaves the default style in place, unlike a
                        // wrong shared string index, which stops the reading.
                        if (idx >= 0 && static_cast<size_t>(idx) < styles.size())
                            style = styles[idx];
                    }
                    const char* t = Attr(c, "t");
                    // A cell without a type is a number, and types not named below are read as
                    // numbers as well.
                    std::string type = t ? t : "n";
                    // Only the stored value is read. A formula beside it is ignored, so the cell
                    // gets the result saved with the file.
                    const tinyxml2::XMLElement* v = Child(c, "v");
                    const char* vt = v ? v->GetText() : nullptr;
                    Value value;
                    if (type == "inlineStr") {
                        if (const tinyxml2::XMLElement* is = Child(c, "is"))
                            value = Value::MakeText(StringItemText(*is));
                    } else if (!vt) {
                        // No value: at most a format.
                    } else if (type == "s") {
                        long idx = -1;
                        if (!ParseInt(vt, idx) || idx < 0 || static_cast<size_t>(idx) >= shared.size()) {
                            error = "bad shared string index in " + path;
                            return false;
                        }
                        value = Value::MakeText(shared[idx]);  // shares the string's buffer
                    } else if (type == "str" || type == "d") {
                        // Cells of type `d` carry their date as text and stay text; the date flag
                        // of the style affects numeric cells alone.
                        value = Value::MakeText(DecodeEscapes(vt));
                    } else if (type == "b") {
                        value = Value::MakeBoolean(std::strcmp(vt, "1") == 0 || std::strcmp(vt, "true") == 0);
                    } else if (type == "e") {
                        value = Value::MakeError(vt);
                    } else {
                        double d = 0;
                        std::string_view sv(vt);
                        // White space at both ends and one leading plus sign are removed before
                        // the parse, so " +12.5 " reaches ParseNumber as "12.5".
                        while (!sv.empty() && std::strchr(" \t\r\n", sv.back()))
                            sv.remove_suffix(1);
                        while (!sv.empty() && std::strchr(" \t\r\n", sv.front()))
                            sv.remove_prefix(1);
                        if (!sv.empty() && sv.front() == '+')
                            sv.remove_prefix(1);
                        if (!ParseNumber(sv, d)) {
                            error = "bad number in " + path;
                            return false;
                        }
                        value = style.date ? Value::MakeDate(d) : Value::MakeNumber(d);
                    }
                    // Must come before the test below, so that an empty string without an
                    // alignment is dropped like a cell with no value.
                    if (value.type == ValueType::Text && value.text.empty())
                        value = Value();
                    if (value.IsEmpty() && style.alignment == xlGeneral)
                        continue;
                    if (++cells > kMaxCells) {
                        error = "too many cells in " + path;
                        return false;
                    }
                    // A shared string's text is held once, by the table.
                    if (!budget.Hold(type == "s" || value.text.empty() ? 0 : value.text.size() + 64))
                        return false;
                    rowCells.emplace_back(col, rowCells.size(), Cell{std::move(value), style.alignment});
                }
                // The second field is the cell's place in the file. std::sort does not keep equal
                // elements in order, so this makes two cells with the same column reach the loader
                // as they were written.
                std::sort(rowCells.begin(), rowCells.end(), [](const auto& a, const auto& b) {
                    return std::get<0>(a) < std::get<0>(b) ||
                           (std::get<0>(a) == std::get<0>(b) && std::get<1>(a) < std::get<1>(b));
                });
                for (auto& [column, order, cell] : rowCells) {
                    if (!budget.Hold(loader.Add(static_cast<int>(row), column, std::move(cell))))
                        return false;
                }
                return true;
            },
            budget, error);
        if (!ok)
            return false;
        ApplyColumnWidths(*sheet, widths);
        // Runs after the last row has been added; the size it returns is charged to the budget
        // like those returned by Add.
        if (!budget.Hold(loader.Finish()))
            return false;
        result.push_back(std::move(sheet));
    }
    // The caller's list changes only here, once every sheet has been read, so a failure on the way
    // leaves no partial result in it.
    sheets = std::move(result);
    return true;
}

}  // namespace

// Looks for the first date or time letter that is not literal text. "yyyy-mm-dd" is a date, while
// 0.00" days" is not, because its letters are quoted, and "General" has none of the letters looked
// for.
bool IsDateNumberFormat(const std::string& code) {
    bool inQuote = false;
    for (size_t i = 0; i < code.size(); ++i) {
        char c = code[i];
        if (inQuote) {
            if (c == '"')
                inQuote = false;
            continue;
        }
        if (c == '"') {
            inQuote = true;
        } else if (c == '\\' || c == '_' || c == '*') {
            // These marks take the next character as their operand, so it is skipped: the d in
            // "0\d" is literal and makes no date.
            ++i;
        } else if (c == '[') {
            size_t e = code.find(']', i);
            if (e == std::string::npos)
                return false;
            std::string inner = code.substr(i + 1, e - i - 1);
            // Brackets around hours, minutes or seconds mean elapsed time, so "[h]:mm" is a date
            // format. Other brackets hold colours, conditions or locales and are passed over;
            // otherwise the d in "[Red]0" would count.
            if (inner == "h" || inner == "hh" || inner == "m" || inner == "mm" || inner == "s" ||
                inner == "ss") {
                return true;
            }
            // Leaves the index on the closing bracket, which the loop's own increment then passes.
            i = e;
        } else if (std::strchr("dmyhsDMYHS", c)) {
            return true;
        }
    }
    return false;
}

// Built-in formats need no definition in the file, so there may be no code to examine and the id
// has to decide: 14 is a date, 23 is not.
bool IsBuiltInDateFormat(int id) {
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
           (id >= 50 && id <= 58);
}

bool ReadXlsx(const std::string& path, SheetList& sheets, std::string& error, const ReadLimits& limits) {
    // Emptied up front; as ReadXlsxSheets fills the list only on success, each failure returns it
    // empty.
    sheets.clear();
    // tinyxml2 reads widths and heights with sscanf.
    CClassicNumbers classicNumbers;
    // A file that needs more memory than there is is refused like any other.
    try {
        return ReadXlsxSheets(path, sheets, error, limits);
    } catch (const std::bad_alloc&) {
        // The archive handle and partly built sheets have been released by their owners by the
        // time this runs. The length_error case below covers a container asked to grow beyond its
        // maximum size.
        error = "not enough memory to read the workbook: " + path;
    } catch (const std::length_error&) {
        error = "not enough memory to read the workbook: " + path;
    }
    sheets.clear();
    return false;
}

}  // namespace excelapp
