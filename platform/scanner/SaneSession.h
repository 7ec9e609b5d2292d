#pragma once

#include <sane/sane.h>

#include <atomic>
#include <opencv2/core.hpp>

// SANE is one per process, whichever scanner class uses it: the first user
// starts it, the last one ends it.
bool StartSane();
void EndSane();

// One page: every frame until the last, or the status that ended it; a stop
// seen between reads gives SANE_STATUS_CANCELLED. `bitDepth` is 1, 8 or 24.
SANE_Status ReadSanePage(SANE_Handle handle, const std::atomic<bool>& stop, cv::Mat& out, int& bitDepth);
