// The batch scanner against SANE's test backend: the events of a batch in
// order on the caller's thread, the feeder running empty, Cancel, pages that
// cannot be written, the device choice and the settings file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "SaneTestConfig.h"
#include "scanner/ScanXpress.h"

namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Owns a fresh temporary folder for one scope and deletes it with its contents at the end. The
// tests declare it before their scanner, so the scanner is destroyed while the folder still
// exists.
struct Folder {
    Folder() {
        char pattern[] = "/tmp/karvelo-scanx-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~Folder() {
        std::error_code ec;
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        fs::remove_all(path, ec);
    }
    fs::path path;
};

// Names every page's file in the folder and keeps what the batch raised.
struct Batch {
    // The scanner's handlers capture this Batch, so it must stay where it was built, and no batch
    // may run on the scanner once it is gone.
    CScanXpress& scanner;
    fs::path folder;
    std::vector<std::string> events;
    // Filled together with events, entry for entry; the Cancel test clears only events, so the two
    // no longer line up after that.
    std::vector<std::thread::id> threads;
    std::function<void(long)> onAfter;

    Batch(CScanXpress& s, fs::path f) : scanner(s), folder(std::move(f)) {
        CScanXpress::Events e;
        e.beforeScan = [this](long page) {
            Note("before " + std::to_string(page));
            // The name has to be given here, before the page is written: page 1 goes to p1.tif,
            // page 2 to p2.tif.
            scanner.SetScanFileName((folder / ("p" + std::to_string(page) + ".tif")).c_str());
        };
        e.afterScan = [this](long page) {
            Note("after " + std::to_string(page));
            if (onAfter)
                onAfter(page);
        };
        e.status = [this](long percent) { Note("status " + std::to_string(percent)); };
        // The reference argument is left as the scanner passed it; the tests expect this to be the
        // last event of the batch.
        e.feederEmpty = [this](long page, bool&) { Note("empty " + std::to_string(page)); };
        scanner.SetEvents(e);
    }
    void Note(const std::string& what) {
        events.push_back(what);
        threads.push_back(std::this_thread::get_id());
    }
};

TEST(ScanXpressTest, ABatchRaisesItsEventsOnTheCallersThreadUntilTheFeederIsEmpty) {
    SaneTestConfig config;
    Folder dir;
    // Three pages of our own, each a different grey, then no paper.
    CScanXpress::SetTestPageHook([](long page, cv::Mat& pixels) {
        // Refusing page 4 plays the part of the empty feeder, which is why the last event carries
        // the number 4.
        if (page > 3)
            return false;
        // Rows come first here, so the page is 60 high and 40 wide; the greys are 50, 100 and 150.
        pixels = cv::Mat(60, 40, CV_8UC1, cv::Scalar(static_cast<double>(page * 50)));
        return true;
    });
    CScanXpress scanner;
    Batch batch(scanner, dir.path);
    ASSERT_TRUE(scanner.ScanBatch()) << scanner.GetScanErrorString().GetString();
    // The hook is static and would outlive this scanner, so it is taken back for the tests that
    // scan from the backend itself.
    CScanXpress::SetTestPageHook(nullptr);
    // The first status comes once, before any page. Each page then gives before, after and status
    // 100, and the refused fourth page raises no "before".
    const std::vector<std::string> expected = {"status 0", "before 1",   "after 1",    "status 100",
                                               "before 2", "after 2",    "status 100", "before 3",
                                               "after 3",  "status 100", "empty 4"};
    EXPECT_EQ(batch.events, expected);
    for (const std::thread::id& id : batch.threads)
        EXPECT_EQ(id, std::this_thread::get_id());
    for (int page = 1; page <= 3; ++page) {
        const cv::Mat read =
            cv::imread((dir.path / ("p" + std::to_string(page) + ".tif")).string(), cv::IMREAD_UNCHANGED);
        // cv::Size takes the width first, the reverse of the Mat constructor in the hook.
        ASSERT_EQ(read.size(), cv::Size(40, 60));
        // An exact match, so the file must hold the pixels without loss.
        EXPECT_EQ(read.at<unsigned char>(10, 10), page * 50);
    }
    EXPECT_EQ(scanner.GetScanErrorCode(), 0);
    // The test chose no device; the batch settled on the first of the two configured ones.
    EXPECT_EQ(scanner.GetScanName(), CString("test:0"));
}

TEST(ScanXpressTest, CancelEndsTheBatchWith1009AndTheNextBatchRunsAgain) {
    SaneTestConfig config;
    Folder dir;
    // Accepts six pages and leaves their pixels as passed, since this test looks at the events
    // alone.
    CScanXpress::SetTestPageHook([](long page, cv::Mat&) { return page <= 6; });
    CScanXpress scanner;
    Batch batch(scanner, dir.path);
    // Stop given from another thread while the second page is handled.
    batch.onAfter = [&](long page) {
        // The join makes Cancel return before the handler does, so the result doesn't hang on
        // timing. It also means that Cancel must not wait for the batch, which is itself waiting
        // in this handler.
        if (page == 2)
            std::thread([&] { scanner.Cancel(false); }).join();
    };
    EXPECT_FALSE(scanner.ScanBatch());
    EXPECT_EQ(scanner.GetScanErrorCode(), CScanXpress::kErrorCancel);
    // A cancelled batch neither finishes page 3 nor reports an empty feeder in its place.
    EXPECT_EQ(std::count(batch.events.begin(), batch.events.end(), "after 3"), 0);
    EXPECT_EQ(std::count(batch.events.begin(), batch.events.end(), "empty 3"), 0);

    batch.events.clear();
    // With the handler still set, page 2 of the second batch would cancel that one too.
    batch.onAfter = nullptr;
    EXPECT_TRUE(scanner.ScanBatch());
    // The hook refuses page 7, so an earlier end would mean that the cancellation had outlasted
    // its batch.
    EXPECT_EQ(batch.events.back(), "empty 7");
    EXPECT_EQ(scanner.GetScanErrorCode(), 0);
    CScanXpress::SetTestPageHook(nullptr);
}

TEST(ScanXpressTest, APageThatCannotBeWrittenFailsTheBatch) {
    SaneTestConfig config;
    CScanXpress scanner;
    Batch batch(scanner, "/nonexistent/karvelo/folder");
    EXPECT_FALSE(scanner.ScanBatch());
    EXPECT_EQ(scanner.GetScanErrorCode(), CScanXpress::kErrorWrite);
    // The error text is the path that beforeScan set for the page, so a user can see which file
    // failed.
    EXPECT_EQ(scanner.GetScanErrorString(), CString("/nonexistent/karvelo/folder/p1.tif"));
    // "after" stands for a page that was written, so a failed write must not raise it.
    EXPECT_EQ(std::count(batch.events.begin(), batch.events.end(), "after 1"), 0);
}

TEST(ScanXpressTest, TheDeviceChoiceAndItsOptionsComeBackFromTheSettingsFile) {
    SaneTestConfig config;
    Folder dir;
    const fs::path file = dir.path / "scan_settings.ini";
    {
        // This scanner ends with the block, so the one below can learn the device and options from
        // the file alone.
        CScanXpress scanner;
        std::vector<CString> offered;
        scanner.SetChooser([&](const std::vector<CString>& names, int current) {
            offered = names;
            // -1 tells the chooser that no device is selected yet; the 1 it returns picks
            // "test:1".
            EXPECT_EQ(current, -1);
            return 1;
        });
        scanner.SetScanName();
        EXPECT_EQ(offered, (std::vector<CString>{"test:0", "test:1"}));
        EXPECT_EQ(scanner.GetScanName(), CString("test:1"));
        ASSERT_TRUE(scanner.SaveSettings(file.c_str()));
        // Saving into a missing folder fails and does not create it.
        EXPECT_FALSE(scanner.SaveSettings((dir.path / "missing" / "x.ini").c_str()));
    }
    std::string text = ReadText(file);
    EXPECT_NE(text.find("device=test:1\n"), std::string::npos);
    EXPECT_NE(text.find("\nsource=Flatbed\n"), std::string::npos);
    // The feeder source (empty after ten pages on this backend) and 75 dpi.
    text.replace(text.find("source=Flatbed"), 14, "source=Automatic Document Feeder");
    // The leading newline ties the match to the start of a line. The search for the line's end
    // starts at res + 1, because from res it would find that same newline and replace nothing.
    const size_t res = text.find("\nresolution=");
    text.replace(res, text.find('\n', res + 1) - res, "\nresolution=75.000000");
    std::ofstream(file) << text;

    CScanXpress scanner;
    EXPECT_FALSE(scanner.LoadSettings((dir.path / "none.ini").c_str()));
    ASSERT_TRUE(scanner.LoadSettings(file.c_str()));
    EXPECT_EQ(scanner.GetScanName(), CString("test:1"));
    ASSERT_TRUE(scanner.SaveSettings((dir.path / "again.ini").c_str()));
    // Equal to the last byte, so the edit above has to write the number as the scanner does, with
    // six decimals.
    EXPECT_EQ(ReadText(dir.path / "again.ini"), text);
    Batch batch(scanner, dir.path);
    ASSERT_TRUE(scanner.ScanBatch()) << scanner.GetScanErrorString().GetString();
    // Ten sheets are read and the eleventh request finds no paper; the flatbed would not have run
    // empty like this.
    EXPECT_EQ(batch.events.back(), "empty 11");
    EXPECT_TRUE(fs::exists(dir.path / "p10.tif"));
}

}  // namespace
