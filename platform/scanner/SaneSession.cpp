/*
 * Counts the users of the process-wide SANE library and turns one scanned page into an OpenCV
 * image. ReadSanePage expects a successful sane_start from its caller; it reads one frame at a
 * time, unpacks it to 8-bit samples and starts the next frame itself until the last. A page may
 * come as one grey or RGB frame, or as three frames, one for each colour, which are merged at the
 * end.
 */
#include "SaneSession.h"

#include <sane/sane.h>

#include <mutex>
#include <opencv2/imgproc.hpp>
#include <vector>

namespace {

std::mutex g_saneMutex;
int g_saneUsers = 0;

}  // namespace

bool StartSane() {
    std::lock_guard lock(g_saneMutex);
    if (g_saneUsers == 0) {
        SANE_Int version = 0;
        // A failed start leaves the count at zero, so the next user tries again.
        if (sane_init(&version, nullptr) != SANE_STATUS_GOOD)
            return false;
    }
    ++g_saneUsers;
    return true;
}

void EndSane() {
    std::lock_guard lock(g_saneMutex);
    // An unmatched call at zero is ignored, so the count never goes negative.
    if (g_saneUsers > 0 && --g_saneUsers == 0)
        sane_exit();
}

SANE_Status ReadSanePage(SANE_Handle handle, const std::atomic<bool>& stop, cv::Mat& out, int& bitDepth) {
    std::vector<cv::Mat> channels(3);
    bool colour = false;
    for (;;) {
        SANE_Parameters p{};
        SANE_Status status = sane_get_parameters(handle, &p);
        if (status != SANE_STATUS_GOOD)
            return status;
        std::vector<unsigned char> data;
        std::vector<unsigned char> buffer(64 * 1024);
        for (;;) {
            if (stop.load())
                return SANE_STATUS_CANCELLED;
            SANE_Int got = 0;
            status = sane_read(handle, buffer.data(), static_cast<SANE_Int>(buffer.size()), &got);
            if (status == SANE_STATUS_EOF)
                break;
            if (status != SANE_STATUS_GOOD)
                return status;
            data.insert(data.end(), buffer.begin(), buffer.begin() + got);
        }
        const int bpl = p.bytes_per_line;
        if (bpl <= 0 || p.pixels_per_line <= 0)
            return SANE_STATUS_IO_ERROR;
        // Counted from the bytes that came, since a scanner may not know the page length
        // beforehand. 1000 bytes at 300 a line give 3 lines; the last 100 are dropped.
        const int lines = static_cast<int>(data.size() / static_cast<size_t>(bpl));
        if (lines <= 0)
            return SANE_STATUS_IO_ERROR;
        const int width = p.pixels_per_line;
        const int samples = p.format == SANE_FRAME_RGB ? 3 : 1;
        cv::Mat frame(lines, width, samples == 3 ? CV_8UC3 : CV_8UC1);
        for (int y = 0; y < lines; ++y) {
            const unsigned char* row = data.data() + static_cast<size_t>(y) * bpl;
            unsigned char* dst = frame.ptr<unsigned char>(y);
            for (int x = 0; x < width * samples; ++x) {
                // Bits run from the high end: pixel 10 is bit 5 of byte 1.
                if (p.depth == 1)
                    dst[x] = (row[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;  // 1 is black
                else if (p.depth == 16)
                    dst[x] = row[2 * x + 1];  // high byte, little-endian samples
                else
                    dst[x] = row[x];
            }
        }
        switch (p.format) {
            case SANE_FRAME_GRAY:
                out = frame;
                bitDepth = p.depth == 1 ? 1 : 8;
                break;
            case SANE_FRAME_RGB:
                cv::cvtColor(frame, out, cv::COLOR_RGB2BGR);
                bitDepth = 24;
                break;
            case SANE_FRAME_RED:
            case SANE_FRAME_GREEN:
            case SANE_FRAME_BLUE:
                colour = true;
                // BGR order as OpenCV has it: red goes to 2, green to 1, blue to 0.
                channels[2 - (p.format - SANE_FRAME_RED)] = frame;
                break;
        }
        if (p.last_frame)
            break;
        status = sane_start(handle);
        if (status != SANE_STATUS_GOOD)
            return status;
    }
    if (colour) {
        for (cv::Mat& c : channels) {
            // A page that ended without one of its three colours fails here instead of reaching
            // merge.
            if (c.empty())
                return SANE_STATUS_IO_ERROR;
        }
        cv::merge(channels, out);
        bitDepth = 24;
    }
    return SANE_STATUS_GOOD;
}
