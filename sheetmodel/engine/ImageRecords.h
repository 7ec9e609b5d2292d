// The engine's plain pixel buffers (ImageRecord) and the small image steps
// on them: conversion from a page image, grey and binary copies, Otsu's
// threshold, crops and rectangle copies.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/imaging/Image.h"
#include "sheetmodel/engine/ModelRecords.h"

namespace sheetmodel {

void ImageRecordInit(ImageRecord* record);
void ImageRecordFree(ImageRecord* record);
// A white width x height x channels buffer; -1 for a null record, a negative
// size, channels below 1 or a size beyond the bounds.
int ImageRecordCreate(ImageRecord* record, int width, int height, int channels);
int ImageRecordCopy(ImageRecord* dst, const ImageRecord* src);
int ImageRecordCrop(const ImageRecord* src, ImageRecord* dst, int x, int y, int width, int height);
// Through the image's packed bitmap; 0 when the image cannot be converted.
int ImageRecordFromImage(ImageRecord* record, const imaging::Image* image);
// A packed bitmap: a nonzero colour count reads as 8-bit grey, zero as
// 24-bit colour; rows padded to 4 bytes, bottom-up unless the height is
// negative. 0 when the bitmap is malformed or shorter than its header says.
int ImageRecordFromPackedDib(ImageRecord* record, const uint8_t* dib, size_t size);
int ImageRecordToGrey(ImageRecord* record);

int OtsuThreshold(const unsigned char* pixels, int width, int height);
int BinarizeImage(const unsigned char* pixels, int width, int height, int channels, unsigned char* out);
int CopyImageRect(unsigned char* out, int x, int y, int width, int height, const unsigned char* src,
                  int srcWidth, int srcHeight, int channels);

// A move-only owner of one ImageRecord.
class OwnedRecord {
public:
    OwnedRecord() { ImageRecordInit(&record_); }
    ~OwnedRecord() { ImageRecordFree(&record_); }
    OwnedRecord(OwnedRecord&& other) noexcept : record_(other.record_) { ImageRecordInit(&other.record_); }
    OwnedRecord& operator=(OwnedRecord&& other) noexcept {
        if (this != &other) {
            ImageRecordFree(&record_);
            record_ = other.record_;
            ImageRecordInit(&other.record_);
        }
        return *this;
    }
    OwnedRecord(const OwnedRecord&) = delete;
    OwnedRecord& operator=(const OwnedRecord&) = delete;

    ImageRecord* get() { return &record_; }
    const ImageRecord* get() const { return &record_; }
    ImageRecord* operator->() { return &record_; }
    const ImageRecord* operator->() const { return &record_; }

private:
    ImageRecord record_;
};

}  // namespace sheetmodel
