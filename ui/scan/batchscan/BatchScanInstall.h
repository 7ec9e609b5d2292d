// Puts the batch-scanning screen into the program with the review and
// options dialogs behind its commands. Kept apart from the screen so the
// screen's library does not depend on the review's.
#pragma once

#include <functional>

#include "ui/review/ReviewDataset.h"
#include "ui/scan/batchscan/IdentificationScannerFormView.h"

// The screen's openers over the program's dialogs: the borderline review,
// the single-sheet review and the recognition options. makeDataset builds
// the single-sheet review's own dataset; unset, it is built from the
// screen dataset's settings.
BatchScreenSeams MakeBatchScreenSeams(std::function<ReviewDatasetPtr(CCourse*)> makeDataset = {});

// Registers the screen's view class; each screen gets the openers above.
void InstallBatchScanScreen();
