// The sheet-model records: a model holds instances (paper variants A..Z),
// an instance holds pages, a page holds blocks and location marks, and blocks
// and marks hold rectangles. They cross the engine's C interface by pointer,
// so their field order and widths are fixed (pinned below for x86-64: native
// pointers, every other integer 32-bit). Texts are NUL-terminated GB2312
// bytes; coordinates are page-image pixels with the origin at the top left.
//
// A record is usable after its Init function and gives back what it owns
// with its Free function. Lists keep insertion order; all memory of the
// records comes from malloc, so either library may free it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "recognisers/region/recog.h"  // ImageRecord, shared with the recogniser

#ifdef __cplusplus
extern "C" {
#endif

// Plintor exports the record functions; Plintorstore builds its own hidden copy.
#if defined(SHEETMODEL_EXPORT_RECORDS)
#define SM_RECORD_API __attribute__((visibility("default")))
#else
#define SM_RECORD_API
#endif

// 16-byte identity in the GUID layout.
typedef struct ModelUuid {
    // Data1 to Data3 are integers, so on little-endian x86-64 their bytes lie in reverse of the
    // written GUID: 0x00112233 in Data1 is stored as 33 22 11 00. Data4 is a plain byte array and
    // keeps its order. The fields add up to 4 + 2 + 2 + 8 = 16 bytes with no padding, so two
    // identities can be compared bytewise.
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} ModelUuid;

// The engine's own ordered list of owned record pointers.
typedef struct ModelList {
    // The element type is lost here: the compiler accepts a pointer to the wrong record, so the
    // type named beside each ModelList member is the rule to follow. Since the array holds
    // addresses and not records, reallocating it moves the addresses and leaves the records where
    // they are.
    void** Items;
    int Count;
    int Capacity;
} ModelList;

// Holds no pointers, so plain assignment makes a full, independent copy, and arrays of it can be
// copied as one run of 48 bytes per element.
typedef struct RectModel {
    int Left;
    int Top;
    int Right;
    int Bottom;
    int Type;
    int Index;
    int OwnerID;
    int Flag;
    int Symbol;
    int Data;
    int Mark;
    int KeyFlag;
} RectModel;

// The seven values have no names, so their positions carry the meaning and must not be reordered.
typedef struct BoxAttribute {
    int Values[7];
} BoxAttribute;

typedef struct LocationModel {
    int LocationID;
    int LocationType;
    int Left;
    int Top;
    int Right;
    int Bottom;
    // Gives the number of elements in Rects. It ends at byte 28, and four bytes of padding follow
    // so that the 8-byte pointer can start at 32.
    int RectNum;
    RectModel* Rects;
} LocationModel;

typedef struct BlockModel {
    int BlockID;
    int Page;
    int QuestionID;
    int Function;
    // Room for 31 bytes and the NUL, which is 15 two-byte GB2312 characters. Cutting a longer text
    // at a byte limit can split a character.
    char FunctionTypeName[32];
    int Content;
    int OMRSymbol;
    int Left;
    int Top;
    // A block stores its size, whereas RectModel and LocationModel store Right and Bottom, so the
    // four values can't be carried over unchanged. Shifting a block sideways changes Left alone;
    // shifting a rectangle changes both Left and Right.
    int Width;
    int Height;
    int QuestionNum;
    int QuestionNumPerLine;
    int OptionNum;
    int QuestionAlignment;
    int OptionAlignment;
    // Assigning one BlockModel to another copies this address and the one in ImageData, not the
    // memory behind them. Freeing through both records would then release the same memory twice.
    // OptionAlignment ends at byte 92, so four bytes of padding come before this pointer.
    RectModel* Options;
    int FillType;
    int LocationType;
    int LocRectNum;
    int BinarizeType;
    int MeanR;
    int MeanG;
    int MeanB;
    int SingleMark;
    char ResultText[256];
    // Width, height and channel count are kept with the pixels, but no row stride is, so a stride
    // can't be read from the record.
    unsigned char* ImageData;
    int ImageWidth;
    int ImageHeight;
    int ImageChannels;
    int OffsetX;
    int OffsetY;
} BlockModel;

typedef struct PageModel {
    int PageID;
    // The size 260 also aligns the next member: 4 + 260 = 264 is a multiple of 8, so Blocks
    // follows without padding.
    char ImageFileName[260];
    ModelList Blocks;  // BlockModel*
    // Separate from Blocks.Count, with its own place in the layout directly after the 16-byte list
    // (264 + 16 = 280).
    int BlockNum;
    int PageLocationType;
    ModelList Locations;  // LocationModel*
    int LocationNum;
    int OffsetX;
    int OffsetY;
} PageModel;

typedef struct ExamPaperInstance {
    // With a full 127-byte name, SM_TITLE_SIZE leaves three characters for this ID: 127 + 1 + 3 +
    // 1 = 132.
    int InstanceID;
    char ExamPaperName[128];
    int Flag;
    ModelList Pages;  // PageModel*
    int PageNum;
    int Reserved;
    // PageNum marks where the second half begins, so the array and the count must change together.
    // With three pages, entries 0 to 2 are page images and 3 to 5 reference images; page 1 has
    // entries 1 and 3 + 1 = 4.
    ImageRecord** RefImages;  // 2 * PageNum entries: page images, then reference images
    char Description[16];
} ExamPaperInstance;

typedef struct ExamPaperModel {
    ModelUuid ID;
    char ExamPaperName[128];
    int Reserved1;
    int InstanceNum;
    // A bare array of pointers, not a ModelList: there is no capacity field, and InstanceNum is
    // the only bound stored with it.
    ExamPaperInstance** Instances;
    int Reserved2;
    // Ends at 164 + 1024 = 1188; four bytes of tail padding bring the record to 1192, a multiple
    // of its 8-byte alignment.
    char Description[1024];
} ExamPaperModel;

// Room for an instance title: a 127-byte name, "_", the ID and the NUL.
enum { SM_TITLE_SIZE = 132 };

// Symbol sets of option boxes.
enum { SYMBOL_UPPER_BASE = 100, SYMBOL_LOWER_BASE = 200, SYMBOL_NUMBER_BASE = 1000 };

// Function codes of blocks.
enum {
    // The values are written out because Function crosses the interface as a plain int:
    // renumbering would change what a block means to a library built with the old values. Zero is
    // a real code, so a zeroed Function reads as single choice and not as unset.
    BLOCK_SINGLE_CHOICE = 0,
    BLOCK_SUBJECTIVE = 1,
    BLOCK_UNLABELLED = 2,
    BLOCK_PAPER_VARIANT = 3,
    BLOCK_NAME = 4,
    BLOCK_ADMISSION = 5,
    BLOCK_CANDIDATE_INFO = 6,
    BLOCK_ABSENCE = 7,
    BLOCK_MULTIPLE_CHOICE = 8,
    BLOCK_BCD = 9,
    BLOCK_CUSTOM = 10
};

SM_RECORD_API int ExamPaperModelInit(ExamPaperModel* model);
SM_RECORD_API int ExamPaperModelFree(ExamPaperModel* model);
SM_RECORD_API int ExamPaperModelCopy(ExamPaperModel* dst, const ExamPaperModel* src);
SM_RECORD_API int ExamPaperModelSetUuid(ExamPaperModel* model, const ModelUuid* id);
SM_RECORD_API int ExamPaperModelAddBlankInstance(ExamPaperModel* model);
SM_RECORD_API int ExamPaperModelAddInstance(ExamPaperModel* model, const ExamPaperInstance* instance);
// The const on the model covers its own fields, not the instances reached through its pointers,
// which is why a writable record can come from a const model.
SM_RECORD_API ExamPaperInstance* ExamPaperModelGetInstanceAt(const ExamPaperModel* model, int index);
SM_RECORD_API ExamPaperInstance* ExamPaperModelGetInstanceAtID(const ExamPaperModel* model, int id);
SM_RECORD_API int ExamPaperModelRemoveInstanceAt(ExamPaperModel* model, int index);
// Takes an InstanceID, not a position. Both are ints, so the compiler can't catch one passed for
// the other.
SM_RECORD_API int ExamPaperModelRemoveInstanceAtID(ExamPaperModel* model, int id);

SM_RECORD_API int ExamPaperInstanceInit(ExamPaperInstance* instance);
SM_RECORD_API int ExamPaperInstanceFree(ExamPaperInstance* instance);
SM_RECORD_API int ExamPaperInstanceCopy(ExamPaperInstance* dst, const ExamPaperInstance* src, int withImages);
SM_RECORD_API int ExamPaperInstanceAddBlankPage(ExamPaperInstance* instance);
SM_RECORD_API int ExamPaperInstanceAddPage(ExamPaperInstance* instance, const PageModel* page);
SM_RECORD_API int ExamPaperInstanceSetPage(ExamPaperInstance* instance, int index, const PageModel* page);
SM_RECORD_API PageModel* ExamPaperInstanceGetPageAt(const ExamPaperInstance* instance, int index);
SM_RECORD_API PageModel* ExamPaperInstanceGetPageAtID(const ExamPaperInstance* instance, int id);
SM_RECORD_API BlockModel* ExamPaperInstanceGetBlockAtQuestionID(const ExamPaperInstance* instance,
                                                                int question);
SM_RECORD_API int ExamPaperInstanceRemovePageAt(ExamPaperInstance* instance, int index);
SM_RECORD_API int ExamPaperInstanceRemovePageAtID(ExamPaperInstance* instance, int id);
// `title` must hold SM_TITLE_SIZE bytes.
SM_RECORD_API int ExamPaperInstanceGetTitle(const ExamPaperInstance* instance, char* title);
SM_RECORD_API int ExamPaperInstanceGetPageIndex(const ExamPaperInstance* instance, const PageModel* page);
SM_RECORD_API int ExamPaperInstanceAttrUpdate(ExamPaperInstance* instance);
SM_RECORD_API ImageRecord* ExamPaperInstanceGetRefImage(const ExamPaperInstance* instance, int pageIndex,
                                                        int selector);
SM_RECORD_API int ExamPaperInstanceFreeRefImage(ExamPaperInstance* instance);

SM_RECORD_API int PageModelInit(PageModel* page);
SM_RECORD_API int PageModelFree(PageModel* page);
SM_RECORD_API int PageModelCopy(PageModel* dst, const PageModel* src);
SM_RECORD_API int PageModelAddBlock(PageModel* page, const BlockModel* block);
// C linkage has no overloading, so each variant of a function needs a name of its own.
SM_RECORD_API int PageModelAddBlock2(PageModel* page, const BlockModel* block);
SM_RECORD_API int PageModelModifyBlockAttr(PageModel* page, const BlockModel* block);
SM_RECORD_API int PageModelAddLocation(PageModel* page, const LocationModel* location);
SM_RECORD_API int PageModelAddLocationBlock(PageModel* page, const BlockModel* block);
SM_RECORD_API BlockModel* PageModelGetBlockAt(const PageModel* page, int index);
SM_RECORD_API LocationModel* PageModelGetLocationAt(const PageModel* page, int index);
SM_RECORD_API BlockModel* PageModelGetBlockAtID(const PageModel* page, int id);
SM_RECORD_API LocationModel* PageModelGetLocationAtID(const PageModel* page, int id);
SM_RECORD_API BlockModel* PageModelGetBlockAtQuestionID(const PageModel* page, int question);
SM_RECORD_API int PageModelRemoveBlockAt(PageModel* page, int index);
SM_RECORD_API int PageModelRemoveLocationAt(PageModel* page, int index);
SM_RECORD_API int PageModelRemoveBlockAtID(PageModel* page, int id);
SM_RECORD_API int PageModelRemoveLocationAtID(PageModel* page, int id);
SM_RECORD_API int PageModelMove(PageModel* page, int dx, int dy);
// The edges come back through the four pointers, which leaves the return value separate from the
// coordinates.
SM_RECORD_API int PageModelGetBorderRect(const PageModel* page, int* left, int* top, int* right, int* bottom);

SM_RECORD_API int BlockModelInit(BlockModel* block);
SM_RECORD_API int BlockModelFree(BlockModel* block);
SM_RECORD_API int BlockModelCopy(BlockModel* dst, const BlockModel* src);
SM_RECORD_API int BlockModelModifyAttr(BlockModel* dst, const BlockModel* src);
SM_RECORD_API int BlockModelAttrUpdate(BlockModel* block);
SM_RECORD_API int BlockModelMove(BlockModel* block, int dx, int dy);

SM_RECORD_API int LocationModelInit(LocationModel* location);
SM_RECORD_API int LocationModelFree(LocationModel* location);
SM_RECORD_API int LocationModelCopy(LocationModel* dst, const LocationModel* src);
SM_RECORD_API int LocationModelMove(LocationModel* location, int dx, int dy);

SM_RECORD_API void RectModelInit(RectModel* rect);
// A RectModel has no pointer members, so there is no memory behind it to give back.
SM_RECORD_API void RectModelFree(RectModel* rect);
SM_RECORD_API int RectModelCopy(RectModel* dst, const RectModel* src);
SM_RECORD_API void BoxAttributeInit(BoxAttribute* box);
SM_RECORD_API int BoxAttributeCopy(BoxAttribute* dst, const BoxAttribute* src);

// The parameter isn't const, so C++ callers can't pass a string literal directly.
SM_RECORD_API int SymbolCharToSymbolID(char* text);
// `text` must hold at least 12 bytes.
SM_RECORD_API int SymbolIDToSymbolChar(int id, int ordinal, char* text);

#ifdef __cplusplus
}

// The layout is part of the interface: pin it.
static_assert(sizeof(void*) == 8 && sizeof(int) == 4, "the records are laid out for x86-64");
// These checks are seen by C++ compilers only, and the form without a message needs C++17.
static_assert(sizeof(ModelUuid) == 16);
static_assert(sizeof(RectModel) == 48 && offsetof(RectModel, KeyFlag) == 44);
static_assert(sizeof(BoxAttribute) == 28);
static_assert(offsetof(LocationModel, RectNum) == 24 && offsetof(LocationModel, Rects) == 32 &&
              sizeof(LocationModel) == 40);
// Pins the fields next to arrays, pointers and padding. Swapping neighbours of equal width, such
// as MeanR and MeanG, leaves all these offsets unchanged, so that order must be kept by hand.
static_assert(offsetof(BlockModel, FunctionTypeName) == 16 && offsetof(BlockModel, Content) == 48 &&
              offsetof(BlockModel, OptionAlignment) == 88 && offsetof(BlockModel, Options) == 96 &&
              offsetof(BlockModel, FillType) == 104 && offsetof(BlockModel, SingleMark) == 132 &&
              offsetof(BlockModel, ResultText) == 136 && offsetof(BlockModel, ImageData) == 392 &&
              offsetof(BlockModel, OffsetY) == 416 && sizeof(BlockModel) == 424);
static_assert(offsetof(PageModel, ImageFileName) == 4 && offsetof(PageModel, Blocks) == 264 &&
              offsetof(PageModel, BlockNum) == 280 && offsetof(PageModel, PageLocationType) == 284 &&
              offsetof(PageModel, Locations) == 288 && offsetof(PageModel, LocationNum) == 304 &&
              offsetof(PageModel, OffsetY) == 312 && sizeof(PageModel) == 320);
static_assert(offsetof(ExamPaperInstance, ExamPaperName) == 4 && offsetof(ExamPaperInstance, Flag) == 132 &&
              offsetof(ExamPaperInstance, Pages) == 136 && offsetof(ExamPaperInstance, PageNum) == 152 &&
              offsetof(ExamPaperInstance, RefImages) == 160 &&
              offsetof(ExamPaperInstance, Description) == 168 && sizeof(ExamPaperInstance) == 184);
static_assert(offsetof(ExamPaperModel, ExamPaperName) == 16 && offsetof(ExamPaperModel, Reserved1) == 144 &&
              offsetof(ExamPaperModel, InstanceNum) == 148 && offsetof(ExamPaperModel, Instances) == 152 &&
              offsetof(ExamPaperModel, Reserved2) == 160 && offsetof(ExamPaperModel, Description) == 164 &&
              sizeof(ExamPaperModel) == 1192);
// ImageRecord is declared in the recogniser's header, so a change of its size there stops the
// build here.
static_assert(sizeof(ImageRecord) == 24 && offsetof(ImageRecord, channels) == 20);
#endif
