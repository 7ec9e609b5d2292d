/*
 * Drives the ME_ calls as a calling program would: build a model, store it as XML and images, read
 * it back and remove it, checking return codes and the files on disk. DrawPage supplies the page
 * content, while ReadAll and Count let the tests check the written XML as plain text. The calls
 * share one engine state with an active instance and an active page, so order matters: an instance
 * and a page come before drawing, and a name comes before storing. The later tests cover storing
 * without images, names with folder parts, and empty or unusable model lists.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "EngineFixture.h"
#include "sheetmodel/engine/RecordLimits.h"

using namespace enginetest;

namespace {

// "数学" in GB2312.
const std::string kMaths = "\xca\xfd\xd1\xa7";

// Binary mode keeps the GB2312 bytes and line ends as stored. A file that cannot be opened gives
// an empty string, so a count of 0 does not prove that the file exists.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The search restarts one character after each hit, so overlapping matches count too: "aa" is
// found twice in "aaa". Callers end the tag name with a space, which keeps longer tag names with
// the same beginning out of the count.
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The marks expect the results 1 and 2, so the active page must hold no marks yet. A failed ASSERT
// leaves only this helper; the calling test carries on.
void DrawPage(int firstBlockId) {
    for (int m = 0; m < 2; ++m) {
        BlockModel mark = MakeBlock(100 + m, BLOCK_UNLABELLED, m ? 560 : 20, 20, 20, 20);
        mark.MeanR = mark.MeanG = mark.MeanB = 0;
        ASSERT_EQ(ME_AddTempLocation(&mark), m + 1);
    }
    for (int b = 0; b < 3; ++b) {
        BlockModel block = MakeBlock(firstBlockId + b, b == 2 ? BLOCK_SUBJECTIVE : BLOCK_SINGLE_CHOICE, 60,
                                     80 + 60 * b, 150, 40, b == 2 ? 0 : 2, b == 2 ? 0 : 4);
        // The first two blocks hold two questions each, so the three blocks start at questions 1,
        // 3 and 5 without overlap.
        block.QuestionID = 1 + 2 * b;
        if (b < 2)
            AddOptions(block);
        ASSERT_EQ(ME_AddTempBlock(&block), 1);
        BlockModelFree(&block);
    }
}

}  // namespace

TEST_F(EngineTest, ScriptedDrawingRunStoresReloadsAndRemovesAModel) {
    const std::string pagePath = WritePage("blank.png", 600, 800);
    LoadPages({pagePath});

    ASSERT_EQ(ME_CreateExamPaperModel(), 1);
    ASSERT_EQ(ME_SetExamPaperName(kMaths.c_str(), "mid-term"), 1);

    // Instance A: its page drawn straight onto the stored page, located by marks.
    ASSERT_EQ(ME_CreateNewExamPaperInstance(1), 0);
    ASSERT_EQ(ME_CreateNewPage(1), 0);
    ASSERT_EQ(ME_SetActivePageLocType(0), 1);
    DrawPage(1);
    ASSERT_EQ(ME_AddExamPaperModel(), 1);
    const std::string title = kMaths + "_1";
    EXPECT_TRUE(std::filesystem::exists(images + "/" + title + "_1.jpg"));
    // A reference image would carry a further "_2" in its name. This page is located by marks, so
    // none is expected.
    EXPECT_FALSE(std::filesystem::exists(images + "/" + title + "_1_2.jpg"));
    // Kept by value, so it can still be compared after the model has been stored a second time.
    const ModelUuid firstId = Engine().model->ID;

    // Instance B: drawn on the temporary page, located by reference image, then stored.
    ASSERT_EQ(ME_CreateNewExamPaperInstance(2), 1);
    ASSERT_EQ(ME_IsActivePageEmpty(), 1);  // the temporary page
    ASSERT_EQ(ME_SetActivePageID(1), 1);
    ASSERT_EQ(ME_SetActivePageLocType(2), 1);
    DrawPage(11);
    // Until this call the drawing sits on the temporary page; afterwards instance B has one page.
    ASSERT_EQ(ME_UpdateNewPage(), 1);
    ASSERT_EQ(ME_GetPageNum(), 1);
    ASSERT_EQ(ME_AddExamPaperModel(), 1);
    EXPECT_EQ(memcmp(&Engine().model->ID, &firstId, sizeof firstId), 0);  // registered once

    const std::string list = ReadAll(models + "/Management.xml");
    EXPECT_EQ(Count(list, "<ModelFile "), 1u);
    const std::string file = ReadAll(models + "/" + kMaths + ".xml");
    EXPECT_EQ(Count(file, "<ExamPaperInstance "), 2u);
    EXPECT_NE(file.find("InstanceID=\"2\" ExamPaperName=\"" + kMaths + "\" Flag=\"B\""), std::string::npos);
    // Two instances with two marks and three blocks each give 4 locations and 6 blocks.
    EXPECT_EQ(Count(file, "<Location "), 4u);
    EXPECT_EQ(Count(file, "<Block "), 6u);
    // IMREAD_UNCHANGED keeps the stored channel count. The default flag would expand the grey
    // reference image to three channels and break the check below.
    cv::Mat page = cv::imread(images + "/" + kMaths + "_2_1.jpg", cv::IMREAD_UNCHANGED);
    cv::Mat reference = cv::imread(images + "/" + kMaths + "_2_1_2.jpg", cv::IMREAD_UNCHANGED);
    EXPECT_EQ(page.size(), cv::Size(600, 800));
    ASSERT_FALSE(reference.empty());
    // The reference is a third of the page in whole numbers: 600 / 3 = 200 and 800 / 3 = 266.
    EXPECT_EQ(reference.size(), cv::Size(200, 266));
    EXPECT_EQ(reference.channels(), 1);

    // Reload by index into a fresh engine state.
    ME_SystemDestroy();
    ME_SystemInit();
    ME_SetWorkPath(".", models.c_str(), images.c_str(), nullptr, regions.c_str(), nullptr);
    ASSERT_EQ(ME_LoadExamPaperModelList(), 1);
    char name[128], fileName[260], description[1024];
    ASSERT_EQ(ME_GetExamPaperModelFileInfo(0, name, fileName, description), 1);
    EXPECT_EQ(std::string(name), kMaths);
    EXPECT_EQ(ME_GetExamPaperModelFileInfo(1, name, fileName, description), -1);
    EXPECT_EQ(ME_GetExamPaperModelFileInfo(0, nullptr, fileName, description), -1);
    EXPECT_EQ(ME_LoadExamPaperModelByIndex(1), -1);
    EXPECT_EQ(Engine().model, nullptr);  // nothing changed
    ASSERT_EQ(ME_LoadExamPaperModelByIndex(0), 0);
    ExamPaperModel* model = Engine().model.get();
    ASSERT_EQ(model->InstanceNum, 2);
    EXPECT_EQ(Engine().modelImagesCount, 1);
    // The last two arguments are the page index and the image slot: 0 for the page picture, 1 for
    // the reference image.
    const ImageRecord* pageA = ExamPaperInstanceGetRefImage(model->Instances[0], 0, 0);
    ASSERT_NE(pageA, nullptr);
    EXPECT_EQ(pageA->width, 600);
    EXPECT_EQ(ExamPaperInstanceGetRefImage(model->Instances[0], 0, 1), nullptr);
    const ImageRecord* refB = ExamPaperInstanceGetRefImage(model->Instances[1], 0, 1);
    ASSERT_NE(refB, nullptr);
    EXPECT_EQ(refB->width, 200);
    EXPECT_EQ(refB->channels, 1);
    EXPECT_EQ(Engine().recogReady, 1);
    const PageModel* pageB = ExamPaperInstanceGetPageAt(model->Instances[1], 0);
    EXPECT_EQ(pageB->PageLocationType, 2);
    ASSERT_EQ(pageB->BlockNum, 3);
    // DrawPage(11) made blocks 11, 12 and 13, so index 1 is block 12, and option 7 is the last of
    // its 2 x 4 options.
    EXPECT_EQ(PageModelGetBlockAt(pageB, 1)->Options[7].OwnerID, 12);

    // Remove with its files.
    ASSERT_EQ(ME_RemoveExamPaperModel(0, 1), 1);
    EXPECT_EQ(Count(ReadAll(models + "/Management.xml"), "<ModelFile "), 0u);
    EXPECT_FALSE(std::filesystem::exists(models + "/" + kMaths + ".xml"));
    EXPECT_TRUE(std::filesystem::is_empty(images));
    EXPECT_EQ(ME_GetExamPaperModelNum(), 1);       // the list is not refreshed
    EXPECT_EQ(ME_RemoveExamPaperModel(0, 1), -1);  // its model file is gone now
    EXPECT_EQ(ME_LoadExamPaperModelList(), 0);
    // The reloaded list is empty, which gives 0; the stale list above still accepted index 0 and
    // failed on the file with -1.
    EXPECT_EQ(ME_RemoveExamPaperModel(0, 0), 0);
}

TEST_F(EngineTest, AddingWithoutInstanceOrImageWritesTheModelFileOnly) {
    ASSERT_EQ(ME_CreateExamPaperModel(), 1);
    EXPECT_EQ(ME_AddExamPaperModel(), -1);  // no name yet
    ASSERT_EQ(ME_SetExamPaperName("Physics", nullptr), 1);
    EXPECT_EQ(ME_AddExamPaperModel(), 0);
    EXPECT_TRUE(std::filesystem::exists(models + "/Management.xml"));
    EXPECT_TRUE(std::filesystem::exists(models + "/Physics.xml"));

    // An instance and a page, but no page image loaded: the model file is
    // written, the images cannot be, and the call says so.
    ME_CreateNewExamPaperInstance(1);
    ME_CreateNewPage(1);
    DrawPage(1);
    EXPECT_EQ(ME_AddExamPaperModel(), -1);
    EXPECT_NE(ReadAll(models + "/Physics.xml").find("<Block "), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(images));

    // With the page image loaded but the image folder gone, the failed write is reported.
    LoadPages({WritePage("blank.png", 300, 200)});
    ME_SetWorkPath(".", models.c_str(), dir.File("gone").c_str(), nullptr, nullptr, nullptr);
    // The results tell the cases apart: -1 when no page image is loaded, 0 when writing an image
    // fails, 1 when everything is stored.
    EXPECT_EQ(ME_AddExamPaperModel(), 0);
    ME_SetWorkPath(".", models.c_str(), images.c_str(), nullptr, nullptr, nullptr);
    EXPECT_EQ(ME_AddExamPaperModel(), 1);
    EXPECT_EQ(ME_SaveExamPaperModelFile(nullptr, "x"), -1);
    EXPECT_EQ(ME_SaveExamPaperModelFile(dir.File("gone").c_str(), "x"), 0);
    EXPECT_EQ(ME_RestoreExamPaperModel(), -1);
}

TEST_F(EngineTest, NamesFromCallersAndFilesNeverLeaveTheirFolders) {
    const std::string victim = dir.File("victim.xml");
    std::ofstream(victim) << "<xmlRoot/>";
    std::ofstream(models + "/Management.xml")
        << "<xmlRoot><ModelFile Name=\"evil\" FileName=\"../victim\" Description=\"\" ID=\"\"/></xmlRoot>";
    ASSERT_EQ(ME_LoadExamPaperModelList(), 1);
    // The list takes the entry as written; the name is refused only when its file would be opened
    // or removed.
    EXPECT_EQ(ME_LoadExamPaperModelByIndex(0), -1);
    EXPECT_EQ(ME_RemoveExamPaperModel(0, 1), -1);
    EXPECT_TRUE(std::filesystem::exists(victim));

    ASSERT_EQ(ME_CreateExamPaperModel(), 1);
    for (const char* name : {"../up", "a/b", ".."}) {
        // Setting such a name succeeds, so the refusal has to come from the store call below.
        ASSERT_EQ(ME_SetExamPaperName(name, nullptr), 1);
        EXPECT_EQ(ME_AddExamPaperModel(), -1) << name;
    }
    EXPECT_EQ(ReadAll(models + "/Management.xml").find("up"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.File("up.xml")));
}

TEST_F(EngineTest, ModelListEdgeCases) {
    EXPECT_EQ(ME_LoadExamPaperModelList(), 0);
    char name[128], fileName[260], description[1024];
    // An empty list gives 0, whereas an index past the end of a filled list gave -1 in the first
    // test.
    EXPECT_EQ(ME_GetExamPaperModelFileInfo(0, name, fileName, description), 0);
    EXPECT_EQ(ME_LoadExamPaperModelByIndex(0), -1);
    EXPECT_EQ(ME_ReadExamPaperModelFile(dir.File("missing.xml").c_str()), -1);
    EXPECT_NE(Engine().model, nullptr);  // made empty, as asked
    std::ofstream(models + "/Management.xml")
        << "<xmlRoot><ModelFile Name=\"Empty\" FileName=\"Empty\" Description=\"d\" ID=\"\"/></xmlRoot>";
    std::ofstream(models + "/Empty.xml") << "<other/>";
    ASSERT_EQ(ME_LoadExamPaperModelList(), 1);
    EXPECT_EQ(ME_LoadExamPaperModelByIndex(0), 0);  // no root: an empty model
    EXPECT_EQ(Engine().model->InstanceNum, 0);
    EXPECT_EQ(ME_RemoveExamPaperModel(0, 1), 0);  // the reader found no root
    EXPECT_EQ(ME_SetExamPaperName(std::string(300, 'n').c_str(), std::string(2000, 'd').c_str()), 1);
    // Overlong texts are cut, not rejected: 300 characters become 127 and 2000 become 1023, which
    // with the terminator fill the 128 and 1024 byte buffers used above.
    EXPECT_EQ(strlen(Engine().model->ExamPaperName), 127u);
    EXPECT_EQ(strlen(Engine().model->Description), 1023u);
}
