// The new-template wizard without its windows: the working list the pages
// show (the subject's templates with the wizard's journal replayed on
// copies), the journal the basic-data page builds, the placement of loaded
// images on pages, the scan file names and source choice, and the two ways
// the wizard's result reaches the subject (a journal replayed, or a template
// folder read).
#pragma once

#include <set>
#include <vector>

#include "afx/cstring.h"
#include "ui/project/PendingJournal.h"
#include "ui/template/TemplateMessages.h"

class CCourse;
class CExamination;
class CPage;
class CTemplate;
class CxImage;

// One image read from disk or a scan.
struct LoadedImage {
    CString path;  // full path as read
    CString name;  // file name part
    CxImage* image = nullptr;
};

// The images the wizard decoded. It frees each of them once: those no page
// still holds when asked, and every one left when it goes (a cancelled
// wizard). Images a subject has taken over are handed off.
class CWizardImages {
public:
    CWizardImages() = default;
    ~CWizardImages();
    CWizardImages(const CWizardImages&) = delete;
    CWizardImages& operator=(const CWizardImages&) = delete;

    // Decodes `path`; null when it cannot be read as an image.
    CxImage* Decode(const CString& path);
    // Frees the images that `held` does not name.
    void ReleaseAllBut(const std::set<void*>& held);
    // The images in `held` now belong to someone else.
    void HandOff(const std::set<void*>& held);
    bool Owns(const void* image) const { return m_images.count(const_cast<void*>(image)) != 0; }
    int Count() const { return static_cast<int>(m_images.size()); }

private:
    std::set<void*> m_images;
};

// One page of the working list.
struct CPageRef {
    int templateIndex = -1;
    int pageIndex = -1;
    CPage* page = nullptr;
};

// True when the page has an image (a decoded one or a stored path).
bool PageHoldsImage(const CPage* page);

// The subject's templates with `records` replayed: templates that records
// edit are copies, so neither the subject nor the journal's elements change.
// An empty list without a subject or when a record does not fit.
class CTemplateWorkingList {
public:
    CTemplateWorkingList(CCourse* course, const CElementEditJournal& records);
    CTemplateWorkingList(CCourse* course, const CPendingJournal& journal)
        : CTemplateWorkingList(course, journal.Records()) {}
    ~CTemplateWorkingList();
    CTemplateWorkingList(const CTemplateWorkingList&) = delete;
    CTemplateWorkingList& operator=(const CTemplateWorkingList&) = delete;

    int TemplateCount() const { return static_cast<int>(m_templates.size()); }
    CElement* Template(int t) const;
    int PageCount(int t) const;
    CPage* Page(int t, int p) const;
    // Every page, template by template.
    std::vector<CPageRef> Pages() const;
    int BlankPageCount() const;
    // The images the pages hold.
    std::set<void*> Images() const;

private:
    std::vector<CElement*> m_templates;
    std::vector<CElement*> m_copies;  // templates made by the replay
};

// Appends to `journal` the records that make the subject's templates (after
// the journal) `typeCount` templates of `pageCount` pages, named from the
// exam's grade and the subject's type and name (lettered A, B, ... when
// there are several). Nothing without a subject.
void BuildTemplateJournal(CExamination* exam, CCourse* course, CPendingJournal& journal, int pageCount,
                          int typeCount);
CString LetteredTemplateName(CExamination* exam, CCourse* course, char letter);
CString PlainTemplateName(CExamination* exam, CCourse* course);
// "第n頁" in the current language.
CString NewPageName(int number);

// The page a tree item names: item numbers count the pages from 1 across
// the templates; 0 (a template item) or an empty list names none (-1, -1).
struct CTreeSelection {
    int templateIndex = -1;
    int pageIndex = -1;
};
CTreeSelection SelectionOfItem(int itemNumber, int templateCount, int pagesPerTemplate);

// Ways of loading several images.
enum : int { kLoadOverwrite = 0, kLoadBlankPages = 1, kLoadCustom = 2 };
int PreselectLoadWay(int totalPages, int blankPages, int images);

// The pages a sequential load visits: all in list order, or from the
// selected page to the end and then from the first page up to the one before
// it. Nothing when starting at a selection that names no page. With
// blankOnly, pages that hold an image are passed over.
std::vector<CPageRef> LoadOrder(const CTemplateWorkingList& list, bool startAtSelection, int selectedTemplate,
                                int selectedPage, bool blankOnly);

// A copy of `page` (all fields) carrying the image (none: path, name and
// image cleared).
CPage* CopyPageWithImage(const CPage* page, const LoadedImage* image);
// Appends the replace record that gives page (t, p) of the working list
// the image.
void AssignImage(CPendingJournal& journal, const CTemplateWorkingList& list, int t, int p,
                 const LoadedImage* image);

// Sequential load: image j to the j-th visited page, until either runs out.
// Returns how many were placed.
int LoadImagesInOrder(CCourse* course, CPendingJournal& journal, const std::vector<LoadedImage>& images,
                      bool startAtSelection, int selectedTemplate, int selectedPage, bool blankOnly);
// A single image: the selected page, else the first page without an image.
// False when there is no such page.
bool PlaceSingleImage(CCourse* course, CPendingJournal& journal, const LoadedImage& image,
                      int selectedTemplate, int selectedPage);

// The custom assignment: the choices (the loaded images, then the pages'
// images not among them) and, for OK, one record per page whose chosen
// path (texts, in list order) differs from its own.
std::vector<LoadedImage> CustomChoices(const CTemplateWorkingList& list,
                                       const std::vector<LoadedImage>& loaded);
void ApplyCustomAssignment(CCourse* course, CPendingJournal& journal, const std::vector<LoadedImage>& choices,
                           const std::vector<CString>& paths);

// "<folder>/temp/TYYYYMMDDhhmmssmmm_<counter>.tif" (".jpg" for JPEG).
struct CScanTime {
    int year, month, day, hour, minute, second, millisecond;
};
CString ScanFileName(const CString& saveFolder, const CScanTime& time, int counter, bool jpeg);
CScanTime ScanTimeNow();

// The source to scan with: the last listed name equal to `stored` that does
// not contain "WIA"; -1 when none (or `stored` is empty).
int FindScannerSource(const std::vector<CString>& names, const CString& stored);

// Finishing: the journal replayed on the subject (which takes over the
// records' elements). Pages, templates and images that no longer belong to
// the subject (replaced, deleted, or dropped by later records) are freed;
// images the wizard decoded and the subject now holds are handed to it.
bool ApplyTemplateJournal(CCourse* course, CPendingJournal& journal, CWizardImages* images);

// Loading a saved template folder: read into a scratch subject, and only on
// success the subject's templates (and their images) are replaced. 1 on
// success; 0 leaves the subject as it was.
int ImportTemplateFile(CCourse* course, const CString& infoXml, CTemplateMessages* messages = nullptr);
