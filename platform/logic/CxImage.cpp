/*
 * Holds page images as 8-bit pixels and moves them between encoded bytes, files and a Qt painter.
 * Load reads a whole file and hands it to Decode, which checks the leading bytes against the
 * requested type and brings the pixels to 8 bits without alpha, the form Draw relies on when it
 * picks a pixel format. Save goes the other way through Encode into a memory file, so the disk
 * file is opened, and truncated, only once encoding has succeeded. A failed Load or Decode leaves
 * the image empty rather than keeping the previous one.
 */
#include "logic/CxImage.h"

#include <QImage>
#include <QPainter>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "logic/ImageDecoding.h"

// Overwrites from the current position and grows the data only when the write runs past its end: 4
// bytes written at position 8 of 10 make 12. After a seek beyond the end, resize fills the gap
// with zeros.
size_t CxMemFile::Write(const void* buffer, size_t size, size_t count) {
    const size_t bytes = size * count;
    if (!buffer || bytes == 0)
        return 0;
    if (m_pos + bytes > m_data.size())
        m_data.resize(m_pos + bytes);
    std::memcpy(m_data.data() + m_pos, buffer, bytes);
    m_pos += bytes;
    return count;
}

size_t CxMemFile::Read(void* buffer, size_t size, size_t count) {
    if (!buffer || size == 0 || m_pos >= m_data.size())
        return 0;
    // Whole items only, as with fread: 10 bytes left and items of 4 give 2 items, and the position
    // moves by 8.
    const size_t items = std::min(count, (m_data.size() - m_pos) / size);
    std::memcpy(buffer, m_data.data() + m_pos, items * size);
    m_pos += items * size;
    return items;
}

// A target past the end is accepted: Read then returns 0 and Write grows the data up to it. A
// negative target leaves the position as it was.
bool CxMemFile::Seek(long offset, int origin) {
    long base = origin == SEEK_CUR ? static_cast<long>(m_pos) : origin == SEEK_END ? Size() : 0;
    const long target = base + offset;
    if (target < 0)
        return false;
    m_pos = static_cast<size_t>(target);
    return true;
}

static uint32_t TypeOfContent(const uint8_t* b, size_t n) {
    if (n >= 2 && b[0] == 'B' && b[1] == 'M')
        return CXIMAGE_FORMAT_BMP;
    if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF)
        return CXIMAGE_FORMAT_JPG;
    if (n >= 4 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G')
        return CXIMAGE_FORMAT_PNG;
    if (n >= 3 && b[0] == 'G' && b[1] == 'I' && b[2] == 'F')
        return CXIMAGE_FORMAT_GIF;
    // TIFF stores 42 as a 16-bit number in the file's own byte order, so it sits in b[2] after II
    // and in b[3] after MM.
    if (n >= 4 && ((b[0] == 'I' && b[1] == 'I' && b[2] == 42) || (b[0] == 'M' && b[1] == 'M' && b[3] == 42)))
        return CXIMAGE_FORMAT_TIF;
    return CXIMAGE_FORMAT_UNKNOWN;
}

static const char* ExtensionOf(uint32_t type) {
    switch (type) {
        case CXIMAGE_FORMAT_BMP:
            return ".bmp";
        case CXIMAGE_FORMAT_JPG:
            return ".jpg";
        case CXIMAGE_FORMAT_PNG:
            return ".png";
        case CXIMAGE_FORMAT_TIF:
            return ".tif";
        // GIF and ICO end here too, so Encode refuses them before calling OpenCV.
        default:
            return nullptr;
    }
}

CxImage::CxImage(const uint8_t* buffer, uint32_t size, uint32_t imageType) : m_type(imageType) {
    Decode(buffer, size, imageType);
}

CxImage& CxImage::operator=(const CxImage& other) {
    if (this != &other) {
        // Plain cv::Mat assignment would share the pixels between both images, hence the clone.
        m_image = other.m_image.clone();
        m_type = other.m_type;
    }
    return *this;
}

bool CxImage::Decode(const uint8_t* buffer, uint32_t size, uint32_t imageType) {
    m_image.release();
    if (!buffer || size == 0)
        return false;
    const uint32_t found = TypeOfContent(buffer, size);
    // Refused only when both types are known and differ; unrecognised content still goes to the
    // decoder and, if that succeeds, takes the caller's type.
    if (imageType != CXIMAGE_FORMAT_UNKNOWN && found != CXIMAGE_FORMAT_UNKNOWN && found != imageType)
        return false;
    try {
        cv::Mat image = DecodeImageWithinBounds(buffer, size, cv::IMREAD_UNCHANGED);
        // Brings 16-bit levels to 8 bits: 65535 / 257 = 255, so full white stays full white.
        if (!image.empty() && image.depth() != CV_8U)
            image.convertTo(image, CV_8U, 1.0 / 257.0);
        if (!image.empty() && image.channels() == 4)
            cv::cvtColor(image, image, cv::COLOR_BGRA2BGR);
        m_image = image;
    } catch (const cv::Exception&) {
        m_image.release();
    }
    if (m_image.empty())
        return false;
    m_type = found != CXIMAGE_FORMAT_UNKNOWN ? found : imageType;
    return true;
}

bool CxImage::Load(const CString& fileName, uint32_t imageType) {
    std::ifstream in(fileName.str(), std::ios::binary | std::ios::ate);
    if (!in) {
        m_image.release();
        return false;
    }
    const std::streamsize size = in.tellg();
    if (size <= 0 || static_cast<uint64_t>(size) > kMaxImageFileBytes) {
        m_image.release();
        return false;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) {
        m_image.release();
        return false;
    }
    return Decode(bytes.data(), static_cast<uint32_t>(bytes.size()), imageType);
}

bool CxImage::Encode(CxMemFile& file, uint32_t imageType) const {
    const char* ext = ExtensionOf(imageType);
    if (!ext || m_image.empty())
        return false;
    std::vector<uint8_t> bytes;
    try {
        if (!cv::imencode(ext, m_image, bytes))
            return false;
    } catch (const cv::Exception&) {
        return false;
    }
    return file.Write(bytes.data(), 1, bytes.size()) == bytes.size();
}

bool CxImage::Save(const CString& fileName, uint32_t imageType) const {
    CxMemFile file;
    if (!Encode(file, imageType))
        return false;
    std::ofstream out(fileName.str(), std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out.write(reinterpret_cast<const char*>(file.Data().data()),
              static_cast<std::streamsize>(file.Data().size()));
    return static_cast<bool>(out);
}

bool CxImage::Draw(QPainter* painter, int x, int y, int width, int height, const QRect* clip,
                   bool smooth) const {
    if (!painter || m_image.empty())
        return false;
    QImage image;
    if (m_image.channels() == 1) {
        // QImage wraps these pixels without copying them, so m_image must stay unchanged until
        // drawImage is done. The step is passed because matrix rows may be padded.
        image = QImage(m_image.data, m_image.cols, m_image.rows, static_cast<int>(m_image.step),
                       QImage::Format_Grayscale8);
    } else {
        image = QImage(m_image.data, m_image.cols, m_image.rows, static_cast<int>(m_image.step),
                       QImage::Format_BGR888);
    }
    const int w = width < 0 ? m_image.cols : width, h = height < 0 ? m_image.rows : height;
    painter->save();
    // Intersecting keeps a clip the painter already has in force; save and restore confine this
    // one to the call.
    if (clip)
        painter->setClipRect(*clip, Qt::IntersectClip);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    painter->drawImage(QRect(x, y, w, h), image);
    painter->restore();
    return true;
}

bool CxImage::Rotate180() {
    if (m_image.empty())
        return false;
    cv::Mat turned;
    cv::rotate(m_image, turned, cv::ROTATE_180);
    // The turned pixels are a new matrix, so one passed in through SetMat, which shares its
    // pixels, is not turned with it.
    m_image = turned;
    return true;
}

bool CxImage::Destroy() {
    m_image.release();
    return true;
}
