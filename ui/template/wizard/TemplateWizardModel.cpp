/*
 * Turns the wizard's choices into edit records, and those records into changes of the subject's
 * templates. The building functions replay the journal so far into a temporary
 * CTemplateWorkingList, decide from that view and append further records, so the subject stays
 * unchanged until ApplyTemplateJournal replays them on it. A record's indexes refer to the list as
 * the earlier records leave it, so their order matters. Images are shared as raw pointers by
 * pages, records and CWizardImages, and finishing compares what was held before and after to free
 * each once. ImportTemplateFile takes another path, without the journal.
 */
#include "ui/template/wizard/TemplateWizardModel.h"

#include <QDateTime>
#include <functional>
#include <memory>

#include "afx/stringtable.h"
#include "element/Course.h"
#include "element/Examination.h"
#include "element/Page.h"
#include "element/Template.h"
#include "logic/CxImage.h"
#include "ui/template/TemplateXml.h"

// ---------------------------------------------------------------- images

CWizardImages::~CWizardImages() {
    // An empty set names nothing to keep, so every image still registered is deleted; those given
    // to HandOff earlier are no longer registered and survive.
    ReleaseAllBut({});
}

CxImage* CWizardImages::Decode(const CString& path) {
    auto image = std::make_unique<CxImage>();
    if (!image->Load(path) || !image->IsValid())
        return nullptr;
    // Registered before release(), so the unique_ptr still frees the image if the insert throws.
    m_images.insert(image.get());
    return image.release();
}

void CWizardImages::ReleaseAllBut(const std::set<void*>& held) {
    for (auto it = m_images.begin(); it != m_images.end();) {
        if (held.count(*it)) {
            ++it;
            continue;
        }
        // The cast back from void* is needed for the CxImage destructor to run.
        delete static_cast<CxImage*>(*it);
        it = m_images.erase(it);
    }
}

// Forgets the pointers without deleting anything; a pointer the set does not contain is simply
// ignored.
void CWizardImages::HandOff(const std::set<void*>& held) {
    for (void* image : held)
        m_images.erase(image);
}

// ---------------------------------------------------------- working list

bool PageHoldsImage(const CPage* page) {
    // A stored path is enough, so a page whose image is not decoded does not count as blank; a
    // null page does.
    return page && (page->GetImage() || !page->GetImagePath().IsEmpty());
}

namespace {

// Replays `records` on `templates` (the list itself); a record for a
// template's pages first swaps that template for a copy made by `copy`
// (once). False when a record does not fit the list as it stands.
bool Replay(const CElementEditJournal& records, std::vector<CElement*>& templates,
            const std::function<CElement*(CElement*)>& copy, std::set<CElement*>& copies) {
    // Every index is read against the list as the previous records left it: deleting item 0 twice
    // from A, B, C leaves C.
    for (const CElementEditRecord& r : records) {
        // A parent index of 0 or more edits the pages of that template; a negative one edits the
        // template list itself.
        if (r.m_parentIndex >= 0) {
            if (r.m_parentIndex >= static_cast<int>(templates.size()))
                return false;
            // Taken by reference so that the copy made below lands in the list's own slot.
            CElement*& owner = templates[static_cast<size_t>(r.m_parentIndex)];
            // The set holds the copies, not the originals: after the first swap the slot's pointer
            // is found here, and later records edit the same copy instead of making another.
            if (!copies.count(owner)) {
                CElement* fresh = copy(owner);
                if (!fresh)
                    return false;
                copies.insert(fresh);
                owner = fresh;
            }
            switch (r.m_operation) {
                case kEditAppend:
                    owner->push_back(r.m_element);
                    break;
                case kEditReplace:
                    if (r.m_itemIndex < 0 || r.m_itemIndex >= owner->size())
                        return false;
                    owner->erase(r.m_itemIndex);
                    owner->insert(r.m_itemIndex, r.m_element);
                    break;
                // A delete outside the range is passed over, whereas a replace outside it ends the
                // replay with false.
                case kEditDelete:
                    if (r.m_itemIndex >= 0 && r.m_itemIndex < owner->size())
                        owner->erase(r.m_itemIndex);
                    break;
                default:
                    break;
            }
            continue;
        }
        switch (r.m_operation) {
            case kEditAppend:
                templates.push_back(r.m_element);
                break;
            case kEditReplace:
                if (r.m_itemIndex < 0 || r.m_itemIndex >= static_cast<int>(templates.size()))
                    return false;
                // The element that leaves the slot is not freed here; if it was a copy, it is
                // still in `copies` and the working list frees it later.
                templates[static_cast<size_t>(r.m_itemIndex)] = r.m_element;
                break;
            case kEditDelete:
                if (r.m_itemIndex >= 0 && r.m_itemIndex < static_cast<int>(templates.size()))
                    templates.erase(templates.begin() + r.m_itemIndex);
                break;
            default:
                break;
        }
    }
    return true;
}

CElement* CopyTemplateNode(CElement* original) {
    // A CTemplate is copied through its own assignment so that its template fields go along; a
    // plain CElement copy would carry only the base part.
    if (auto* templ = dynamic_cast<CTemplate*>(original)) {
        CTemplate* copy = CTemplate::New();
        if (copy)
            *copy = *templ;
        return copy;
    }
    return original ? new CElement(*original) : nullptr;
}

// Gathers the descendants but not `node` itself. It descends into a child only on first sight, so
// a shared node is visited once and a cycle cannot recurse forever.
void Collect(CElement* node, std::set<CElement*>& into) {
    for (int i = 0; node && i < node->size(); ++i) {
        CElement* child = node->item(i);
        if (child && into.insert(child).second)
            Collect(child, into);
    }
}

// Looks at the pages directly under each template; the set keeps an image shared by several pages
// from being listed twice.
std::set<void*> ImagesUnder(CElement* course) {
    std::set<void*> images;
    for (int t = 0; course && t < course->size(); ++t) {
        CElement* templ = course->item(t);
        for (int p = 0; templ && p < templ->size(); ++p) {
            if (auto* page = dynamic_cast<CPage*>(templ->item(p)); page && page->GetImage())
                images.insert(page->GetImage());
        }
    }
    return images;
}

}  // namespace

CTemplateWorkingList::CTemplateWorkingList(CCourse* course, const CElementEditJournal& records) {
    if (!course)
        return;
    for (int i = 0; i < course->size(); ++i)
        m_templates.push_back(course->item(i));
    std::set<CElement*> copies;
    const bool fits = Replay(records, m_templates, CopyTemplateNode, copies);
    // Stored before `fits` is tested, so the destructor frees the copies of a replay that stopped
    // halfway too.
    m_copies.assign(copies.begin(), copies.end());
    if (!fits)
        m_templates.clear();
}

CTemplateWorkingList::~CTemplateWorkingList() {
    // The copies list the same pages as their originals: only the copies go.
    for (CElement* copy : m_copies)
        CElement::Delete(copy);
}

CElement* CTemplateWorkingList::Template(int t) const {
    return t >= 0 && t < TemplateCount() ? m_templates[static_cast<size_t>(t)] : nullptr;
}

int CTemplateWorkingList::PageCount(int t) const {
    CElement* templ = Template(t);
    // A missing template has 0 pages, so loops over its pages do nothing.
    return templ ? templ->size() : 0;
}

CPage* CTemplateWorkingList::Page(int t, int p) const {
    CElement* templ = Template(t);
    return templ ? dynamic_cast<CPage*>(templ->item(p)) : nullptr;
}

std::vector<CPageRef> CTemplateWorkingList::Pages() const {
    std::vector<CPageRef> pages;
    for (int t = 0; t < TemplateCount(); ++t) {
        // A child that is not a CPage still gets an entry, with a null page, so positions keep
        // matching the template's children.
        for (int p = 0; p < PageCount(t); ++p)
            pages.push_back({t, p, Page(t, p)});
    }
    return pages;
}

int CTemplateWorkingList::BlankPageCount() const {
    int blank = 0;
    for (const CPageRef& ref : Pages())
        blank += PageHoldsImage(ref.page) ? 0 : 1;
    return blank;
}

std::set<void*> CTemplateWorkingList::Images() const {
    std::set<void*> images;
    for (const CPageRef& ref : Pages()) {
        if (ref.page && ref.page->GetImage())
            images.insert(ref.page->GetImage());
    }
    return images;
}

// --------------------------------------------------------- basic data

CString LetteredTemplateName(CExamination* exam, CCourse* course, char letter) {
    // Grade G, type T, subject S and letter 'B' give "G_T_S_B". Without an exam the grade is empty
    // and the name starts with an underscore; `course` must not be null.
    CString name;
    name.Format("%s_%s_%s_%c", exam ? exam->GetGrade().GetString() : "", course->GetTypeName().GetString(),
                course->GetName().GetString(), letter);
    return name;
}

CString PlainTemplateName(CExamination* exam, CCourse* course) {
    CString name;
    name.Format("%s_%s_%s", exam ? exam->GetGrade().GetString() : "", course->GetTypeName().GetString(),
                course->GetName().GetString());
    return name;
}

CString NewPageName(int number) {
    CString name;
    // The number stands between two string-table texts, so the wording around it follows the
    // loaded strings.
    name.Format("%s%d%s", LoadStringById(61227).GetString(), number, LoadStringById(61226).GetString());
    return name;
}

namespace {

// The copy lists the same pages as the original, whose own name stays as it was; the new name
// takes effect through a replace record. `original` has to be a CTemplate for the cast to hold.
CTemplate* RenamedCopy(CElement* original, const CString& name) {
    auto* copy = static_cast<CTemplate*>(CopyTemplateNode(original));
    if (copy)
        copy->SetName(name);
    return copy;
}

}  // namespace

void BuildTemplateJournal(CExamination* exam, CCourse* course, CPendingJournal& journal, int pageCount,
                          int typeCount) {
    if (!course || pageCount < 1 || typeCount < 1)
        return;
    // Each pass appends records and then replays the whole journal again, so the next index fits
    // the new state. Going from 1 template to 3, the first pass renames the existing one to A and
    // appends B, the second appends C, and the third finds 3 and stops.
    for (;;) {
        CTemplateWorkingList list(course, journal);
        const int n = list.TemplateCount();
        if (n == typeCount)
            break;
        if (n < typeCount) {
            // A lone template may carry the unlettered name, so it gets its A before a second one
            // joins it.
            if (n == 1)
                journal.Replace(0, RenamedCopy(list.Template(0), LetteredTemplateName(exam, course, 'A')));
            CTemplate* added = CTemplate::New();
            if (!added)
                return;
            added->SetName(LetteredTemplateName(exam, course, static_cast<char>('A' + n)));
            journal.Append(added);
        } else {
            // Taking the last template leaves the indexes and letters of the others as they are.
            journal.Delete(n - 1);
        }
    }
    {
        CTemplateWorkingList list(course, journal);
        // A single template ends with the plain name, even if the loop above has just appended it
        // with the letter A.
        if (list.TemplateCount() == 1 && typeCount == 1)
            journal.Replace(0, RenamedCopy(list.Template(0), PlainTemplateName(exam, course)));
    }
    for (int t = 0; t < typeCount; ++t) {
        for (;;) {
            CTemplateWorkingList list(course, journal);
            const int pages = list.PageCount(t);
            if (pages == pageCount)
                break;
            if (pages < pageCount) {
                // Pages are numbered by position: growing a template from 2 pages to 4 adds
                // numbers 3 and 4, and its existing pages keep their names.
                CPage* page = CPage::New(NewPageName(pages + 1));
                if (!page)
                    return;
                // The item index 0 has no effect for an append, which puts the page at the end.
                journal.AddChild(t, 0, kEditAppend, page);
            } else {
                journal.AddChild(t, pages - 1, kEditDelete, nullptr);
            }
        }
    }
}

CTreeSelection SelectionOfItem(int itemNumber, int templateCount, int pagesPerTemplate) {
    if (itemNumber <= 0 || templateCount <= 0 || pagesPerTemplate <= 0)
        return {};
    CTreeSelection s;
    // With 3 pages per template, item 5 gives template (5-1)/3 = 1 and page (5-1)%3 = 1. Item 7
    // gives template 2, which is rejected when there are only 2 templates.
    s.templateIndex = (itemNumber - 1) / pagesPerTemplate;
    s.pageIndex = (itemNumber - 1) % pagesPerTemplate;
    if (s.templateIndex >= templateCount)
        return {};
    return s;
}

// ----------------------------------------------------------- assignment

int PreselectLoadWay(int totalPages, int blankPages, int images) {
    // The order of the tests matters. With 6 pages, 2 of them blank, 7 images give custom, 2
    // images give blank pages and 4 images give overwrite.
    if (totalPages < images)
        return kLoadCustom;
    if (blankPages >= images)
        return kLoadBlankPages;
    return kLoadOverwrite;
}

std::vector<CPageRef> LoadOrder(const CTemplateWorkingList& list, bool startAtSelection, int selectedTemplate,
                                int selectedPage, bool blankOnly) {
    const std::vector<CPageRef> all = list.Pages();
    std::vector<CPageRef> order;
    size_t start = 0;
    if (startAtSelection) {
        // The size serves as the "not found" mark, since no page has that index.
        start = all.size();
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i].templateIndex == selectedTemplate && all[i].pageIndex == selectedPage)
                start = i;
        }
        if (start == all.size())
            return order;
    }
    for (size_t k = 0; k < all.size(); ++k) {
        // The remainder wraps past the end: with 4 pages and start 2 the visits are 2, 3, 0, 1.
        // With no pages the loop never runs, so there is no division by zero.
        const CPageRef& ref = all[(start + k) % all.size()];
        if (!blankOnly || !PageHoldsImage(ref.page))
            order.push_back(ref);
    }
    return order;
}

CPage* CopyPageWithImage(const CPage* page, const LoadedImage* image) {
    CPage* copy = CPage::New();
    if (!copy || !page)
        return copy;
    *copy = *page;
    if (image) {
        copy->SetImagePath(image->path);
        copy->SetImageName(image->name);
        // Only the pointer is shared; the page does not become a second owner of the decoded
        // image.
        copy->SetImage(image->image);
    } else {
        // Path and image are both cleared because PageHoldsImage takes either one as a sign that
        // the page is filled.
        copy->SetImagePath(CString());
        copy->SetImageName(CString());
        copy->SetImage(nullptr);
    }
    return copy;
}

void AssignImage(CPendingJournal& journal, const CTemplateWorkingList& list, int t, int p,
                 const LoadedImage* image) {
    CPage* page = list.Page(t, p);
    if (!page)
        return;
    // The list passed in does not see this record, but a replace moves no page, so callers can go
    // on using the same list and indexes.
    journal.AddChild(t, p, kEditReplace, CopyPageWithImage(page, image));
}

int LoadImagesInOrder(CCourse* course, CPendingJournal& journal, const std::vector<LoadedImage>& images,
                      bool startAtSelection, int selectedTemplate, int selectedPage, bool blankOnly) {
    CTemplateWorkingList list(course, journal);
    // The order is fixed before the first record is added, so "blank" means blank before this
    // load.
    const std::vector<CPageRef> order =
        LoadOrder(list, startAtSelection, selectedTemplate, selectedPage, blankOnly);
    size_t j = 0;
    for (const CPageRef& ref : order) {
        if (j >= images.size())
            break;
        AssignImage(journal, list, ref.templateIndex, ref.pageIndex, &images[j]);
        ++j;
    }
    return static_cast<int>(j);
}

bool PlaceSingleImage(CCourse* course, CPendingJournal& journal, const LoadedImage& image,
                      int selectedTemplate, int selectedPage) {
    CTemplateWorkingList list(course, journal);
    // A valid selection wins even if that page already holds an image, which is then replaced; the
    // search for a blank page runs only without one.
    if (list.Page(selectedTemplate, selectedPage)) {
        AssignImage(journal, list, selectedTemplate, selectedPage, &image);
        return true;
    }
    for (const CPageRef& ref : list.Pages()) {
        if (!PageHoldsImage(ref.page)) {
            AssignImage(journal, list, ref.templateIndex, ref.pageIndex, &image);
            return true;
        }
    }
    return false;
}

std::vector<LoadedImage> CustomChoices(const CTemplateWorkingList& list,
                                       const std::vector<LoadedImage>& loaded) {
    std::vector<LoadedImage> choices = loaded;
    for (const CPageRef& ref : list.Pages()) {
        if (!ref.page || !ref.page->GetImage())
            continue;
        bool known = false;
        // Images are matched by pointer, not by path. `choices` grows during the loop, so an image
        // shared by two pages is added once.
        for (const LoadedImage& c : choices)
            known = known || c.image == ref.page->GetImage();
        if (!known) {
            choices.push_back({ref.page->GetImagePath(), ref.page->GetImageName(),
                               static_cast<CxImage*>(ref.page->GetImage())});
        }
    }
    return choices;
}

void ApplyCustomAssignment(CCourse* course, CPendingJournal& journal, const std::vector<LoadedImage>& choices,
                           const std::vector<CString>& paths) {
    CTemplateWorkingList list(course, journal);
    const std::vector<CPageRef> pages = list.Pages();
    for (size_t r = 0; r < pages.size() && r < paths.size(); ++r) {
        const CPageRef& ref = pages[r];
        // An unchanged path adds no record, so the page keeps its image.
        if (paths[r] == ref.page->GetImagePath())
            continue;
        if (paths[r].IsEmpty()) {
            AssignImage(journal, list, ref.templateIndex, ref.pageIndex, nullptr);
            continue;
        }
        // The first choice with this path wins; a path that matches none leaves the page as it
        // was.
        for (const LoadedImage& c : choices) {
            if (c.path == paths[r]) {
                AssignImage(journal, list, ref.templateIndex, ref.pageIndex, &c);
                break;
            }
        }
    }
}

// ------------------------------------------------------------- scanning

CString ScanFileName(const CString& saveFolder, const CScanTime& time, int counter, bool jpeg) {
    CString folder = saveFolder;
    // A lone "/" is kept, and the Replace below then removes the double slash. Folder "/data/", 5
    // March 2024 07:08:09.012, counter 2 and JPEG give "/data/temp/T20240305070809012_2.jpg".
    while (folder.GetLength() > 1 && folder.Right(1) == "/")
        folder = folder.Left(folder.GetLength() - 1);
    CString name;
    name.Format("%s/temp/T%04d%02d%02d%02d%02d%02d%03d_%d.%s", folder.GetString(), time.year, time.month,
                time.day, time.hour, time.minute, time.second, time.millisecond, counter,
                jpeg ? "jpg" : "tif");
    name.Replace("//", "/");
    return name;
}

CScanTime ScanTimeNow() {
    // The clock is read once, so date and time belong to the same moment even around midnight.
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    return {d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec()};
}

int FindScannerSource(const std::vector<CString>& names, const CString& stored) {
    int found = -1;
    if (stored.IsEmpty())
        return found;
    for (size_t i = 0; i < names.size(); ++i) {
        // The loop does not stop at a match, so a later equal name overrides an earlier one.
        if (names[i].Find("WIA") < 0 && names[i] == stored)
            found = static_cast<int>(i);
    }
    return found;
}

// ------------------------------------------------------------ finishing

bool ApplyTemplateJournal(CCourse* course, CPendingJournal& journal, CWizardImages* images) {
    if (!course)
        return false;
    // Everything that may drop out: the subject's nodes and images now, and
    // every element the records bring.
    std::set<CElement*> before;
    // Gathered before the replay, because afterwards the dropped nodes can no longer be reached
    // from the subject.
    Collect(course, before);
    const std::set<void*> imagesBefore = ImagesUnder(course);
    std::set<CElement*> templateLevel;
    for (int i = 0; i < course->size(); ++i)
        templateLevel.insert(course->item(i));
    CElementEditJournal records = journal.Adopt();
    for (const CElementEditRecord& r : records) {
        if (!r.m_element)
            continue;
        // A page brought by one record and replaced by a later one never shows up in the finished
        // subject, so it has to be noted here to be freed.
        before.insert(r.m_element);
        if (r.m_parentIndex < 0)
            templateLevel.insert(r.m_element);
    }
    const bool applied = ApplyEditJournal(records, course);

    std::set<CElement*> after;
    Collect(course, after);
    // Templates that left the list were freed by the replay itself; pages
    // and regions that no template lists any more go here, each once.
    for (CElement* node : before) {
        // Only pointer values are compared, so templates already freed are not touched.
        if (!after.count(node) && !templateLevel.count(node))
            CElement::Delete(node);
    }
    const std::set<void*> imagesAfter = ImagesUnder(course);
    for (void* image : imagesBefore) {
        // Images the wizard still owns are left to ReleaseAllBut below; deleting them here as well
        // would free them twice.
        if (!imagesAfter.count(image) && !(images && images->Owns(image)))
            delete static_cast<CxImage*>(image);
    }
    if (images) {
        // The hand-off has to come first: it takes the images the subject holds out of the set,
        // and the next call deletes all that remain.
        images->HandOff(imagesAfter);
        images->ReleaseAllBut({});
    }
    return applied;
}

int ImportTemplateFile(CCourse* course, const CString& infoXml, CTemplateMessages* messages) {
    if (!course)
        return 0;
    CCourse* scratch = CCourse::New();
    if (!scratch)
        return 0;
    *scratch = *course;
    // The assignment brings the subject's templates along, so the list is emptied before the
    // import fills it.
    scratch->clear(0);
    if (ImportTemplateXml(scratch, infoXml, messages) != 1) {
        CElement::Delete(scratch);
        return 0;
    }
    // Images go while the pages still point to them; clear_mem then takes the templates away.
    ReleaseTemplateImages(course);
    course->clear_mem();
    for (int i = 0; i < scratch->size(); ++i)
        course->push_back(scratch->item(i));
    // The subject lists these templates now, so the scratch subject lets go of them before it is
    // deleted.
    scratch->clear(0);
    CElement::Delete(scratch);
    return 1;
}
