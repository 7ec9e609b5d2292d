// Placing a scanner-fed sheet's pages, and putting everything back when a
// step fails.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "ui/review/PagePlacing.h"

namespace fs = std::filesystem;

namespace {

class PagePlacingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test runs going on at the same time out of each other's folders.
        m_dir = fs::temp_directory_path() / ("karvelo_place_" + std::to_string(::getpid()));
        // Clears what an earlier run with the same process id may have left.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "scan");
        fs::create_directories(m_dir / "temp");
        // Each page holds its own number as text, so a test can tell which page ended up under a
        // name.
        m_in.pages = {Make("scan/0001.jpg", "1"), Make("scan/0002.jpg", "2")};
        m_in.tempFolder = Path("temp");
        // The empty sixth part is the school, which leaves that folder out: pages go straight into
        // Maths_Sci.
        m_in.names = {Path("save"), "Scan Image", "Mid", "Maths", "Sci", "", "1001"};
        m_in.store = {Path("cut"), "e1", "c1", "t1", "001", "1001"};
    }
    void TearDown() override { fs::remove_all(m_dir); }
    CString Make(const char* name, const char* text) {
        // An ofstream does not create folders, so they are made first.
        fs::create_directories((m_dir / name).parent_path());
        std::ofstream(m_dir / name) << text;
        return Path(name);
    }
    CString Path(const char* name) const { return CString((m_dir / name).string()); }
    // A file that does not exist reads as an empty string, so comparing with real content also
    // proves that the file is there.
    static std::string Read(const CString& p) {
        std::ifstream in(p.GetString());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path m_dir;
    PagePlacingInput m_in;
};

TEST_F(PagePlacingTest, PagesGetTheirNamesAndRecoveryCopies) {
    m_in.recover = true;
    CFileMoves moves;
    const PagePlacingResult r = PlacePages(m_in, moves);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.newPages.size(), 2u);
    EXPECT_EQ(r.newPages[0], Path("save/Scan Image/Mid/Maths_Sci/1001_A.jpg"));
    EXPECT_EQ(Read(r.newPages[1]), "2");
    EXPECT_EQ(Read(Path("cut/exam/exam_pic/e1/c1_t1/001/1001/pic_2.jpg")), "2");
    // The page is moved to its new name, and only the recovery copy is a second file.
    EXPECT_FALSE(fs::exists(m_in.pages[0].GetString()));
}

TEST_F(PagePlacingTest, TheStoredSheetIsSetAsideUnderFNames) {
    const CString oldA = Make("save/Scan Image/Mid/Maths_Sci/1001_A.jpg", "old");
    // The stored page occupies the very name the first new page needs, so it has to leave before
    // that page can move in. Its F- name is taken from the new page's scan file.
    m_in.storedPages = {oldA};
    CFileMoves moves;
    const PagePlacingResult r = PlacePages(m_in, moves);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(Read(oldA), "1");
    EXPECT_EQ(Read(Path("save/Scan Image/Mid/Maths_Sci/F-0001.jpg")), "old");
}

TEST_F(PagePlacingTest, AnyFailingStepLeavesEveryFileAsItWas) {
    const CString oldA = Make("save/Scan Image/Mid/Maths_Sci/1001_A.jpg", "old");
    m_in.storedPages = {oldA};
    m_in.recover = true;
    // Steps: stored -> temp, page 1, set-aside, copy 1, page 2, copy 2.
    for (int failing = 0; failing < 6; ++failing) {
        // Each round starts with a fresh record of moves but on the files the last round put back.
        // An incomplete undo would therefore also upset the rounds after it.
        CFileMoves moves;
        moves.SetFailAt([failing](int step) { return step == failing; });
        const PagePlacingResult r = PlacePages(m_in, moves);
        EXPECT_FALSE(r.ok) << failing;
        EXPECT_FALSE(r.failedPath.IsEmpty()) << failing;
        EXPECT_EQ(Read(m_in.pages[0]), "1") << failing;
        EXPECT_EQ(Read(m_in.pages[1]), "2") << failing;
        EXPECT_EQ(Read(oldA), "old") << failing;
        EXPECT_FALSE(fs::exists(Path("save/Scan Image/Mid/Maths_Sci/F-0001.jpg").GetString())) << failing;
        EXPECT_FALSE(fs::exists(Path("cut/exam/exam_pic/e1/c1_t1/001/1001/pic_1.jpg").GetString()))
            << failing;
    }
}

TEST_F(PagePlacingTest, AnUnsafeAdmissionNumberMovesNothing) {
    // The number would become part of a file name, so one holding a slash stops the placing before
    // the first move.
    m_in.names.admission = "../x";
    CFileMoves moves;
    EXPECT_FALSE(PlacePages(m_in, moves).ok);
    EXPECT_EQ(Read(m_in.pages[0]), "1");
}

}  // namespace
