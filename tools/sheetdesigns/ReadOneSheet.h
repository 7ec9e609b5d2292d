// Reading one page as a one-page sheet of the dataset's first template,
// as the tests and benchmarks of whole pages do.
#pragma once

#include <string>

#include "logic/KarveloLogic.h"

// sheet_processing's code, or -1 where the page could not be loaded.
inline int ReadOneSheet(CTempletDataset& ds, const std::string& file) {
    auto* paths = new std::wstring[1]{std::wstring(file.begin(), file.end())};
    const int loaded = dataset_loading_sheets(&ds, 1, paths);
    delete[] paths;
    if (loaded != 0)
        return -1;
    ds.loadedSheets->templateIndex = 0;
    return sheet_processing(&ds, 0, L"");
}
