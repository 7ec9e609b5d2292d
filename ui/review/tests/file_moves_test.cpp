// The settle's file moves: no move replaces a file, and a failing step lets
// the moves already made be undone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ui/review/FileMoves.h"

namespace fs = std::filesystem;

namespace {

class FileMovesTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("karvelo_moves_" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    CString Make(const char* name, const char* text) {
        std::ofstream(m_dir / name) << text;
        return Path(name);
    }
    CString Path(const char* name) const { return CString((m_dir / name).string()); }
    static std::string Read(const CString& p) {
        std::ifstream in(p.GetString());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path m_dir;
};

TEST_F(FileMovesTest, MoveCreatesFoldersAndNeverReplaces) {
    CFileMoves moves;
    const CString a = Make("a.jpg", "A"), b = Make("b.jpg", "B");
    EXPECT_FALSE(moves.Move(a, b));
    EXPECT_EQ(Read(b), "B");
    EXPECT_FALSE(moves.Move(Path("missing.jpg"), Path("x.jpg")));
    ASSERT_TRUE(moves.Move(a, Path("deep/er/a_A.jpg")));
    EXPECT_EQ(Read(Path("deep/er/a_A.jpg")), "A");
    EXPECT_FALSE(fs::exists(a.GetString()));
}

TEST_F(FileMovesTest, UndoPutsBackEveryStepBeforeTheFailingOne) {
    for (int failing = 0; failing < 3; ++failing) {
        const CString a = Make("a.jpg", "A"), b = Make("b.jpg", "B");
        CFileMoves moves;
        moves.SetFailAt([failing](int step) { return step == failing; });
        const bool ok = moves.Move(a, Path("n/A.jpg")) && moves.Move(b, Path("n/B.jpg")) &&
                        moves.Copy(Path("n/A.jpg"), Path("store/pic_1.jpg"));
        EXPECT_FALSE(ok) << failing;
        EXPECT_TRUE(moves.Undo()) << failing;
        EXPECT_EQ(Read(a), "A") << failing;
        EXPECT_EQ(Read(b), "B") << failing;
        EXPECT_FALSE(fs::exists(Path("n/A.jpg").GetString())) << failing;
        EXPECT_FALSE(fs::exists(Path("store/pic_1.jpg").GetString())) << failing;
    }
}

TEST_F(FileMovesTest, CommitKeepsTheMoves) {
    const CString a = Make("a.jpg", "A");
    CFileMoves moves;
    ASSERT_TRUE(moves.Move(a, Path("n/A.jpg")));
    ASSERT_TRUE(moves.Copy(Path("n/A.jpg"), Path("n/copy.jpg")));
    moves.Commit();
    EXPECT_TRUE(moves.Undo());
    EXPECT_EQ(Read(Path("n/A.jpg")), "A");
    EXPECT_EQ(Read(Path("n/copy.jpg")), "A");
}

}  // namespace
