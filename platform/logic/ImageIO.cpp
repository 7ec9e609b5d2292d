/*
 * Loads page images from disk and saves them. Loading reads the whole file, turns away empty,
 * oversized or cut-short ones, and hands the bytes to DecodeImageWithinBounds. Saving encodes in
 * memory before write_image_bytes touches the disk, so a codec failure leaves an existing file as
 * it was. Loading reports failure by an empty image, saving by a nonzero code that tells the
 * stage.
 */
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>

#include "logic/Engine.h"
#include "logic/ImageDecoding.h"
#include "logic/KarveloLogic.h"

cv::Mat load_image_file(const CString& path, void* /*displayImage*/, int flag) {
    if (path.IsEmpty())
        return {};
    // Opened at its end, so that tellg gives the file's size.
    std::ifstream in(path.str(), std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    const std::streamsize size = in.tellg();
    // tellg gives -1 on failure, which must not reach the vector's size.
    if (size <= 0 || static_cast<uint64_t>(size) > kMaxImageFileBytes)
        return {};
    std::vector<uchar> bytes(static_cast<size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size) || !EncodedImageComplete(bytes))
        return {};
    try {
        cv::Mat image = DecodeImageWithinBounds(bytes.data(), bytes.size(),
                                                flag == 1 ? cv::IMREAD_GRAYSCALE : cv::IMREAD_UNCHANGED);
        // Four-channel images are reduced to grey, so flag 0 does not hand out an alpha channel.
        if (flag != 1 && !image.empty() && image.channels() == 4)
            image = ToGrey(image).clone();
        return image;
    } catch (const cv::Exception&) {
        return {};
    }
}

int load_image_file(cv::Mat& out, const CString& path, void* displayImage, int flag) {
    out = load_image_file(path, displayImage, flag);
    return out.empty() ? 1 : 0;
}

int encode_image_file(const std::string& extension, const cv::Mat& image, int compression, std::vector<uchar>& bytes) {
    std::string ext = extension;
    // tolower is undefined for negative values, which a plain char may hold.
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext.empty())
        return 2;
    if (image.empty())
        return 1;
    std::vector<int> options;
    if (ext == ".jpg" || ext == ".jpeg") {
        // Compression 2 gives quality 90; from 18 on the quality stays at 10.
        const int quality = compression < 0 ? 95 : std::clamp(100 - 5 * compression, 10, 100);
        options = {cv::IMWRITE_JPEG_QUALITY, quality};
    } else if (ext == ".png" && compression >= 0) {
        options = {cv::IMWRITE_PNG_COMPRESSION, std::min(compression, 9)};
    }
    try {
        if (!cv::imencode(ext, image, bytes, options))
            return 3;
    } catch (const cv::Exception&) {
        return 3;
    }
    return 0;
}

int write_image_bytes(const CString& path, const std::vector<uchar>& bytes) {
    const std::filesystem::path target(path.str());
    std::error_code ec;
    // A failure here is not tested: without the folder, opening the temporary file fails and gives
    // 4.
    if (target.has_parent_path())
        std::filesystem::create_directories(target.parent_path(), ec);
    // Written beside the target and renamed, so a reader never sees half a file.
    const std::filesystem::path temp = target.string() + ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out)
            return 4;
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // A full disk may show only when the buffer is flushed.
        out.close();
        if (!out) {
            std::filesystem::remove(temp, ec);
            return 4;
        }
    }
    // Both names share a folder, so the rename stays on one file system.
    std::filesystem::rename(temp, target, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        return 5;
    }
    return 0;
}

int save_image_file(const CString& path, const cv::Mat& image, int compression) {
    if (path.IsEmpty() || image.empty())
        return 1;
    std::vector<uchar> bytes;
    // Codes 1 to 3 come from encoding, 4 and 5 from writing.
    if (const int failed = encode_image_file(std::filesystem::path(path.str()).extension().string(), image,
                                             compression, bytes))
        return failed;
    return write_image_bytes(path, bytes);
}
