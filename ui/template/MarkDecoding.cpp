/*
 * Independent helpers that turn mark bits into text or a number and bring images into a common
 * form. The bit decoders walk the string from the left and treat any character but '1' as
 * unmarked. Joining first passes both images through one grey conversion, and the display
 * conversion goes through a BMP encoded in memory.
 */
#include "ui/template/MarkDecoding.h"

#include <climits>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "logic/CxImage.h"

// The shorter of the two ends the walk: "0111" with labels A, B, C gives "BC".
CString DecodeMarkedOptions(CString bits, std::vector<CString> labels) {
    CString out;
    for (int i = 0; i < bits.GetLength() && i < static_cast<int>(labels.size()); ++i)
        if (bits[i] == '1')
            out += labels[i];
    return out;
}

// With first 65, "101" gives "AC".
CString DecodeMarkedLetters(CString bits, int first) {
    CString out;
    for (int i = 0; i < bits.GetLength(); ++i)
        if (bits[i] == '1')
            out += static_cast<char>((first + i) & 0xFF);
    return out;
}

int MarkBitsToNumber(CString bits) {
    const int n = bits.GetLength();
    long long value = 0;
    for (int p = 0; p < n; ++p) {
        if (bits[p] != '1')
            continue;
        const int weight = n - 1 - p;
        // Tested before the shift, so a long string never shifts too far, while leading zeros of
        // any length are fine. The weights left, 0 to 30, add up to at most 2147483647, which is
        // INT_MAX.
        if (weight >= 31)
            return -1;
        value += 1LL << weight;
    }
    return value > INT_MAX ? -1 : static_cast<int>(value);
}

namespace {

cv::Mat Grey8(const cv::Mat& m) {
    if (m.empty() || m.type() == CV_8UC1)
        return m;
    // Shares m's pixels at first; each conversion below yields another type and so allocates,
    // leaving the caller's image unchanged.
    cv::Mat grey = m;
    if (m.channels() == 3)
        cv::cvtColor(m, grey, cv::COLOR_BGR2GRAY);
    else if (m.channels() == 4)
        cv::cvtColor(m, grey, cv::COLOR_BGRA2GRAY);
    else if (m.channels() != 1)
        cv::extractChannel(m, grey, 0);
    // No scaling is applied: values above 255 saturate, so a 16-bit 300 becomes 255.
    if (grey.depth() != CV_8U)
        grey.convertTo(grey, CV_8U);
    return grey;
}

}  // namespace

cv::Mat ConcatImages(cv::Mat first, cv::Mat second, int sideBySide) {
    if (first.empty() && second.empty())
        return cv::Mat();
    // Both must be CV_8UC1 before copying, because copyTo fills a view of out only if type and
    // size match.
    first = Grey8(first);
    second = Grey8(second);
    const cv::Size a = first.size(), b = second.size();
    cv::Mat out;
    if (sideBySide == 0) {
        // A 100x40 image above an 80x30 one gives 100x70, with a white strip 20 wide beside the
        // second.
        out.create(a.height + b.height, std::max(a.width, b.width), CV_8UC1);
        out.setTo(255);
        if (!first.empty())
            first.copyTo(out(cv::Rect(0, 0, a.width, a.height)));
        if (!second.empty())
            second.copyTo(out(cv::Rect(0, a.height, b.width, b.height)));
    } else {
        out.create(std::max(a.height, b.height), a.width + b.width, CV_8UC1);
        out.setTo(255);
        if (!first.empty())
            first.copyTo(out(cv::Rect(0, 0, a.width, a.height)));
        if (!second.empty())
            second.copyTo(out(cv::Rect(a.width, 0, b.width, b.height)));
    }
    return out;
}

int MatToCxImage(CxImage* out, const cv::Mat& image) {
    if (!out)
        return 1;
    std::vector<uchar> buffer;
    bool encoded = false;
    try {
        encoded = !image.empty() && cv::imencode(".bmp", image, buffer);
    } catch (const cv::Exception&) {
        encoded = false;
    }
    // On failure out is still replaced, so it does not keep an earlier picture.
    if (!encoded) {
        *out = CxImage(CXIMAGE_FORMAT_BMP);
        return 1;
    }
    *out = CxImage(buffer.data(), static_cast<uint32_t>(buffer.size()), CXIMAGE_FORMAT_BMP);
    return 1;
}
