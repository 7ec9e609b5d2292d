/*
 * Carries a subject's template tree to and from an info.xml file with its page images beside it.
 * ExportTemplateXml builds the document, queues it with the image copies in one CPendingFiles and
 * commits them together. ImportTemplateXml reads the file under a size cap, lets ReadTemplates
 * build and check the tree, and then runs PrepareTemplateLumps to link and number the regions; on
 * failure it removes whatever was added. Attributes are read by position and not by name, so the
 * order in which WriteLumpXml and ExportTemplateXml write them must match the indexes used by the
 * readers.
 */
#include "ui/template/TemplateXml.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <vector>

#include "afx/module.h"
#include "element/Course.h"
#include "element/Lump.h"
#include "element/Page.h"
#include "element/Template.h"
#include "logic/CxImage.h"
#include "ui/shell/services/FileUtils.h"
#include "ui/template/RegularFile.h"
#include "ui/template/TemplatePrepare.h"
#include "ui/template/XmlFile.h"

namespace {

// ReadLumpXml uses indexes up to 27. A new attribute has to go after the present ones, or every
// later index shifts; raising this number makes files without the new attribute unreadable.
constexpr int kLumpAttributeCount = 28;
constexpr int kMsgImageCopyFailed = 61302;
constexpr int kMsgFileMissing = 61256;

// The C atoi rule (leading blanks, a sign, digits up to the first other
// character), saturating where atoi would overflow.
int ReadInt(const char* text) {
    if (!text)
        return 0;
    errno = 0;
    // strtoll stops at its own limits on overflow, so a number of thirty digits still arrives
    // above INT_MAX and is caught below. Text without leading digits gives 0, and "12,5" gives 12.
    const long long v = std::strtoll(text, nullptr, 10);
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

// The pointers belong to the document, so they may be used only while it lives and the element is
// unchanged.
std::vector<const char*> AttributeValues(const tinyxml2::XMLElement* element) {
    std::vector<const char*> values;
    for (const tinyxml2::XMLAttribute* a = element->FirstAttribute(); a; a = a->Next())
        values.push_back(a->Value());
    return values;
}

void SetInt(tinyxml2::XMLElement* e, const char* name, int value) {
    e->SetAttribute(name, value);
}

// Calls f for the children of type T only, but the index it passes is the position among all
// children. There is no early exit: callers that want to stop keep a flag and return at once from
// the remaining calls.
template <class T, class F>
void ForEachChild(CElement* node, F f) {
    if (!node)
        return;
    for (int i = 0; i < node->size(); ++i)
        if (auto* child = dynamic_cast<T*>(node->item(i)))
            f(child, i);
}

// The extension of a file name from its last ".", dot included; "" without one.
CString ExtensionOf(const CString& name) {
    const int dot = name.ReverseFind('.');
    return dot < 0 ? CString() : name.Mid(dot);
}

bool SameFile(const CString& a, const CString& b) {
    if (NormalizePathSeparators(a) == NormalizePathSeparators(b))
        return true;
    // Catches one file reached through different spellings or links. When either file does not
    // exist the comparison fails with an error code, not an exception, and the answer is false.
    std::error_code ec;
    return std::filesystem::equivalent(a.str(), b.str(), ec) && !ec;
}

CString Where(const CString& templateName, int page, int region) {
    CString text;
    // Page 1 and region 2 of template "X" give "X / 2 / 3", counted from one for the reader; a
    // region of -1 leaves the last part out.
    text.Format("%s / %d", templateName.GetString(), page + 1);
    if (region >= 0)
        text.AppendFormat(" / %d", region + 1);
    return text;
}

// Every region's next link, where it has one, must name a region of its template.
bool NextLinksInside(CTemplate* tmpl, CElement* node, const CString& where, CTemplateMessages* messages) {
    bool ok = true;
    ForEachChild<CLump>(node, [&](CLump* lump, int) {
        if (!ok)
            return;
        const int page = lump->GetNextPageNo(), region = lump->GetNextLumpNo();
        // A -1 in either number means there is no next region, the same test LinkStoredChain makes
        // before it follows them.
        if (page != -1 && region != -1) {
            auto* target = dynamic_cast<CPage*>(tmpl->item(page));
            if (!target || region < 0 || region >= target->size()) {
                AddTemplateMessage(messages, kMsgNextRegionOutside, where + " / " + lump->GetName());
                ok = false;
                return;
            }
        }
        // Regions may hold regions, so their links are checked as well; the place in the message
        // stays that of the page.
        ok = NextLinksInside(tmpl, lump, where, messages);
    });
    return ok;
}

// Numbers a file could hold but no answer sheet has. Within them the item
// and rectangle arithmetic never overflows, and the preparation's counters
// and label lists stay small.
constexpr int kMaxNumber = 1000000;  // item numbers, counts and pixel positions
constexpr int kMaxSelections = 10000;
constexpr long long kMaxLabels = 1000000;

// The range includes negative numbers, as a rectangle may have them.
bool Within(int value) {
    return value >= -kMaxNumber && value <= kMaxNumber;
}

// The option counts and the question labels the regions make must stay
// within their bounds; `labels` adds up over the file.
bool CountsInBounds(CElement* node, long long& labels) {
    bool ok = true;
    ForEachChild<CLump>(node, [&](CLump* lump, int) {
        if (!ok)
            return;
        // Widened to long long before the product, which could exceed an int: a million items
        // times many electives.
        const long long items = lump->GetItemsCount();
        // Counts what the preparation could add at most, for every kind of region: 20 items with 3
        // electives add 60, and no electives count as one. A negative item count adds nothing, so
        // it cannot lower the sum.
        labels += std::max<long long>(items, 0) * std::max(lump->GetSelectItemNosCount(), 1);
        ok = lump->GetSelectionCount() >= 0 && lump->GetSelectionCount() <= kMaxSelections &&
             labels <= kMaxLabels && CountsInBounds(lump, labels);
    });
    return ok;
}

}  // namespace

int WriteLumpXml(tinyxml2::XMLElement* parent, CElement* node) {
    if (!parent || !node)
        return 0;
    ForEachChild<CLump>(node, [&](CLump* lump, int) {
        tinyxml2::XMLElement* e = parent->InsertNewChildElement("Lump");
        const CRect r = lump->GetCoordinate();
        // The order of these attributes is the file format: ReadLumpXml takes the name from index
        // 1, Left, Right, Top and Bottom from 3 to 6, and so on to NextLumpNo at 27.
        SetInt(e, "LumpNum", lump->size());
        e->SetAttribute("LumpName", lump->GetName().GetString());
        e->SetAttribute("LumpOtherName", lump->GetOtherName().GetString());
        SetInt(e, "Left", r.left);
        SetInt(e, "Right", r.right);
        SetInt(e, "Top", r.top);
        SetInt(e, "Bottom", r.bottom);
        SetInt(e, "LumpType", lump->GetType());
        SetInt(e, "ItemCount", lump->GetItemsCount());
        SetInt(e, "SelectionCount", lump->GetSelectionCount());
        SetInt(e, "ArrayAspect", lump->GetArrayAspect());
        SetInt(e, "StartNo", lump->GetStartNum());
        SetInt(e, "EndNo", lump->GetEndNum());
        SetInt(e, "IsContinuity", lump->GetIsContinuity());
        SetInt(e, "IsSaveRGB", lump->GetIsSaveAsRGB());
        e->SetAttribute("AnswerString", lump->GetAnswerString().GetString());
        SetInt(e, "RelationPageNo", lump->GetRelationPageNo());
        SetInt(e, "RelationLumpNo", lump->GetRelationLumpNo());
        SetInt(e, "UpperLimitValue", lump->GetUpperLimitValue());
        SetInt(e, "LowerLimitValue", lump->GetLowerLimitValue());
        SetInt(e, "TotalItemsCount", lump->GetTotalItemsCount());
        SetInt(e, "AnswerCount", lump->GetAnswerCount());
        SetInt(e, "AnswerNo", lump->GetAnswerNo());
        SetInt(e, "SelectRegionCount", lump->GetSelectRegionCount());
        SetInt(e, "DefaultValue", lump->GetDefaultValue());
        // Elective numbers 3 and 5 become "3,5"; an empty list becomes an empty text, which reads
        // back as an empty list.
        CString numbers;
        for (int n : lump->GetSelectItemNos()) {
            if (!numbers.IsEmpty())
                numbers += ",";
            numbers.AppendFormat("%d", n);
        }
        e->SetAttribute("SelectNos", numbers.GetString());
        // Written from the live pointer, not from the stored next numbers. The target's page and
        // region numbers are those PrepareTemplate gave it, so they must be current when the tree
        // is exported.
        CLump* next = lump->GetNextLump();
        SetInt(e, "NextPageNo", next ? next->GetPageNo() : -1);
        SetInt(e, "NextLumpNo", next ? next->GetLumpNo() : -1);
        WriteLumpXml(e, lump);
    });
    return 1;
}

int ExportTemplateXml(CCourse* course, CString folder, int setPath, CTemplateMessages* messages) {
    if (!course || folder.IsEmpty())
        return 0;
    try {
        folder = NormalizePathSeparators(folder);
        if (!CreateDirectoryPath(folder)) {
            AddTemplateMessage(messages, kMsgFileNotWritten, folder);
            return 0;
        }
        const CString file = JoinPath(folder, "info.xml");
        tinyxml2::XMLDocument doc;
        AddGb2312Declaration(doc);
        tinyxml2::XMLElement* root = doc.NewElement("xmlRoot");
        doc.InsertEndChild(root);
        // Collected first, so that the number written is that of the template elements that
        // follow; the import compares the two.
        std::vector<CTemplate*> templates;
        ForEachChild<CTemplate>(course, [&](CTemplate* t, int) { templates.push_back(t); });
        SetInt(root, "TemplateNum", static_cast<int>(templates.size()));
        // Images are read before any of them is replaced: a page's new name
        // may be the old name of a later page's image.
        CPendingFiles files;
        // Runs on over all templates, because their images share one folder: with 2 pages in the
        // first template, the second begins at image 3.
        int k = 1;
        for (CTemplate* tmpl : templates) {
            std::vector<CPage*> pages;
            ForEachChild<CPage>(tmpl, [&](CPage* p, int) { pages.push_back(p); });
            tinyxml2::XMLElement* te = root->InsertNewChildElement("Template");
            te->SetAttribute("TemplateName", tmpl->GetName().GetString());
            SetInt(te, "PageNum", static_cast<int>(pages.size()));
            for (CPage* page : pages) {
                CString imageName;
                imageName.Format("%d%s", k, ExtensionOf(page->GetImageName()).GetString());
                const CString target = JoinPath(folder, imageName);
                // The extension comes from the page's stored image name, so the new name is
                // checked before a file is written under it. An image already at its target is
                // left in place and not copied.
                if (!IsSafePathComponent(imageName) ||
                    (!SameFile(page->GetImagePath(), target) && !files.Copy(page->GetImagePath(), target))) {
                    AddTemplateMessage(messages, kMsgImageCopyFailed, page->GetImagePath());
                    return 0;
                }
                int regions = 0;
                // Counts the children WriteLumpXml will write, since the import refuses a page
                // whose region count differs from LumpNum.
                ForEachChild<CLump>(page, [&](CLump*, int) { ++regions; });
                tinyxml2::XMLElement* pe = te->InsertNewChildElement("Page");
                SetInt(pe, "LumpNum", regions);
                pe->SetAttribute("PageName", page->GetName().GetString());
                pe->SetAttribute("PageOtherName", page->GetOtherName().GetString());
                pe->SetAttribute("ImageName", imageName.GetString());
                WriteLumpXml(pe, page);
                ++k;
            }
        }
        // Nothing is committed until every image has been queued and the XML added, so an earlier
        // return never reaches this step.
        if (!files.Write(file, ToGbkXml(doc)) || !files.Commit()) {
            AddTemplateMessage(messages, kMsgFileNotWritten, file);
            return 0;
        }
        // The subject points to the new file only after the commit has succeeded.
        if (setPath == 1)
            course->SetTemplatePath(file);
        return 1;
    } catch (const std::exception&) {
        AddTemplateMessage(messages, kMsgFileNotWritten, folder);
        return 0;
    }
}

int ReadLumpXml(CElement* parent, const tinyxml2::XMLElement* element) {
    if (!parent || !element)
        return 0;
    const std::vector<const char*> a = AttributeValues(element);
    // Further attributes are ignored, but fewer than 28 refuse the region before anything is added
    // to the parent.
    if (static_cast<int>(a.size()) < kLumpAttributeCount)
        return 0;
    // Checked before the region is created, as later arithmetic relies on these bounds. ReadInt
    // saturates, so a number too long for an int fails here too.
    for (int i : {3, 4, 5, 6, 8, 11, 12})  // rectangle, item count, start and end numbers
        if (!Within(ReadInt(a[i])))
            return 0;
    CLump* lump = CLump::New();
    if (!lump)
        return 0;
    // Attached before its fields are filled, so a failure in a nested region leaves it in the
    // tree, where the rollback in ImportTemplateXml removes it.
    parent->push_back(lump);
    lump->SetName(a[1]);
    lump->SetOtherName(a[2]);
    // The file holds left, right, top, bottom, while the call takes two corners: 10, 110, 20, 60
    // become (10, 20) and (110, 60).
    lump->SetCoordinate(CPoint(ReadInt(a[3]), ReadInt(a[5])), CPoint(ReadInt(a[4]), ReadInt(a[6])));
    lump->SetType(ReadInt(a[7]));
    lump->SetItemsCount(ReadInt(a[8]));
    lump->SetSelectionCount(ReadInt(a[9]));
    lump->SetArrayAspect(ReadInt(a[10]));
    lump->SetStartNum(ReadInt(a[11]));
    lump->SetEndNum(ReadInt(a[12]));
    lump->SetIsContinuity(ReadInt(a[13]));
    lump->SetIsSaveAsRGB(ReadInt(a[14]));
    lump->SetAnswerString(a[15]);
    lump->SetRelation(ReadInt(a[16]), ReadInt(a[17]));
    lump->SetUpperLimitValue(ReadInt(a[18]));
    lump->SetLowerLimitValue(ReadInt(a[19]));
    lump->SetTotalItemsCount(ReadInt(a[20]));
    lump->SetAnswerCount(ReadInt(a[21]));
    lump->SetAnswerNo(ReadInt(a[22]));
    lump->SetSelectRegionCount(ReadInt(a[23]));
    lump->SetDefaultValue(ReadInt(a[24]));
    std::vector<int> numbers;
    const CString list = a[25];
    int pos = 0;
    // Tokenize sets pos to -1 when no piece is left, which ends the loop, for an empty list on the
    // first call.
    for (CString piece = list.Tokenize(",", pos); pos >= 0; piece = list.Tokenize(",", pos))
        numbers.push_back(ReadInt(piece));
    lump->SetSelectItemNos(numbers);
    // Only the numbers are kept here. The target may be on a page not read yet, so LinkStoredChain
    // makes the pointers once the whole tree exists.
    lump->SetNextPageNo(ReadInt(a[26]));
    lump->SetNextLumpNo(ReadInt(a[27]));
    for (const tinyxml2::XMLElement* child = element->FirstChildElement(); child;
         child = child->NextSiblingElement())
        if (!ReadLumpXml(lump, child))
            return 0;
    return 1;
}

namespace {

void CollectPageImages(CElement* node, std::vector<CPage*>& pages) {
    if (!node)
        return;
    if (auto* page = dynamic_cast<CPage*>(node)) {
        pages.push_back(page);
        return;
    }
    // The descent ends at pages, and a region passed as the starting node gives none.
    if (node->GetElementType() == kElementCourse || node->GetElementType() == kElementTemplate)
        for (int i = 0; i < node->size(); ++i)
            CollectPageImages(node->item(i), pages);
}

}  // namespace

void ReleaseTemplateImages(CElement* node) {
    // Pages may share one image (two pages given the same file): each
    // image is freed once.
    std::vector<CPage*> pages;
    CollectPageImages(node, pages);
    std::set<void*> images;
    for (CPage* page : pages) {
        if (page->GetImage())
            images.insert(page->GetImage());
        // Cleared on every page before any image is deleted, so no page is left with a pointer to
        // freed memory.
        page->SetImage(nullptr);
    }
    for (void* image : images)
        delete static_cast<CxImage*>(image);
}

namespace {

// The message of a file that could not be taken; 0 for one that was read.
int ReadFailureMessage(CFileRead result, int tooLarge) {
    // The XML file and the page images have different caps, so the caller passes the message for a
    // file that is too large. A failed read shares the message of a damaged file.
    switch (result) {
        case CFileRead::kOk:
            return 0;
        case CFileRead::kMissing:
            return kMsgFileMissing;
        case CFileRead::kNotRegular:
            return kMsgNotRegularFile;
        case CFileRead::kTooLarge:
            return tooLarge;
        case CFileRead::kUnreadable:
            break;
    }
    return kMsgTemplateFileDamaged;
}

// Page images decoded once each, however many pages name them (by file,
// so two names of one file share it too): every page has its own image
// handle, as before, and the handles share the decoded pixels (which
// nothing changes in place), so freeing the pages stays as it was.
class CPageImages {
public:
    // The image for the page's file; null with the message when the file is
    // refused (not a regular file, over the cap). A missing or undecodable
    // file gives an empty image, as before: the page is kept and its image
    // reported where it is used.
    std::unique_ptr<CxImage> Take(const CString& path, CTemplateMessages* messages) {
        CFileIdentity id;
        if (RegularFileIdentity(path, &id)) {
            auto it = m_decoded.find(id);
            if (it != m_decoded.end()) {
                // A new handle for each page, with the kept pixels and type. Deleting one page's
                // handle therefore leaves the other pages and the map entry usable.
                auto image = std::make_unique<CxImage>(it->second.GetType());
                image->SetMat(it->second.GetMat());
                return image;
            }
        }
        std::string bytes;
        const CFileRead read = ReadRegularFile(path, kMaxTemplateImageBytes, bytes);
        // Only these two results refuse the file. A missing or unreadable one goes on to the empty
        // image below.
        if (read == CFileRead::kNotRegular || read == CFileRead::kTooLarge) {
            AddTemplateMessage(messages, ReadFailureMessage(read, kMsgTemplateImageTooLarge), path);
            return nullptr;
        }
        auto image = std::make_unique<CxImage>();
        // Decode takes a 32-bit length, so the size is checked before the cast narrows it.
        if (read == CFileRead::kOk && bytes.size() <= UINT32_MAX) {
            image->Decode(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()),
                          CXIMAGE_FORMAT_UNKNOWN);
            // The identity as read now: a file replaced meanwhile is not shared.
            if (RegularFileIdentity(path, &id)) {
                CxImage& kept = m_decoded[id];
                kept = CxImage(image->GetType());
                kept.SetMat(image->GetMat());
            }
        }
        return image;
    }

private:
    std::map<CFileIdentity, CxImage> m_decoded;
};

// Reads the templates of the document into the subject; false (with the
// reason in messages) when the file is refused.
bool ReadTemplates(CCourse* course, const tinyxml2::XMLDocument& doc, const CString& folder,
                   const CString& path, CTemplateMessages* messages) {
    CPageImages images;
    // Counts over all templates of the file, and is raised before the image is read, so the page
    // that goes over the limit is never decoded.
    int pages = 0;
    const tinyxml2::XMLElement* root = doc.FirstChildElement();
    if (!root || AttributeValues(root).empty()) {
        AddTemplateMessage(messages, kMsgTemplateFileDamaged, "xmlRoot");
        return false;
    }
    const int templateCount = ReadInt(AttributeValues(root)[0]);
    int t = 0;
    // Every child element of the root counts as a template, whatever its name; the same holds for
    // pages and regions further down.
    for (const tinyxml2::XMLElement* te = root->FirstChildElement(); te; te = te->NextSiblingElement(), ++t) {
        const std::vector<const char*> ta = AttributeValues(te);
        CString where;
        where.Format("%d", t + 1);
        if (ta.size() < 2) {
            AddTemplateMessage(messages, kMsgTemplateFileDamaged, where);
            return false;
        }
        CTemplate* tmpl = CTemplate::New();
        if (!tmpl)
            throw std::bad_alloc();
        // Added to the subject at once, so whatever fails later, by return or by exception, the
        // rollback finds the template and its pages there.
        course->push_back(tmpl);
        tmpl->SetName(ta[0]);
        const int pageCount = ReadInt(ta[1]);
        int p = 0;
        for (const tinyxml2::XMLElement* pe = te->FirstChildElement(); pe;
             pe = pe->NextSiblingElement(), ++p) {
            const std::vector<const char*> pa = AttributeValues(pe);
            if (pa.size() < 4) {
                AddTemplateMessage(messages, kMsgTemplateFileDamaged, Where(tmpl->GetName(), p, -1));
                return false;
            }
            // The name is joined to the template folder and opened, so it has to be a single file
            // name that cannot lead out of that folder.
            if (!IsSafePathComponent(pa[3])) {
                AddTemplateMessage(messages, kMsgUnsafeImageName, pa[3]);
                return false;
            }
            if (++pages > kMaxTemplatePages) {
                AddTemplateMessage(messages, kMsgTooManyTemplatePages, path);
                return false;
            }
            CPage* page = CPage::New();
            if (!page)
                throw std::bad_alloc();
            tmpl->push_back(page);
            const int regionCount = ReadInt(pa[0]);
            page->SetName(pa[1]);
            page->SetOtherName(pa[2]);
            page->SetImagePath(JoinPath(folder, pa[3]));
            page->SetImageName(pa[3]);
            std::unique_ptr<CxImage> image = images.Take(page->GetImagePath(), messages);
            // Take has already added its message when it gives null.
            if (!image)
                return false;
            // From here the page holds a bare pointer, which ReleaseTemplateImages has to free.
            page->SetImage(image.release());
            int j = 0;
            for (const tinyxml2::XMLElement* le = pe->FirstChildElement(); le;
                 le = le->NextSiblingElement(), ++j)
                if (!ReadLumpXml(page, le)) {
                    AddTemplateMessage(messages, kMsgTemplateFileDamaged, Where(tmpl->GetName(), p, j));
                    return false;
                }
            if (page->size() != regionCount) {
                AddTemplateMessage(messages, kMsgCountMismatch, Where(tmpl->GetName(), p, -1));
                return false;
            }
        }
        if (tmpl->size() != pageCount) {
            AddTemplateMessage(messages, kMsgCountMismatch, tmpl->GetName());
            return false;
        }
    }
    if (course->size() != templateCount) {
        AddTemplateMessage(messages, kMsgCountMismatch, "xmlRoot");
        return false;
    }
    // Runs after all templates are read, because a next link may name a later page. Counts are
    // checked before links on each page, and the first failure silences the rest, so one message
    // results.
    bool ok = true;
    long long labels = 0;
    ForEachChild<CTemplate>(course, [&](CTemplate* tmpl, int) {
        ForEachChild<CPage>(tmpl, [&](CPage* page, int p) {
            if (!ok)
                return;
            const CString where = Where(tmpl->GetName(), p, -1);
            if (!CountsInBounds(page, labels)) {
                AddTemplateMessage(messages, kMsgTemplateFileDamaged, where);
                ok = false;
                return;
            }
            ok = NextLinksInside(tmpl, page, where, messages);
        });
    });
    return ok;
}

}  // namespace

int ImportTemplateXml(CCourse* course, CString path, CTemplateMessages* messages) {
    if (!course || path.IsEmpty())
        return 0;
    path = NormalizePathSeparators(path);
    std::error_code ec;
    if (!std::filesystem::exists(path.str(), ec)) {
        AddTemplateMessage(messages, kMsgFileMissing, path);
        return 0;
    }
    const CString ext = ExtensionOf(path);
    // Another extension gives 0 without a message; only these three spellings are accepted.
    if (ext != ".xml" && ext != ".XML" && ext != ".Xml")
        return 0;
    const int slash = path.ReverseFind('/');
    // "info.xml" gives ".", "/info.xml" gives "/", and "/a/b/info.xml" gives "/a/b". Page images
    // are looked for there.
    const CString folder = slash < 0 ? CString(".") : (slash == 0 ? CString("/") : path.Left(slash));
    const int before = course->size();
    bool ok = false;
    try {
        std::string bytes;
        const CFileRead read = ReadRegularFile(path, kMaxTemplateXmlBytes, bytes);
        tinyxml2::XMLDocument doc;
        if (read != CFileRead::kOk)
            AddTemplateMessage(messages, ReadFailureMessage(read, kMsgTemplateFileTooLarge), path);
        else if (!ParseGbkXml(doc, std::move(bytes)))
            AddTemplateMessage(messages, kMsgTemplateFileDamaged, path);
        else
            ok = ReadTemplates(course, doc, folder, path, messages);
    } catch (const std::exception&) {
        // Exceptions such as a failed allocation end here, so they go through the same rollback as
        // a refused file.
        AddTemplateMessage(messages, kMsgTemplateFileDamaged, path);
        ok = false;
    }
    if (!ok) {
        // Leave the subject as it was: a half-read template is of no use.
        while (course->size() > before) {
            CElement* last = course->item(course->size() - 1);
            ReleaseTemplateImages(last);
            course->erase_mem(course->size() - 1);
        }
        return 0;
    }
    // Only a tree that passed every check is prepared: the bounds on counts and links were tested
    // for the sake of this step.
    PrepareTemplateLumps(course);
    return 1;
}
