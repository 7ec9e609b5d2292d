// The settle's file moves: no move replaces a file, and a failing step lets
// the moves already made be undone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ui/review/FileMoves.h"

namespace fs = std::filesystem;

namespace {

// Runs file moves, copies and folder snapshots against real files in a temporary folder that is
// rebuilt for each test. The tests write small text files, let an operation succeed or fail
// partway, then read the contents back to see what was undone or kept. Undo and Commit act on the
// steps recorded by one CFileMoves object, while a snapshot acts when its scope ends.
class FileMovesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's folder.
        m_dir = fs::temp_directory_path() / ("karvelo_moves_" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    CString Make(const char* name, const char* text) {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the path is returned.
        std::ofstream(m_dir / name) << text;
        return Path(name);
    }
    CString Path(const char* name) const { return CString((m_dir / name).string()); }
    static std::string Read(const CString& p) {
        std::ifstream in(p.GetString());
        // A file that can't be opened reads as an empty string, so comparing with known text also
        // proves the file exists.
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
    // Neither deep nor deep/er exists yet, so the move has to create both.
    ASSERT_TRUE(moves.Move(a, Path("deep/er/a_A.jpg")));
    EXPECT_EQ(Read(Path("deep/er/a_A.jpg")), "A");
    EXPECT_FALSE(fs::exists(a.GetString()));
}

TEST_F(FileMovesTest, UndoPutsBackEveryStepBeforeTheFailingOne) {
    // Steps count from 0: the two moves are 0 and 1, the copy is 2.
    for (int failing = 0; failing < 3; ++failing) {
        const CString a = Make("a.jpg", "A"), b = Make("b.jpg", "B");
        CFileMoves moves;
        moves.SetFailAt([failing](int step) { return step == failing; });
        // The && chain stops at the failing step, so with failing at 1 only the first move has
        // been made when Undo runs.
        const bool ok = moves.Move(a, Path("n/A.jpg")) && moves.Move(b, Path("n/B.jpg")) &&
                        moves.Copy(Path("n/A.jpg"), Path("store/pic_1.jpg"));
        EXPECT_FALSE(ok) << failing;
        // Undo also reports success when step 0 failed and there is nothing to put back.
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
    // After Commit there is nothing left to undo, so this returns true and leaves both files in
    // place.
    EXPECT_TRUE(moves.Undo());
    EXPECT_EQ(Read(Path("n/A.jpg")), "A");
    EXPECT_EQ(Read(Path("n/copy.jpg")), "A");
}

}  // namespace

namespace {

// A decision that does not commit puts its renamed and rewritten cut
// images back; one that commits keeps them.
TEST_F(FileMovesTest, FolderSnapshotPutsADecisionsFilesBackUnlessKept) {
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept" : "rolled back");
        const fs::path sheet = m_dir / "07" / "2024001";
        // Clears what the previous round left, so both rounds start from the same two files.
        fs::remove_all(m_dir / "07");
        fs::create_directories(sheet);
        std::ofstream(sheet / "3.png") << "cut 3";
        std::ofstream(sheet / "S4_2.png") << "score";
        {
            // The snapshot must be taken before the changes below; its destructor restores the
            // folder at the closing brace unless Keep was called.
            CFolderSnapshot snapshot(CString(sheet.string()));
            ASSERT_TRUE(snapshot.Ok());
            fs::rename(sheet / "S4_2.png", sheet / "S4_3.png");
            std::ofstream(sheet / "3.png") << "cut 3 again";
            // A file that was absent at snapshot time has to be deleted on rollback, not just left
            // alone.
            std::ofstream(sheet / "5.png") << "new cut";
            if (keep)
                snapshot.Keep();
        }
        EXPECT_EQ(fs::exists(sheet / "S4_2.png"), !keep);
        EXPECT_EQ(fs::exists(sheet / "S4_3.png"), keep);
        EXPECT_EQ(fs::exists(sheet / "5.png"), keep);
        EXPECT_EQ(Read(CString((sheet / "3.png").string())), keep ? "cut 3 again" : "cut 3");
    }
}

}  // namespace
