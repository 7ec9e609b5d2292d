// The recognition template dataset built from a subject's templates: per
// template page the page image, its black-and-white copy, one landmark record
// per anchor and one item-region record per other region. The builders run
// on the caller's thread (the editor's or a recognition thread) and hand
// their messages to the caller instead of showing them. Results follow the
// recognition library's rule: 0 success.
#pragma once

#include <map>
#include <memory>
#include <opencv2/core.hpp>

#include "afx/cstring.h"
#include "logic/Dataset.h"
#include "ui/template/RegularFile.h"
#include "ui/template/TemplateMessages.h"

class CCourse;
class CLump;
class CPage;

// Fills the dataset, which must be empty (new, or emptied by releasing_dataset),
// with every template of the subject. 0 on success, 1 for
// a null subject (61293) or dataset (61294). Pages whose image or regions
// could not be taken are reported in messages; the build goes on.
int BuildTempletDataset(CCourse* course, CTempletDataset* dataset, CString root,
                        CTemplateMessages* messages = nullptr);

// Fills the dataset with the first template cut into groups of pages (one
// or two, from the pages carrying an exam-ID field) and writes both counts.
// 0 on success, 1 for a null subject, a subject without templates or a null
// dataset.
int BuildTempletDatasetBySheet(CTempletDataset* dataset, int* groupCount, int* pagesPerGroup, CCourse* course,
                               CString root, CTemplateMessages* messages = nullptr);

// The page images one build decoded, by file: pages naming one file share
// its pixels (the records only read them).
class CTempletImageCache {
public:
    struct Entry {
        cv::Mat image;
        cv::Mat binaryImage;
    };
    const Entry* Find(const CFileIdentity& id) const;
    void Add(const CFileIdentity& id, const Entry& entry) { m_entries[id] = entry; }

private:
    std::map<CFileIdentity, Entry> m_entries;
};

// Loads one page record: its images, then one record per region. Always 1.
int LoadTempletPage(CDatasetPage* page, CPage* source, CTemplateMessages* messages = nullptr,
                    CTempletImageCache* cache = nullptr);

// Loads the images of a page record: 0 loaded (or the path is no image file
// name, 61300: the images stay empty), 1 null record, 3 no image data
// (61297; 39569 for a path that is no regular file, which is never opened,
// 39567 for a file over the cap). With a cache, a file it holds is not
// decoded again and a decoded one is added.
int LoadTempletImage(CDatasetPage* page, void* image, CString path, CTemplateMessages* messages = nullptr,
                     CTempletImageCache* cache = nullptr);

// Appends the record of one region by its kind. 0 (also for kinds that have
// no record), 1 for a null argument, 2 when the region cannot make a record
// that recognition could read (an anchor without children, a bubble region
// with fewer children than its items times selections, a negative item
// count): nothing is appended then (39565).
int AddLumpRegions(CDatasetPage* page, CLump* region, CTemplateMessages* messages = nullptr);

// Frees what the builders and the library hung on the dataset, then the record.
struct TempletDatasetDeleter {
    void operator()(CTempletDataset* dataset) const;
};
using TempletDatasetPtr = std::unique_ptr<CTempletDataset, TempletDatasetDeleter>;
