#include "ui/scan/run/SheetPool.h"

#include <thread>

#include "afx/profile.h"
#include "logic/KarveloLogic.h"

namespace scanrun {

int RunThreadCount(int setting) {
    if (setting > 0)
        return setting;
    return std::max(1u, std::thread::hardware_concurrency());
}

int ReadRunThreadSetting(const CString& iniFile) {
    return std::max(0, GetPrivateProfileInt("run", "worker_threads", 0, iniFile.GetString()));
}

DatasetShell::DatasetShell(const CTempletDataset& templates) : m_dataset(std::make_unique<CTempletDataset>()) {
    m_dataset->folderPath = templates.folderPath;
    m_dataset->templateCount = templates.templateCount;
    m_dataset->templates = templates.templates;
    m_dataset->isNew = templates.isNew;
    m_dataset->isAdjustment = templates.isAdjustment;
}

DatasetShell::~DatasetShell() {
    dataset_releasing_sheets(m_dataset.get());
    // The templates belong to the run's dataset.
    m_dataset->templates = nullptr;
    m_dataset->templateCount = 0;
}

}  // namespace scanrun
