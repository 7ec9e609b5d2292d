/*
 * Opens each shared library at run time and looks its functions up by plain name, which fails for
 * a function that is not exported or has a mangled C++ name. It also checks that an internal step
 * can't be found that way.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>

// The libraries are found by name, as an outside caller finds them.
TEST(Exports, InterfaceFunctionsAreFoundByName) {
    struct Library {
        const char* file;
        std::vector<const char*> names;
    } libraries[] = {
        {"./libPlintorstore.so",
         {"GetModelFileNum", "GetModelFileInfoList", "AddModelInfo", "RemoveModelInfo", "SaveModelFile",
          "ReadModelFile", "CreateNewUuid"}},
        {"./libPlintor.so",
         {"ME_SystemInit",
          "ME_SystemDestroy",
          "ME_SetWorkPath",
          "ME_LoadImageFile",
          "ME_LoadImageData",
          "ME_AddExamPaperModel",
          "ME_LoadExamPaperModelByIndex",
          "ME_GetTypeBlocksOfActivePage",
          "ME_BlockImageSave",
          "ExamPaperModelInit",
          "PageModelAddBlock2",
          "SymbolIDToSymbolChar",
          "BoxAttributeCopy",
          "RectModelInit",
          "ME_ReviewExamPaper",
          "ME_ExtractOptionRects",
          "KeyDataFileRead",
          "KeyOptionStringToArray",
          "ME_GetQuestionTypeScoreSum",
          "ME_RegisterActivePage"}},
    };
    for (const Library& library : libraries) {
        // The "./" makes the lookup relative to the working directory, so the test must run where
        // the libraries lie. RTLD_NOW resolves undefined functions at once, making a missing
        // dependency fail here, and RTLD_LOCAL keeps one library's names from serving the other.
        std::unique_ptr<void, int (*)(void*)> handle(dlopen(library.file, RTLD_NOW | RTLD_LOCAL), dlclose);
        ASSERT_TRUE(handle) << dlerror();
        for (const char* name : library.names)
            EXPECT_NE(dlsym(handle.get(), name), nullptr) << library.file << ": " << name;
        // Internal steps stay inside.
        EXPECT_EQ(dlsym(handle.get(), "OtsuThreshold"), nullptr);
    }
}
