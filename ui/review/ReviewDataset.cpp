/*
 * Builds a dataset and prepares its templates one by one, stopping at the first nonzero code, and
 * ties its release to the owning pointer.
 */
#include "ui/review/ReviewDataset.h"

#include "logic/KarveloLogic.h"
#include "ui/scan/SheetIdentification.h"
#include "ui/shell/services/TextConvert.h"
#include "ui/template/TempletDataset.h"

void ReviewDatasetDeleter::operator()(CTempletDataset* dataset) const {
    // The contents are released while the object still exists; only then is it deleted.
    releasing_dataset(dataset);
    DeleteTempletDataset(dataset);
}

ReviewDatasetPtr MakeReviewDataset(CCourse* course, const CString& folder, bool adjustment) {
    ReviewDatasetPtr dataset(new CTempletDataset);
    int failed = BuildTempletDataset(course, dataset.get(), CString());
    dataset->folderPath = Utf8ToWide(folder.str());
    dataset->isAdjustment = adjustment;
    for (int t = 0; failed == 0 && t < dataset->templateCount; ++t)
        failed = templet_processing(dataset.get(), t);
    // Returning null still runs the deleter on the partly prepared dataset.
    if (failed != 0)
        return nullptr;
    return dataset;
}
