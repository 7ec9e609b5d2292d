/*
 * Cuts a region out of an image file or turns one upside down. Both operations read the whole file
 * through the size-limited ReadBytes, decode it in memory with its pixel format unchanged, and
 * treat an empty matrix as a failed load. The cut goes straight to its target, while the turned
 * image goes through a temporary file because it replaces its own source.
 */
#include "ui/shell/services/ImageFileUtils.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>

#include "afx/stringtable.h"
#include "logic/ImageDecoding.h"
#include "ui/shell/services/FileUtils.h"

namespace {

// The encoder extension for the file's content; empty when unknown.
const char* FormatOfContent(const std::vector<unsigned char>& b) {
    // The length is compared first, so a file shorter than the signature is a mismatch and not a
    // read past the end.
    auto starts = [&](std::initializer_list<unsigned char> sig) {
        if (b.size() < sig.size())
            return false;
        size_t i = 0;
        for (unsigned char c : sig)
            if (b[i++] != c)
                return false;
        return true;
    };
    if (starts({0xFF, 0xD8, 0xFF}))
        return ".jpg";
    if (starts({0x89, 'P', 'N', 'G'}))
        return ".png";
    if (starts({'B', 'M'}))
        return ".bmp";
    if (starts({'I', 'I', 0x2A, 0x00}) || starts({'M', 'M', 0x00, 0x2A}))
        return ".tif";
    return "";
}

// The file's bytes; false for a file larger than any page image.
bool ReadBytes(const std::string& path, std::vector<unsigned char>& bytes) {
    // With an error code, a missing file gives false here instead of an exception.
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxImageFileBytes)
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.resize(static_cast<size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A file that became shorter after its size was taken counts as a failure.
    return static_cast<size_t>(in.gcount()) == bytes.size();
}

}  // namespace

bool SaveImageRegion(CString source, CString target, int left, int top, int right, int bottom,
                     std::vector<CString>* messages) {
    source = NormalizePathSeparators(source);
    target = NormalizePathSeparators(target);
    cv::Mat image;
    std::vector<unsigned char> bytes;
    if (ReadBytes(source.str(), bytes))
        image = DecodeImageWithinBounds(bytes.data(), bytes.size(), cv::IMREAD_UNCHANGED);
    if (image.empty()) {
        if (messages)
            messages->push_back(LoadStringById(61296));
        return false;
    }
    // Right and bottom are exclusive: left 10 and right 30 give a width of 20, columns 10 to 29.
    const int width = right - left, height = bottom - top;
    if (width <= 0 || height <= 0)
        return false;
    try {
        cv::Mat cut = cv::Mat::zeros(height, width, image.type());
        const cv::Rect wanted(left, top, width, height);
        // With left -5, right 15 and a source 100 wide, the overlap is columns 0 to 14, and it
        // lands at column 0 - (-5) = 5 of the cut. Without any overlap the cut stays all zero and
        // is still saved.
        const cv::Rect inside = wanted & cv::Rect(0, 0, image.cols, image.rows);
        if (inside.area() > 0)
            image(inside).copyTo(cut(cv::Rect(inside.x - left, inside.y - top, inside.width, inside.height)));
        return cv::imwrite(target.str(), cut);
    } catch (const cv::Exception&) {
        return false;
    }
}

bool RotateImageFile180(CString path) {
    path = NormalizePathSeparators(path);
    std::vector<unsigned char> bytes;
    if (!ReadBytes(path.str(), bytes))
        return false;
    const char* format = FormatOfContent(bytes);
    // Without a known format there is no encoder to choose, so the file is refused before it is
    // decoded.
    if (!*format)
        return false;
    std::vector<unsigned char> encoded;
    try {
        cv::Mat image = DecodeImageWithinBounds(bytes.data(), bytes.size(), cv::IMREAD_UNCHANGED);
        if (image.empty())
            return false;
        cv::Mat turned;
        cv::rotate(image, turned, cv::ROTATE_180);
        if (!cv::imencode(format, turned, encoded))
            return false;
    } catch (const cv::Exception&) {
        return false;
    }
    // Write beside the file and rename, so a failed write leaves the original.
    const std::string temp = path.str() + ".turn" + std::to_string(::getpid()) + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(encoded.data()),
                  static_cast<std::streamsize>(encoded.size()));
        // Closing flushes the last bytes, so the test after it also catches a full disk; a failed
        // open shows up here too.
        out.close();
        if (out.fail()) {
            std::remove(temp.c_str());
            return false;
        }
    }
    if (std::rename(temp.c_str(), path.GetString()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}
