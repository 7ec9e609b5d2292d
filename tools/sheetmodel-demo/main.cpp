// sheetmodel-demo: the sheet-model engine end to end, through its C interface.
//
//   sheetmodel-demo create <work> <name> <blank image> <layout file>
//       Draws a model of one page over the blank image and stores it under
//       <work>/models and <work>/images. Layout lines:
//         mark <left> <top> <width> <height>
//         block <id> <function> <content> <first question> <questions> <options>
//               <alignment> <left> <top> <width> <height>
//       Choice blocks (functions 0, 8, 9) get the option boxes found on the
//       image, lettered A, B, ... in each question.
//   sheetmodel-demo review <work> <name> <key file> <out dir> <threshold> [--refine] <sheet image>...
//       Reviews and scores every sheet: <out dir>/<sheet>.result.txt and
//       <sheet>.score.txt, and the written-answer regions named <sheet>_*.jpg.
//       --refine also corrects each multi-box block on its own.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sheetmodel/engine/Plintor.h"

namespace fs = std::filesystem;

namespace {

// Returns 1 so that callers can write "return Fail(...)" and end the engine in the same step. It
// belongs after ME_SystemInit, as in Create and Review.
int Fail(const std::string& message) {
    std::fprintf(stderr, "sheetmodel-demo: %s\n", message.c_str());
    ME_SystemDestroy();
    return 1;
}

// Works through the layout line by line on top of the loaded blank image, and stores the model
// only after the last line was accepted. A bad line ends the run before ME_AddExamPaperModel is
// reached.
int Create(const fs::path& work, const std::string& name, const std::string& blank,
           const std::string& layout) {
    const fs::path models = work / "models", images = work / "images";
    fs::create_directories(models);
    fs::create_directories(images);
    ME_SystemInit();
    ME_SetWorkPath(".", models.c_str(), images.c_str(), nullptr, nullptr, nullptr);
    const char* pages[] = {blank.c_str()};
    if (ME_LoadImageFile(pages, 1, 0) != 1)
        return Fail("cannot load " + blank);
    // The steps build on each other and run left to right; the first that fails stops the rest.
    if (ME_CreateExamPaperModel() != 1 || ME_SetExamPaperName(name.c_str(), "") != 1 ||
        ME_CreateNewExamPaperInstance(1) < 0 || ME_CreateNewPage(1) < 0 || ME_SetActivePageLocType(0) != 1)
        return Fail("cannot start the model");
    std::ifstream in(layout);
    if (!in)
        return Fail("cannot read " + layout);
    std::string line;
    // Marks are numbered from 1000 in file order, so four marks get 1000 to 1003, well away from
    // small block ids such as the 1 to 4 of the rendered sheets.
    int markId = 1000;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        if (!(words >> kind) || kind[0] == '#')
            continue;
        BlockModel block;
        BlockModelInit(&block);
        if (kind == "mark") {
            int rect[4], refined[4];
            if (!(words >> rect[0] >> rect[1] >> rect[2] >> rect[3]))
                return Fail("bad mark line: " + line);
            // The engine takes inclusive right and bottom edges, hence the -1 here and the +1 when
            // width and height are worked out again: left 55 and width 50 give right 104, and
            // refined edges 60 and 99 give width 40.
            ME_RefineLocation(rect[0], rect[1], rect[0] + rect[2] - 1, rect[1] + rect[3] - 1, refined);
            block.BlockID = markId++;
            block.Left = refined[0];
            block.Top = refined[1];
            block.Width = refined[2] - refined[0] + 1;
            block.Height = refined[3] - refined[1] + 1;
            int r, g, b;
            // Measured after refining, so that the mean colour belongs to the rectangle that is
            // stored and not to the rougher one in the layout file.
            ME_GetRectImageRGBMean(refined[0], refined[1], refined[2], refined[3], &r, &g, &b);
            block.MeanR = r;
            block.MeanG = g;
            block.MeanB = b;
            if (ME_AddTempLocation(&block) < 1)
                return Fail("cannot add mark: " + line);
            continue;
        }
        // A missing or non-numeric field makes the whole chain of reads fail, so a block is never
        // added with only some of its fields read.
        if (kind != "block" ||
            !(words >> block.BlockID >> block.Function >> block.Content >> block.QuestionID >>
              block.QuestionNum >> block.OptionNum >> block.OptionAlignment >> block.Left >> block.Top >>
              block.Width >> block.Height))
            return Fail("bad layout line: " + line);
        block.Page = 1;
        block.QuestionNumPerLine = 1;
        block.OMRSymbol = 100;
        block.LocRectNum = 1;
        // Called once the fields above are set and before the block is handed to the box search; a
        // field changed later would not be seen by this update.
        BlockModelAttrUpdate(&block);
        if (block.Function == 0 || block.Function == 8 || block.Function == 9) {
            const int boxes = block.QuestionNum * block.OptionNum;
            // Each box takes four numbers: 5 questions of 4 options make 20 boxes and 80 numbers.
            std::vector<int> rects(static_cast<size_t>(boxes) * 4), symbols(static_cast<size_t>(boxes));
            int bound[4];
            // The count must match exactly. Symbols are given by position below, so one box too
            // few or too many would shift the letters of those after it.
            if (ME_ExtractOptionRects(&block, nullptr, 0, rects.data(), boxes, bound) != boxes)
                return Fail("option boxes not found for block " + std::to_string(block.BlockID));
            // The letter restarts with each question: with 4 options, boxes 0 to 3 get 101 to 104
            // and box 4 gets 101 again. This relies on the boxes coming question by question.
            for (int i = 0; i < boxes; ++i)
                symbols[size_t(i)] = 101 + i % block.OptionNum;
            ME_BlockModelAttachSubRects(&block, rects.data(), symbols.data(), boxes);
        }
        // The result is kept first so that the block is freed whether or not it was added.
        int added = ME_AddTempBlock(&block);
        BlockModelFree(&block);
        if (added < 1)
            return Fail("cannot add block: " + line);
    }
    if (ME_AddExamPaperModel() != 1)
        return Fail("cannot store the model");
    // The counts are read from the active page, so they must be printed before the engine is shut
    // down.
    std::printf("model %s: %d blocks, %d marks\n", name.c_str(), ME_GetBlockNumOfActivePage(),
                ME_GetLocNumOfActivePage());
    ME_SystemDestroy();
    return 0;
}

// Model, key and threshold are loaded once and then used for all sheets. Failing to load the model
// or key ends the run with 1; a sheet that fails is reported and counted, and the next one is
// tried.
int Review(const fs::path& work, const std::string& name, const std::string& key, const fs::path& out,
           int threshold, bool refine, const std::vector<std::string>& sheets) {
    fs::create_directories(out);
    const fs::path models = work / "models", images = work / "images";
    ME_SystemInit();
    ME_SetWorkPath(".", models.c_str(), images.c_str(), nullptr, out.c_str(), nullptr);
    const int count = ME_LoadExamPaperModelList();
    int index = -1;
    for (int i = 0; i < count; ++i) {
        char modelName[128], fileName[260], description[1024];
        // The search goes on after a match, so among models of the same name the last in the list
        // is used.
        if (ME_GetExamPaperModelFileInfo(i, modelName, fileName, description) == 1 && name == modelName)
            index = i;
    }
    // Success is the index itself coming back, not 1 as with most of the other calls here.
    if (index < 0 || ME_LoadExamPaperModelByIndex(index) != index)
        return Fail("cannot load model " + name);
    if (ME_LoadKeyDataFile(key.c_str()) != 1)
        return Fail("cannot load key " + key);
    ME_SetOMRRecogThreshold(threshold);
    int failures = 0;
    for (const std::string& sheet : sheets) {
        const std::string stem = fs::path(sheet).stem().string();
        // Set again for each sheet so that the cut-out images carry its stem. The result and score
        // files are named by the stem too, so sheets in one run need different stems even when
        // they lie in different folders.
        ME_SetWorkPath(".", models.c_str(), images.c_str(), nullptr, out.c_str(), stem.c_str());
        const char* pages[] = {sheet.c_str()};
        const int pageIds[] = {1};
        if (ME_LoadImageFile(pages, 1, 1) != 1) {
            std::printf("%s: cannot load\n", sheet.c_str());
            ++failures;
            continue;
        }
        const int reviewed = ME_ReviewExamPaper(pageIds, 1, refine ? 1 : 0);
        if (reviewed < 1) {
            std::printf("%s: not recognised (%d)\n", sheet.c_str(), reviewed);
            ++failures;
            continue;
        }
        // The review returns the instance id plus one, which leaves 0 and below for failure: 2
        // means instance 1.
        const int instanceId = reviewed - 1;
        ME_ExamPaperReviewResultWriteFile(instanceId, (out / (stem + ".result.txt")).c_str(), 0);
        // Scoring comes before the score file and before the sums printed below, which report what
        // it worked out.
        ME_ExamPaperScore(instanceId);
        ME_ExamPaperScoreSave(instanceId, (out / (stem + ".score.txt")).c_str());
        std::printf("%s: instance %d, objective score %.1f of %.1f\n", sheet.c_str(), instanceId,
                    ME_GetQuestionTypeTempScoreSum(1), ME_GetQuestionTypeScoreSum(1));
    }
    ME_SystemDestroy();
    // 0 means that every sheet was loaded and recognised, which a calling script can rely on.
    return failures ? 2 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 5 && args[0] == "create")
        return Create(args[1], args[2], args[3], args[4]);
    if (args.size() >= 7 && args[0] == "review") {
        // The flag is recognised only right after the threshold. Sheets then start at index 7
        // instead of 6, and if none follows, the usage text is printed.
        const bool refine = args[6] == "--refine";
        const auto first = args.begin() + (refine ? 7 : 6);
        if (first != args.end())
            return Review(args[1], args[2], args[3], args[4], std::atoi(args[5].c_str()), refine,
                          std::vector<std::string>(first, args.end()));
    }
    std::fprintf(stderr,
                 "usage: sheetmodel-demo create <work> <name> <blank image> <layout file>\n"
                 "       sheetmodel-demo review <work> <name> <key file> <out dir> <threshold> [--refine] "
                 "<sheet image>...\n");
    return 2;
}
