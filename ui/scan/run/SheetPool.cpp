#include "ui/scan/run/SheetPool.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "logic/KarveloLogic.h"
#include "ui/shell/services/RecognitionParameters.h"

namespace scanrun {

int RunThreadCount(int runThreads) {
    if (runThreads > 0)
        return runThreads;
    if (const int configured = ConfiguredRunThreads(); configured > 0)
        return configured;
    return std::max(1u, std::thread::hardware_concurrency());
}

void YieldToCommittingThread() {
    // Linux keeps a nice value per thread; a higher one is always allowed.
    const auto self = static_cast<id_t>(::gettid());
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, self);
    if (errno == 0)
        ::setpriority(PRIO_PROCESS, self, std::min(nice + 5, 19));
}

void KeepPageBuffersMapped() {
    // Pages up to 32 MB (a grey A3 page at 300 dpi is about 17 MB) come from
    // the heap rather than their own mapping, and up to 64 MB free at a
    // heap's top stays there.
    static const bool kept = [] {
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
        return true;
    }();
    (void)kept;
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
