/*
 * Builds and takes apart the delimited texts and file paths used when a sheet is settled. Rows are
 * plain joined strings without escaping, so a field is known only by its position and a separator
 * inside a value would shift the ones after it. Path builders return an empty string when a piece
 * is refused, and callers must treat that as failure. Nothing here touches the disk or the
 * database.
 */
#include "ui/review/SettleFormats.h"

#include <string>

#include "afx/module.h"

namespace {

// Splits at `sep` keeping empty pieces, so every field keeps its position.
std::vector<std::string> SplitKeep(const std::string& text, char sep) {
    // The result has at least one piece: "" gives one empty piece, and "a,,b" gives "a", "" and
    // "b". Callers may therefore read piece 0 without a size check.
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(sep, start);
        if (end == std::string::npos) {
            out.push_back(text.substr(start));
            return out;
        }
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

std::string Join(const std::vector<std::string>& parts, const char* sep) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += sep;
        out += parts[i];
    }
    return out;
}

bool Safe(const CString& piece) {
    return IsSafePathComponent(piece.GetString());
}

CString TrimTrailingSlash(CString folder) {
    folder = SlashPath(folder);
    // Stops at one character so that the root "/" is kept.
    while (folder.GetLength() > 1 && folder.Right(1) == "/")
        folder = folder.Left(folder.GetLength() - 1);
    return folder;
}

}  // namespace

// An empty value leaves the old field as it was, so this cannot be used to clear one. With "a,,c",
// index 1 and value "x" the text becomes "a,x,c".
void ReplaceCommaField(CString* text, int index, const CString& value) {
    if (!text || text->IsEmpty() || value.IsEmpty() || index < 0)
        return;
    std::vector<std::string> fields = SplitKeep(text->GetString(), ',');
    if (index >= static_cast<int>(fields.size()))
        return;
    fields[index] = value.GetString();
    *text = CString(Join(fields, ","));
}

// The number of answers is kept: "A_BC_" has three pieces and becomes "._._.", while an empty text
// becomes ".".
CString AbsentAnswers(const CString& answers) {
    std::vector<std::string> parts = SplitKeep(answers.GetString(), '_');
    for (std::string& p : parts)
        p = ".";
    return CString(Join(parts, "_"));
}

CString AdjustRest(const CString& rest, SettleAction action) {
    CString out = rest;
    if (action == SettleAction::Absent) {
        const std::vector<std::string> fields = SplitKeep(rest.GetString(), ',');
        // The answers are taken from the original rest, and the edits go to the copy. A field that
        // the rest is too short to hold is left out silently by ReplaceCommaField.
        ReplaceCommaField(&out, 0, AbsentAnswers(CString(fields[0])));
        ReplaceCommaField(&out, 5, "1");
    } else if (action == SettleAction::Violation) {
        ReplaceCommaField(&out, 6, "1");
    }
    // The whole row goes through SlashPath, so backslashes in fields other than the page paths
    // change too.
    return SlashPath(out);
}

CString SlashPath(const CString& path) {
    std::string s = path.GetString();
    for (char& c : s)
        if (c == '\\')
            c = '/';
    // Each pass removes one slash and searches again from the start, so longer runs shrink as
    // well: "a///b" becomes "a//b", then "a/b".
    for (size_t at; (at = s.find("//")) != std::string::npos;)
        s.erase(at, 1);
    return CString(s);
}

// A "?" parts the new pages from the stored ones, since both lists may hold several paths joined
// by ";".
CString DuplicateErrorRow(const CString& pages, const CString& storedPages, const CString& wayFlag) {
    CString row;
    row.Format("2,%s?%s,%s", pages.GetString(), storedPages.GetString(), wayFlag.GetString());
    return SlashPath(row);
}

// Unlike DuplicateErrorRow this puts the id in front and leaves the separators in the paths as
// they are.
CString DuplicateListRow(const CString& id, const CString& pages, const CString& storedPages,
                         const CString& wayFlag) {
    CString row;
    row.Format("%s,2,%s?%s,%s", id.GetString(), pages.GetString(), storedPages.GetString(),
               wayFlag.GetString());
    return row;
}

CString LogTime(const std::tm& t) {
    CString text;
    // tm counts years from 1900 and months from 0, so tm_year 100 with tm_mon 0 prints as 2000/1.
    text.Format("%d/%d/%d %d:%d:%d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                t.tm_sec);
    return text;
}

CString LogRow(const CString& errorType, const CString& pages, int wayCode, const CString& time) {
    CString row;
    row.Format("%s,%s,%d,%s", errorType.GetString(), pages.GetString(), wayCode, time.GetString());
    return row;
}

CString LogRowPair(const CString& errorType, const CString& upper, const CString& lower, int wayCode,
                   const CString& time) {
    CString row;
    row.Format("%s,%s?%s,%d,%s", errorType.GetString(), upper.GetString(), lower.GetString(), wayCode,
               time.GetString());
    return row;
}

bool BuildResultRow(const CString& admission, const CString& name, const CString& rest, int wayCode,
                    const CString& options, const CString& skewings, std::vector<CString>* fields,
                    CString* error) {
    const std::vector<std::string> restFields = SplitKeep(rest.GetString(), ',');
    // The count also catches a stray comma inside the rest, because it would add a field.
    if (restFields.size() != 9) {
        if (error)
            error->Format("recognition line has %d values instead of 9", static_cast<int>(restFields.size()));
        return false;
    }
    // These values are checked before fields is cleared, so the caller's vector is untouched on
    // failure. error may be null, but fields must not be.
    for (const CString* v : {&admission, &name, &options, &skewings}) {
        if (v->Find(',') >= 0) {
            if (error)
                error->Format("a value holds \",\": %s", v->GetString());
            return false;
        }
    }
    fields->clear();
    fields->push_back(admission);
    fields->push_back(name);
    for (const std::string& f : restFields)
        fields->emplace_back(f);
    fields->push_back(wayCode == 0 ? "1" : "0");
    fields->push_back(options);
    fields->push_back(skewings);
    return true;
}

// Index 0 gives "A", 25 gives "Z" and 26 gives "27".
CString PageLetter(int index) {
    if (index >= 0 && index < 26)
        return CString(static_cast<char>('A' + index));
    CString n;
    n.Format("%d", index + 1);
    return n;
}

// The save folder is a whole path, so it is only tested for being empty, while the other pieces
// must each pass as a single component. An extension holding "/" is refused because it would add a
// folder level. Index 1 with ".jpg" ends the name in "_B.jpg".
CString NamedPagePath(const NamedPageParts& p, int index, const CString& extension) {
    for (const CString* piece : {&p.scanImageText, &p.exam, &p.subject, &p.type, &p.admission})
        if (!Safe(*piece))
            return CString();
    if (!p.school.IsEmpty() && !Safe(p.school))
        return CString();
    if (p.saveFolder.IsEmpty() || (!extension.IsEmpty() && extension.Find('/') >= 0))
        return CString();
    CString path = TrimTrailingSlash(p.saveFolder) + "/" + p.scanImageText + "/" + p.exam + "/" + p.subject +
                   "_" + p.type + "/";
    if (!p.school.IsEmpty())
        path += p.school + "/";
    return path + p.admission + "_" + PageLetter(index) + extension;
}

CString SetAsidePath(const CString& named, const CString& page) {
    const CString a = SlashPath(named), b = SlashPath(page);
    // Both sides are normalised before comparing, so paths that differ only in their separators
    // count as the same file.
    if (a == b)
        return a;
    const int slash = a.ReverseFind('/');
    return a.Left(slash + 1) + "F-" + FileNameOf(b);
}

CString ImageStoreFolder(const ImageStoreParts& p) {
    for (const CString* piece : {&p.examAlias, &p.subjectAlias, &p.typeAlias, &p.centre, &p.admission})
        if (!Safe(*piece))
            return CString();
    if (p.cutPath.IsEmpty())
        return CString();
    return TrimTrailingSlash(p.cutPath) + "/exam/exam_pic/" + p.examAlias + "/" + p.subjectAlias + "_" +
           p.typeAlias + "/" + p.centre + "/" + p.admission;
}

CString RecoveryCopyPath(const ImageStoreParts& p, int index, const CString& extension) {
    const CString folder = ImageStoreFolder(p);
    // Passes the refusal on as an empty path, which PlacePages reports as a failed copy.
    if (folder.IsEmpty())
        return folder;
    CString name;
    name.Format("/pic_%d", index + 1);
    return folder + name + extension;
}

CString FileNameOf(const CString& path) {
    const CString s = SlashPath(path);
    // Without a slash ReverseFind gives -1, so Mid starts at 0 and returns the whole text.
    return s.Mid(s.ReverseFind('/') + 1);
}

CString ExtensionOf(const CString& path) {
    // Looks at the file name alone, so a dot in a folder name is not mistaken for an extension:
    // "a.b/c" has none.
    const CString name = FileNameOf(path);
    const int dot = name.ReverseFind('.');
    return dot < 0 ? CString() : name.Mid(dot);
}

CString JoinPartPaths(const std::vector<CString>& lists) {
    std::vector<std::string> parts;
    for (const CString& l : lists)
        parts.emplace_back(l.GetString());
    return CString(Join(parts, "_"));
}

std::vector<CString> SplitPartPaths(const CString& joined) {
    static const char* const kExtensions[] = {".tif", ".tiff", ".jpg", ".jpeg", ".png", ".bmp"};
    std::vector<CString> out;
    const std::string s = joined.GetString();
    // Extensions are matched on a lowercase copy, while the pieces are cut from the original and
    // keep their case.
    std::string lower = s;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '_')
            continue;
        for (const char* ext : kExtensions) {
            const size_t n = std::char_traits<char>::length(ext);
            // An underscore splits only when an extension ends right before it: "a_1.tif_b_2.TIF"
            // gives "a_1.tif" and "b_2.TIF". The test against start keeps the match inside the
            // current piece and i - n from going below zero.
            if (i >= start + n && lower.compare(i - n, n, ext) == 0) {
                out.emplace_back(s.substr(start, i - start));
                start = i + 1;
                break;
            }
        }
    }
    // A trailing "_" after an extension leaves start at the end, so no empty piece is added.
    if (start < s.size())
        out.emplace_back(s.substr(start));
    return out;
}

std::vector<int> SplitPageNumbers(const CString& joined) {
    std::vector<int> out;
    // Empty pieces are dropped, so "3__12" gives 3 and 12; a piece that does not start with a
    // number becomes 0.
    for (const std::string& p : SplitKeep(joined.GetString(), '_'))
        if (!p.empty())
            out.push_back(std::atoi(p.c_str()));
    return out;
}
