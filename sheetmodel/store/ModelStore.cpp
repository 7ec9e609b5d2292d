/*
 * Keeps exam paper models as XML files in a directory, with a list file, Management.xml, that
 * names them and holds their IDs. AddModelInfo enters a name in the list and creates an empty
 * model file, SaveModelFile fills that file from the structures in memory, and ReadModelFile
 * rebuilds the structures from it. Writing and reading walk the same tree of model, instance,
 * page, then location marks and blocks with their rectangles. Each save goes through
 * SaveAtomically, and a file's declared counts are checked before its models are read.
 */
#include "sheetmodel/store/ModelStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tinyxml2.h>
#include <cstdio>
#include <cstring>
#include <string>

#include "sheetmodel/engine/RecordLimits.h"
#include "sheetmodel/store/ModelNames.h"
#include "sheetmodel/store/Uuid.h"

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

namespace {

// tinyxml2 writes this text but does not convert characters, so strings must already hold bytes in
// the declared encoding.
constexpr const char* kDeclaration = "xml version=\"1.0\" encoding=\"gb2312\" standalone=\"yes\"";
constexpr const char* kRoot = "xmlRoot";
// Most rectangles one model file may bring in, all records together.
constexpr int64_t kMaxRectsPerFile = int64_t{1} << 20;

// A null or empty directory means the current one. The slash is added only when missing, so
// "models" and "models/" both give "models/Management.xml".
std::string JoinPath(const char* directory, const std::string& name) {
    std::string dir = directory && *directory ? directory : ".";
    if (dir.back() != '/')
        dir += '/';
    return dir + name;
}

std::string ListPath(const char* directory) {
    return JoinPath(directory, "Management.xml");
}

// Copies at most capacity - 1 bytes and always ends the text. The source may be null, which gives
// an empty string, and may lack its own terminator within that length. The capacity must be at
// least 1, because capacity - 1 is unsigned and would wrap at 0.
void CopyCut(char* dst, size_t capacity, const char* src) {
    if (!dst)
        return;
    size_t n = src ? strnlen(src, capacity - 1) : 0;
    if (n)
        memcpy(dst, src, n);
    dst[n] = '\0';
}

// An absent attribute reads as an empty string, so the callers can pass the result to strcmp or
// CopyCut without a null check. The text belongs to the document and is gone once that is cleared
// or destroyed.
const char* Text(const XMLElement* element, const char* name) {
    const char* value = element->Attribute(name);
    return value ? value : "";
}

// Writes the document beside the target and renames it over the target, so a
// failed write never leaves a cut file. False when anything fails.
bool SaveAtomically(XMLDocument& doc, const std::string& path) {
    // The temporary file has to be in the target's directory, because rename cannot move a file
    // between file systems. mkstemp replaces the six X characters to get a unique name.
    std::string temp = path + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0)
        return false;
    // mkstemp creates the file readable by its owner alone, and the rename would carry that mode
    // over to the target.
    fchmod(fd, 0644);
    FILE* file = fdopen(fd, "wb");
    if (!file) {
        // Without a stream the descriptor still has to be closed here; after a successful fdopen
        // the stream owns it and fclose closes both.
        close(fd);
        unlink(temp.c_str());
        return false;
    }
    bool ok = doc.SaveFile(file) == tinyxml2::XML_SUCCESS;
    // The call stands before "&& ok" so that it runs even after an earlier failure. For fclose
    // below this matters most, as the stream would otherwise stay open.
    ok = fflush(file) == 0 && ok;
    // The data is forced to disk before the rename, so the new name does not come to stand for
    // contents that were not yet stored.
    ok = fsync(fileno(file)) == 0 && ok;
    ok = fclose(file) == 0 && ok;
    if (ok && rename(temp.c_str(), path.c_str()) == 0)
        return true;
    // Reached when writing or renaming failed: the target is untouched and the leftover temporary
    // file is removed.
    unlink(temp.c_str());
    return false;
}

XMLElement* NewRootDocument(XMLDocument& doc) {
    // Drops whatever a failed load left in the document, including its error state. The returned
    // element belongs to the document.
    doc.Clear();
    doc.InsertEndChild(doc.NewDeclaration(kDeclaration));
    return doc.InsertEndChild(doc.NewElement(kRoot))->ToElement();
}

// --- writing a model ---

void WriteRect(XMLElement* parent, const RectModel& rect, bool option) {
    XMLElement* element = parent->InsertNewChildElement("Rect");
    element->SetAttribute("Top", rect.Top);
    element->SetAttribute("Bottom", rect.Bottom);
    element->SetAttribute("Left", rect.Left);
    element->SetAttribute("Right", rect.Right);
    if (option)
        element->SetAttribute("Type", rect.Type);
    element->SetAttribute("Flag", rect.Flag);
    if (option)
        element->SetAttribute("Symbol", rect.Symbol);
    element->SetAttribute("Data", rect.Data);
}

void WriteLocation(XMLElement* pageElement, const LocationModel& mark) {
    XMLElement* element = pageElement->InsertNewChildElement("Location");
    element->SetAttribute("LocationID", mark.LocationID);
    element->SetAttribute("Top", mark.Top);
    element->SetAttribute("Bottom", mark.Bottom);
    element->SetAttribute("Left", mark.Left);
    element->SetAttribute("Right", mark.Right);
    element->SetAttribute("LocationType", mark.LocationType);
    element->SetAttribute("RectNum", mark.RectNum);
    // Without an array no Rect elements are written, though RectNum above keeps its value; on
    // reading, the mark then gets that many blank rectangles.
    int64_t count = mark.Rects ? sheetmodel::RectCount(&mark) : 0;
    for (int64_t i = 0; i < count; ++i)
        WriteRect(element, mark.Rects[i], false);
}

// Options are written in array order without their index, because ReadRects numbers them again by
// position.
void WriteBlock(XMLElement* pageElement, const BlockModel& block) {
    XMLElement* element = pageElement->InsertNewChildElement("Block");
    char typeName[sizeof block.FunctionTypeName];
    // SetAttribute reads up to a terminator, so the fixed field is copied into a buffer that is
    // sure to have one.
    CopyCut(typeName, sizeof typeName, block.FunctionTypeName);
    element->SetAttribute("BlockID", block.BlockID);
    element->SetAttribute("Page", block.Page);
    element->SetAttribute("QuestionID", block.QuestionID);
    element->SetAttribute("Function", block.Function);
    element->SetAttribute("FunctionTypeName", typeName);
    element->SetAttribute("Content", block.Content);
    element->SetAttribute("OMRSymbol", block.OMRSymbol);
    element->SetAttribute("Left", block.Left);
    element->SetAttribute("Top", block.Top);
    element->SetAttribute("Width", block.Width);
    element->SetAttribute("Height", block.Height);
    element->SetAttribute("QuestionNum", block.QuestionNum);
    element->SetAttribute("QuestionNumPerLine", block.QuestionNumPerLine);
    element->SetAttribute("OptionNum", block.OptionNum);
    element->SetAttribute("QuestionAlignment", block.QuestionAlignment);
    element->SetAttribute("OptionAlignment", block.OptionAlignment);
    element->SetAttribute("FillType", block.FillType);
    element->SetAttribute("LocationType", block.LocationType);
    element->SetAttribute("LocRectNum", block.LocRectNum);
    int64_t count = block.Options ? sheetmodel::OptionCount(&block) : 0;
    for (int64_t i = 0; i < count; ++i)
        WriteRect(element, block.Options[i], true);
}

void WritePage(XMLElement* instanceElement, const PageModel& page) {
    XMLElement* element = instanceElement->InsertNewChildElement("Page");
    char imageName[sizeof page.ImageFileName];
    CopyCut(imageName, sizeof imageName, page.ImageFileName);
    element->SetAttribute("PageID", page.PageID);
    // BlockNum and LocationNum are there for information: the reader does not use them and adds
    // one record per element found.
    element->SetAttribute("BlockNum", page.BlockNum);
    element->SetAttribute("PageLocationType", page.PageLocationType);
    element->SetAttribute("LocationNum", page.LocationNum);
    element->SetAttribute("ImageFileName", imageName);
    for (int i = 0; i < page.Locations.Count; ++i)
        if (auto* mark = static_cast<const LocationModel*>(page.Locations.Items[i]))
            WriteLocation(element, *mark);
    for (int i = 0; i < page.Blocks.Count; ++i)
        if (auto* block = static_cast<const BlockModel*>(page.Blocks.Items[i]))
            WriteBlock(element, *block);
}

void WriteModel(XMLElement* root, const ExamPaperModel& model, const char* fileName) {
    char name[sizeof model.ExamPaperName];
    char description[sizeof model.Description];
    CopyCut(name, sizeof name, model.ExamPaperName);
    CopyCut(description, sizeof description, model.Description);
    XMLElement* element = root->InsertNewChildElement("ExamPaperModel");
    element->SetAttribute("ExamPaperName", name);
    element->SetAttribute("InstanceNum", model.InstanceNum);
    element->SetAttribute("Description", description);
    element->SetAttribute("ID", sheetmodel::UuidToText(model.ID).c_str());
    // The condition covers a missing instance array, and empty slots are skipped inside.
    // InstanceNum above is written as it stands and is not read back.
    for (int i = 0; model.Instances && i < model.InstanceNum; ++i) {
        const ExamPaperInstance* instance = model.Instances[i];
        if (!instance)
            continue;
        char instanceName[sizeof instance->ExamPaperName];
        char instanceDescription[sizeof instance->Description];
        CopyCut(instanceName, sizeof instanceName, instance->ExamPaperName);
        CopyCut(instanceDescription, sizeof instanceDescription, instance->Description);
        // IDs 1 to 26 map to the letters A to Z by character code: 1 gives 65, which is A, and 26
        // gives 90, which is Z. Outside that range the text stays empty. The letter is derived
        // from InstanceID, so the reader ignores it.
        char letter[2] = {0, 0};
        if (instance->InstanceID >= 1 && instance->InstanceID <= 26)
            letter[0] = static_cast<char>(64 + instance->InstanceID);
        XMLElement* instanceElement = element->InsertNewChildElement("ExamPaperInstance");
        instanceElement->SetAttribute("InstanceID", instance->InstanceID);
        instanceElement->SetAttribute("ExamPaperName", instanceName);
        instanceElement->SetAttribute("Flag", letter);
        instanceElement->SetAttribute("FileName", fileName);
        instanceElement->SetAttribute("PageNum", instance->PageNum);
        instanceElement->SetAttribute("Description", instanceDescription);
        for (int p = 0; p < instance->Pages.Count; ++p)
            if (auto* page = static_cast<const PageModel*>(instance->Pages.Items[p]))
                WritePage(instanceElement, *page);
    }
}

// --- reading a model ---

template <typename Visit>
void ForEachChild(const XMLElement* parent, const char* name, Visit visit) {
    // Visits direct children only, in document order. The next sibling is taken from e after the
    // visit, so visit must not delete the element it is given.
    for (const XMLElement* e = parent->FirstChildElement(name); e; e = e->NextSiblingElement(name))
        visit(e);
}

// The counts a file asks for, checked before anything is allocated.
bool CountsWithinBounds(const XMLElement* root) {
    int64_t total = 0;
    bool ok = true;
    ForEachChild(root, "ExamPaperModel", [&](const XMLElement* model) {
        ForEachChild(model, "ExamPaperInstance", [&](const XMLElement* instance) {
            ForEachChild(instance, "Page", [&](const XMLElement* page) {
                ForEachChild(page, "Location", [&](const XMLElement* mark) {
                    // Read as 64 bits, so that a number too large for int is compared at its full
                    // value. Zero and negative counts lead to no allocation and add nothing to the
                    // total.
                    int64_t n = mark->Int64Attribute("RectNum", 0);
                    if (n > sheetmodel::kMaxRectsPerRecord)
                        ok = false;
                    total += n > 0 ? n : 0;
                });
                ForEachChild(page, "Block", [&](const XMLElement* block) {
                    int64_t q = block->Int64Attribute("QuestionNum", 0);
                    int64_t o = block->Int64Attribute("OptionNum", 0);
                    // Both factors must fit 32 bits before they are multiplied, which keeps the
                    // product within 64 bits. Two questions of four options then add 8 to the
                    // total; if either factor is zero or negative the block adds nothing.
                    if (q > INT32_MAX || o > INT32_MAX || q < INT32_MIN || o < INT32_MIN)
                        ok = false;
                    else if (q > 0 && o > 0) {
                        if (q * o > sheetmodel::kMaxRectsPerRecord)
                            ok = false;
                        total += q * o;
                    }
                });
            });
        });
    });
    return ok && total <= kMaxRectsPerFile;
}

// Fills `count` fresh rectangles from the element's Rect children in order
// (the rest stay blank); an option's also carry Type and Symbol, as
// WriteRect writes them.
void ReadRects(const XMLElement* element, RectModel* rects, int64_t count, int owner, bool option) {
    // malloc left the array uninitialised, so each entry is made blank before the file's elements
    // are laid over it.
    for (int64_t i = 0; i < count; ++i)
        RectModelInit(&rects[i]);
    int64_t i = 0;
    // Stops at whichever ends first. With a count of 4 and three Rect elements the fourth entry
    // stays blank; with five elements the last is ignored.
    for (const XMLElement* r = element->FirstChildElement("Rect"); r && i < count;
         r = r->NextSiblingElement("Rect"), ++i) {
        RectModel& rect = rects[i];
        rect.Top = r->IntAttribute("Top", 0);
        rect.Bottom = r->IntAttribute("Bottom", 0);
        rect.Left = r->IntAttribute("Left", 0);
        rect.Right = r->IntAttribute("Right", 0);
        if (option)
            rect.Type = r->IntAttribute("Type", 0);
        rect.Flag = r->IntAttribute("Flag", 0);
        if (option)
            rect.Symbol = r->IntAttribute("Symbol", 0);
        rect.Data = r->IntAttribute("Data", 0);
        // Owner and index are not in the file. They come from the enclosing record's ID and from
        // the position, starting at 0.
        rect.OwnerID = owner;
        rect.Index = static_cast<int>(i);
    }
}

// Builds the mark in a local record, hands it to the page and then frees the local one, so this
// depends on the page keeping its own copy. ReadBlock and ReadInstance follow the same pattern.
void ReadLocation(const XMLElement* element, PageModel* page) {
    LocationModel mark;
    LocationModelInit(&mark);
    mark.LocationID = element->IntAttribute("LocationID", 0);
    mark.Top = element->IntAttribute("Top", 0);
    mark.Bottom = element->IntAttribute("Bottom", 0);
    mark.Left = element->IntAttribute("Left", 0);
    mark.Right = element->IntAttribute("Right", 0);
    mark.LocationType = element->IntAttribute("LocationType", 0);
    mark.RectNum = element->IntAttribute("RectNum", 0);
    if (mark.RectNum > 0) {
        mark.Rects = static_cast<RectModel*>(malloc(sizeof(RectModel) * static_cast<size_t>(mark.RectNum)));
        // If memory runs out the count drops to 0, so that it agrees with the missing array and
        // the loops in ReadRects do not run.
        if (!mark.Rects)
            mark.RectNum = 0;
        ReadRects(element, mark.Rects, mark.RectNum, mark.LocationID, false);
    }
    PageModelAddLocation(page, &mark);
    LocationModelFree(&mark);
}

void ReadBlock(const XMLElement* element, PageModel* page) {
    BlockModel block;
    BlockModelInit(&block);
    block.BlockID = element->IntAttribute("BlockID", 0);
    block.Page = element->IntAttribute("Page", 0);
    block.QuestionID = element->IntAttribute("QuestionID", 0);
    block.Function = element->IntAttribute("Function", 0);
    CopyCut(block.FunctionTypeName, sizeof block.FunctionTypeName, Text(element, "FunctionTypeName"));
    block.Content = element->IntAttribute("Content", 0);
    block.OMRSymbol = element->IntAttribute("OMRSymbol", 0);
    block.Left = element->IntAttribute("Left", 0);
    block.Top = element->IntAttribute("Top", 0);
    block.Width = element->IntAttribute("Width", 0);
    block.Height = element->IntAttribute("Height", 0);
    block.QuestionNum = element->IntAttribute("QuestionNum", 0);
    block.QuestionNumPerLine = element->IntAttribute("QuestionNumPerLine", 0);
    block.OptionNum = element->IntAttribute("OptionNum", 0);
    block.QuestionAlignment = element->IntAttribute("QuestionAlignment", 0);
    block.OptionAlignment = element->IntAttribute("OptionAlignment", 0);
    block.FillType = element->IntAttribute("FillType", 0);
    block.LocationType = element->IntAttribute("LocationType", 0);
    block.LocRectNum = element->IntAttribute("LocRectNum", 0);
    // The size comes from QuestionNum and OptionNum, so both must be read before this line.
    int64_t count = sheetmodel::OptionCount(&block);
    if (count > 0) {
        block.Options = static_cast<RectModel*>(malloc(sizeof(RectModel) * static_cast<size_t>(count)));
        if (block.Options)
            ReadRects(element, block.Options, count, block.BlockID, true);
    }
    // Runs once the fields and options are in place and before the block is handed over, so the
    // page receives the updated block.
    BlockModelAttrUpdate(&block);
    PageModelAddBlock(page, &block);
    BlockModelFree(&block);
}

void ReadInstance(const XMLElement* element, ExamPaperModel* model) {
    ExamPaperInstance instance;
    ExamPaperInstanceInit(&instance);
    instance.InstanceID = element->IntAttribute("InstanceID", 0);
    CopyCut(instance.ExamPaperName, sizeof instance.ExamPaperName, Text(element, "ExamPaperName"));
    CopyCut(instance.Description, sizeof instance.Description, Text(element, "Description"));
    ForEachChild(element, "Page", [&](const XMLElement* pageElement) {
        PageModel page;
        PageModelInit(&page);
        page.PageID = pageElement->IntAttribute("PageID", 0);
        page.PageLocationType = pageElement->IntAttribute("PageLocationType", 0);
        CopyCut(page.ImageFileName, sizeof page.ImageFileName, Text(pageElement, "ImageFileName"));
        // The page is completed with its marks and blocks before it joins the instance. Adding it
        // first would leave the later records in the local page alone.
        ForEachChild(pageElement, "Location", [&](const XMLElement* e) { ReadLocation(e, &page); });
        ForEachChild(pageElement, "Block", [&](const XMLElement* e) { ReadBlock(e, &page); });
        ExamPaperInstanceAddPage(&instance, &page);
        PageModelFree(&page);
    });
    // The update needs the pages present, and the model should receive the updated instance, so it
    // stands between the two.
    ExamPaperInstanceAttrUpdate(&instance);
    ExamPaperModelAddInstance(model, &instance);
    ExamPaperInstanceFree(&instance);
}

}  // namespace

extern "C" {

// Counts the entries of the list, which a caller can use to size the arrays for
// GetModelFileInfoList. A missing or unreadable list counts as 0, the same as an empty one.
int GetModelFileNum(const char* directory) {
    XMLDocument doc;
    if (doc.LoadFile(ListPath(directory).c_str()) != tinyxml2::XML_SUCCESS)
        return 0;
    const XMLElement* root = doc.FirstChildElement(kRoot);
    if (!root)
        return 0;
    int count = 0;
    ForEachChild(root, "ModelFile", [&](const XMLElement*) { ++count; });
    return count;
}

// Fills up to count entries in list order and returns how many were filled. The caller owns the
// buffers: each name needs room for 128 bytes, each file name 256 and each description 1024.
// Longer texts are cut, and a null buffer is passed over but still counted.
int GetModelFileInfoList(const char* directory, char** names, char** fileNames, char** descriptions,
                         int count) {
    if (!names || !fileNames || !descriptions || count < 1)
        return 0;
    XMLDocument doc;
    if (doc.LoadFile(ListPath(directory).c_str()) != tinyxml2::XML_SUCCESS)
        return 0;
    const XMLElement* root = doc.FirstChildElement(kRoot);
    if (!root)
        return 0;
    int filled = 0;
    for (const XMLElement* e = root->FirstChildElement("ModelFile"); e && filled < count;
         e = e->NextSiblingElement("ModelFile"), ++filled) {
        CopyCut(names[filled], 128, Text(e, "Name"));
        CopyCut(fileNames[filled], 256, Text(e, "FileName"));
        CopyCut(descriptions[filled], 1024, Text(e, "Description"));
    }
    return filled;
}

// Returns 1 for a new entry, 0 when the name is already listed, with the existing ID in *id, and
// -1 on failure. Adding the same name again therefore changes nothing on disk.
int AddModelInfo(const char* directory, const char* name, const char* description, ModelUuid* id) {
    // The limit of 128 includes the terminator, so a name may have 127 bytes, which fits the
    // buffers of GetModelFileInfoList uncut.
    if (!name || !id || !sheetmodel::IsSafeModelName(name, 128))
        return -1;
    std::string listPath = ListPath(directory);
    XMLDocument doc;
    XMLElement* root = nullptr;
    if (doc.LoadFile(listPath.c_str()) == tinyxml2::XML_SUCCESS) {
        root = doc.FirstChildElement(kRoot);
        // A list that loads but lacks its root gets one added, keeping what else the document
        // holds; a list that does not load is begun anew.
        if (!root)
            root = doc.InsertEndChild(doc.NewElement(kRoot))->ToElement();
    } else {
        root = NewRootDocument(doc);
    }
    if (!root)
        return -1;
    for (const XMLElement* e = root->FirstChildElement("ModelFile"); e;
         e = e->NextSiblingElement("ModelFile")) {
        // Names are compared byte for byte, so upper and lower case differ.
        if (strcmp(Text(e, "Name"), name) == 0) {
            sheetmodel::UuidFromText(Text(e, "ID"), *id);
            return 0;
        }
    }
    ModelUuid newId = sheetmodel::NewUuid();
    XMLElement* entry = root->InsertNewChildElement("ModelFile");
    entry->SetAttribute("Name", name);
    entry->SetAttribute("FileName", name);
    entry->SetAttribute("Description", description ? description : "");
    entry->SetAttribute("ID", sheetmodel::UuidToText(newId).c_str());
    if (!SaveAtomically(doc, listPath))
        return -1;
    *id = newId;
    // The new file has a root and nothing below it, so ReadModelFile accepts it with 1 and adds no
    // instance. A file already there under this name is replaced.
    XMLDocument modelDoc;
    NewRootDocument(modelDoc);
    if (!SaveAtomically(modelDoc, JoinPath(directory, std::string(name) + ".xml")))
        return -1;
    return 1;
}

// Takes the name out of the list but leaves the model's own XML file on disk. An unknown name also
// gives 1, as the list is then saved without a change; 0 means that the list has no root.
int RemoveModelInfo(const char* directory, const char* name) {
    if (!name)
        return -1;
    std::string listPath = ListPath(directory);
    XMLDocument doc;
    if (doc.LoadFile(listPath.c_str()) != tinyxml2::XML_SUCCESS)
        return -1;
    XMLElement* root = doc.FirstChildElement(kRoot);
    if (!root)
        return 0;
    for (XMLElement* e = root->FirstChildElement("ModelFile"); e; e = e->NextSiblingElement("ModelFile")) {
        if (strcmp(Text(e, "Name"), name) == 0) {
            root->DeleteChild(e);
            // The element is gone after DeleteChild, so the loop must end before it asks e for its
            // next sibling. At most one entry is removed per call.
            break;
        }
    }
    return SaveAtomically(doc, listPath) ? 1 : -1;
}

// Returns -1 for unusable arguments, 0 when the file cannot be built or written, and 1 on success.
// The list is not touched, so a model saved under an unlisted name does not appear in it.
int SaveModelFile(const ExamPaperModel* model, const char* directory, const char* fileName) {
    if (!model || !fileName || !sheetmodel::IsSafeModelName(fileName))
        return -1;
    std::string path = JoinPath(directory, std::string(fileName) + ".xml");
    XMLDocument doc;
    XMLElement* root = nullptr;
    if (doc.LoadFile(path.c_str()) == tinyxml2::XML_SUCCESS) {
        // The old root goes with everything in it, since a save replaces the model and does not
        // merge. What stands outside the root, such as the declaration, is kept.
        if (XMLElement* old = doc.FirstChildElement(kRoot))
            doc.DeleteChild(old);
        root = doc.InsertEndChild(doc.NewElement(kRoot))->ToElement();
    } else {
        root = NewRootDocument(doc);
    }
    if (!root)
        return 0;
    WriteModel(root, *model, fileName);
    return SaveAtomically(doc, path) ? 1 : 0;
}

// Takes the full path of the file, unlike the functions above, which join directory and name.
// Returns -1 when the file cannot be loaded or asks for too many rectangles, 0 when it has no
// root, and 1 otherwise.
int ReadModelFile(ExamPaperModel* model, const char* path) {
    if (!model || !path)
        return -1;
    XMLDocument doc;
    if (doc.LoadFile(path) != tinyxml2::XML_SUCCESS)
        return -1;
    const XMLElement* root = doc.FirstChildElement(kRoot);
    if (!root)
        return 0;
    // Comes before the first write to the model, so a refused file leaves the caller's model as it
    // was.
    if (!CountsWithinBounds(root))
        return -1;
    // Instances are added to those the model already holds; nothing is cleared first. If the file
    // has several ExamPaperModel elements, the last one sets name, ID and description, while the
    // instances of all of them are gathered.
    ForEachChild(root, "ExamPaperModel", [&](const XMLElement* element) {
        CopyCut(model->ExamPaperName, sizeof model->ExamPaperName, Text(element, "ExamPaperName"));
        sheetmodel::UuidFromText(Text(element, "ID"), model->ID);
        CopyCut(model->Description, sizeof model->Description, Text(element, "Description"));
        ForEachChild(element, "ExamPaperInstance", [&](const XMLElement* e) { ReadInstance(e, model); });
    });
    return 1;
}

int CreateNewUuid(void) {
    return 1;
}

}  // extern "C"
