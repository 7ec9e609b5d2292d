// The image classes the program uses to load, rotate, save and draw page
// images: CxImage over an OpenCV matrix and CxMemFile, a growable memory file.
#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

#include "afx/cstring.h"

class QPainter;
class QRect;

enum ENUM_CXIMAGE_FORMATS {
    CXIMAGE_FORMAT_UNKNOWN = 0,
    CXIMAGE_FORMAT_BMP = 1,
    CXIMAGE_FORMAT_GIF = 2,
    CXIMAGE_FORMAT_JPG = 3,
    CXIMAGE_FORMAT_PNG = 4,
    CXIMAGE_FORMAT_ICO = 5,
    CXIMAGE_FORMAT_TIF = 6,
};

class CxMemFile {
public:
    CxMemFile() = default;
    CxMemFile(const uint8_t* buffer, size_t size) : m_data(buffer, buffer + size) {}
    bool Open() {
        m_pos = 0;
        return true;
    }
    bool Close() { return true; }
    size_t Write(const void* buffer, size_t size, size_t count);
    size_t Read(void* buffer, size_t size, size_t count);
    bool Seek(long offset, int origin);  // SEEK_SET, SEEK_CUR, SEEK_END
    long Tell() const { return static_cast<long>(m_pos); }
    long Size() const { return static_cast<long>(m_data.size()); }
    uint8_t* GetBuffer() { return m_data.empty() ? nullptr : m_data.data(); }
    const std::vector<uint8_t>& Data() const { return m_data; }

private:
    std::vector<uint8_t> m_data;
    size_t m_pos = 0;
};

class CxImage {
public:
    explicit CxImage(uint32_t imageType = CXIMAGE_FORMAT_UNKNOWN) : m_type(imageType) {}
    // Decodes an encoded image held in memory; type 0 detects it.
    CxImage(const uint8_t* buffer, uint32_t size, uint32_t imageType);
    CxImage(const CxImage& other) : m_image(other.m_image.clone()), m_type(other.m_type) {}
    CxImage& operator=(const CxImage& other);

    bool Load(const CString& fileName, uint32_t imageType = CXIMAGE_FORMAT_UNKNOWN);
    bool Decode(const uint8_t* buffer, uint32_t size, uint32_t imageType);
    bool Save(const CString& fileName, uint32_t imageType) const;
    bool Encode(CxMemFile& file, uint32_t imageType) const;
    // Draws the image scaled into the rectangle (x, y, width, height); a width
    // or height of -1 takes the image's own. Drawing stays inside clip when
    // one is given; smooth scales with filtering.
    bool Draw(QPainter* painter, int x = 0, int y = 0, int width = -1, int height = -1,
              const QRect* clip = nullptr, bool smooth = false) const;
    uint32_t GetWidth() const { return static_cast<uint32_t>(m_image.cols); }
    uint32_t GetHeight() const { return static_cast<uint32_t>(m_image.rows); }
    uint32_t GetType() const { return m_type; }
    bool IsValid() const { return !m_image.empty(); }
    bool Rotate180();
    bool Destroy();
    bool DestroyFrames() { return true; }
    // The pixels: 8-bit grey or BGR.
    const cv::Mat& GetMat() const { return m_image; }
    void SetMat(const cv::Mat& image) { m_image = image; }

private:
    cv::Mat m_image;
    uint32_t m_type = CXIMAGE_FORMAT_UNKNOWN;
};
