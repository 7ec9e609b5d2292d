/*
 * Drives CTwain1 against SANE's test backend and checks the pages, signals and files of its runs.
 * Each test writes the backend's settings before it creates the scanner; those that run a scan
 * then open the manager, choose and open a source, and set the page count before AcquireImages.
 * That call only starts the run: the results come as signals, which a Recorder counts while
 * WaitFor keeps the Qt event loop turning. A test that follows a run therefore waits for RunEnded
 * before it looks at the totals.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <filesystem>
#include <functional>
#include <opencv2/imgcodecs.hpp>
#include <thread>

#include "SaneTestConfig.h"
#include "scanner/Twain1.h"

namespace {

// Builds the application object at the first call and leaves it alive to the end of the process.
// The arguments are static because QCoreApplication keeps referring to argc and argv for as long
// as it exists.
QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "scanner-test";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);
    return *app;
}

// Runs the event loop until `done` or ten seconds.
bool WaitFor(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    // The condition is asked before each round of at most 20 ms of event handling, so a run that
    // is already over returns at once.
    while (!done() && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more, so that an event handled in the last round before the time limit still
    // counts.
    return done();
}

// What a run delivered, in order, and on which thread.
struct Recorder {
    // The lambdas are connected without a receiver object, so Qt calls them directly on the thread
    // that emits the signal; that is the thread the checks below see. They capture this, so the
    // Recorder must not move or end while signals can still come.
    explicit Recorder(CTwain1& scanner) {
        QObject::connect(&scanner, &CTwain1::ImageReady, [this] {
            ++images;
            // Once false it stays false: a single signal from another thread is enough to fail the
            // check at the end.
            onUiThread = onUiThread && QThread::currentThread() == App().thread();
            // Called after the count went up, so the callback can compare images with the
            // scanner's own count.
            if (onImage)
                onImage();
        });
        QObject::connect(&scanner, &CTwain1::ScanAborted, [this](const QString& reason) {
            ++aborted;
            abortReason = reason;
            onUiThread = onUiThread && QThread::currentThread() == App().thread();
        });
        QObject::connect(&scanner, &CTwain1::RunEnded, [this] {
            ++ended;
            onUiThread = onUiThread && QThread::currentThread() == App().thread();
        });
    }
    int images = 0, aborted = 0, ended = 0;
    bool onUiThread = true;
    QString abortReason;
    std::function<void()> onImage;
};

class Twain1Test : public ::testing::Test {
protected:
    // The application object must exist before a scanner delivers signals through the event loop.
    void SetUp() override { App(); }

    // Opens SANE, chooses source `index` and opens it.
    static void OpenSource(CTwain1& scanner, int index = 0) {
        ASSERT_TRUE(scanner.OpenSourceManager());
        scanner.SetSourceIndex(index);
        // This reads 1 once the chosen index names a listed source, and 0 without a choice or
        // outside the list.
        ASSERT_EQ(scanner.GetIntProperty21(), 1);
        ASSERT_TRUE(scanner.InvokeBoolMethod22()) << scanner.GetLastError().GetString();
    }
};

TEST_F(Twain1Test, ListsOnlyTheSourcesOfItsOwnConfiguration) {
    SaneTestConfig config;
    CTwain1 scanner;
    ASSERT_TRUE(scanner.OpenSourceManager());
    ASSERT_EQ(scanner.GetSourceCount(), 2);
    EXPECT_EQ(scanner.GetSourceName(0), CString("test:0"));
    EXPECT_EQ(scanner.GetSourceName(1), CString("test:1"));
    EXPECT_EQ(scanner.GetDefaultSourceIndex(), 0);
    // With two sources the valid indexes are 0 and 1; one past the end gives an empty name.
    EXPECT_EQ(scanner.GetSourceName(2), CString());
    // No source chosen, or one outside the list: nothing opens.
    EXPECT_EQ(scanner.GetIntProperty21(), 0);
    scanner.SetSourceIndex(5);
    EXPECT_EQ(scanner.GetIntProperty21(), 0);
    EXPECT_FALSE(scanner.InvokeBoolMethod22());
    EXPECT_FALSE(scanner.AcquireImages());
    // The manager closes normally although no source was opened.
    EXPECT_TRUE(scanner.CloseSourceManager());
}

TEST_F(Twain1Test, RunReadsThePagesAskedForAndEndsOnce) {
    SaneTestConfig config;
    // Lies inside the configuration folder, so it is deleted with it when the program's static
    // objects are destroyed.
    const std::filesystem::path out = SaneTestConfig::Dir() / "out";
    std::filesystem::create_directories(out);
    CTwain1 scanner;
    OpenSource(scanner, 1);
    Recorder events(scanner);
    // Each event makes exactly its own page the newest.
    events.onImage = [&] { EXPECT_EQ(scanner.GetImageCount(), events.images); };
    scanner.SetIntProperty55(4);  // the page count + 1
    ASSERT_TRUE(scanner.AcquireImages());
    ASSERT_TRUE(WaitFor([&] { return events.ended == 1; }));
    EXPECT_EQ(events.images, 3);
    EXPECT_EQ(events.aborted, 0);
    EXPECT_TRUE(events.onUiThread);
    ASSERT_EQ(scanner.GetImageCount(), 3);
    EXPECT_EQ(scanner.GetImageBitDepth(0), 8);
    // Index 3 is one past the last page and gives 0.
    EXPECT_EQ(scanner.GetImageBitDepth(3), 0);

    // TIFF with the compression set, JPEG with the quality set; the files
    // decode to the page's size.
    const std::string tif = (out / "a.tif").string(), jpg = (out / "b.jpg").string();
    scanner.SetTiffCompression(5);
    ASSERT_TRUE(scanner.SaveImageToFile(0, tif.c_str()));
    scanner.SetJpegQuality(70);
    ASSERT_TRUE(scanner.SaveImageToFile(1, jpg.c_str()));
    // Neither an index without a page nor a missing folder may succeed. This call names the file
    // of page 0, which must still decode below.
    EXPECT_FALSE(scanner.SaveImageToFile(7, tif.c_str()));
    EXPECT_FALSE(scanner.SaveImageToFile(2, (out / "missing" / "c.tif").string().c_str()));
    const cv::Mat a = cv::imread(tif, cv::IMREAD_UNCHANGED), b = cv::imread(jpg, cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(a.size(), b.size());
    // After 114 the page's pixels are gone, its index stays.
    EXPECT_TRUE(scanner.InvokeBoolMethod114(0));
    // Without pixels there is nothing to save, yet the count stays 3 and the later pages keep
    // their numbers.
    EXPECT_FALSE(scanner.SaveImageToFile(0, tif.c_str()));
    EXPECT_EQ(scanner.GetImageCount(), 3);
}

TEST_F(Twain1Test, PixelTypeGivesTheBitDepthOfThePage) {
    SaneTestConfig config;
    struct Case {
        int pixelType;
        int bitDepth;
        int channels;
    };
    for (const Case& c : {Case{CTwain1::kPixelBlackWhite, 1, 1}, Case{CTwain1::kPixelGrey, 8, 1},
                          Case{CTwain1::kPixelColour, 24, 3}}) {
        SCOPED_TRACE(c.pixelType);
        // A fresh scanner for each case, so no setting carries over from the pixel type before.
        CTwain1 scanner;
        OpenSource(scanner);
        Recorder events(scanner);
        scanner.SetPixelType(c.pixelType);
        scanner.SetResolution(75);
        // 2 asks for one page, as the value is the page count plus one.
        scanner.SetIntProperty55(2);
        ASSERT_TRUE(scanner.AcquireImages());
        ASSERT_TRUE(WaitFor([&] { return events.ended == 1; }));
        ASSERT_EQ(scanner.GetImageCount(), 1);
        // Colour counts all three channels of 8 bits, which makes 24.
        EXPECT_EQ(scanner.GetImageBitDepth(0), c.bitDepth);
        const std::string file = (SaneTestConfig::Dir() / "p.tif").string();
        ASSERT_TRUE(scanner.SaveImageToFile(0, file.c_str()));
        const cv::Mat page = cv::imread(file, cv::IMREAD_UNCHANGED);
        EXPECT_EQ(page.channels(), c.channels);
        // 30 mm at 75 dpi.
        EXPECT_NEAR(page.cols, 89, 2);
    }
}

TEST_F(Twain1Test, FeederEndsTheRunWhenEmpty) {
    // The test device's feeder holds ten sheets; asking for more ends
    // normally after the tenth.
    SaneTestConfig config;
    CTwain1 scanner;
    OpenSource(scanner);
    Recorder events(scanner);
    scanner.SetDuplex(true);  // no duplex source offered: the feeder
    // Asks for 14 pages, more than the feeder holds, so it is the paper that ends the run.
    scanner.SetIntProperty55(15);
    ASSERT_TRUE(scanner.AcquireImages());
    ASSERT_TRUE(WaitFor([&] { return events.ended == 1; }));
    EXPECT_EQ(events.images, 10);
    // An empty feeder is a normal end and must not be reported as an abort.
    EXPECT_EQ(events.aborted, 0);
}

TEST_F(Twain1Test, StopDuringARunAbortsAndEnds) {
    // Small reads with a pause after each stretch the pages out, so the stop falls in the middle
    // of the run.
    SaneTestConfig config(
        {"read-delay true", "read-delay-duration 60000", "read-limit true", "read-limit-size 2048"});
    CTwain1 scanner;
    OpenSource(scanner);
    Recorder events(scanner);
    // Stop at the first page; the page then in hand is still read to its
    // end, so its event may come after the run has ended.
    events.onImage = [&] {
        if (events.images == 1) {
            EXPECT_TRUE(scanner.InvokeBoolMethod33());
        }
    };
    // Asks for ten pages; fewer than ten images below show that the stop cut the run short.
    scanner.SetIntProperty55(11);
    ASSERT_TRUE(scanner.AcquireImages());
    EXPECT_FALSE(scanner.AcquireImages());  // one run at a time
    ASSERT_TRUE(WaitFor([&] { return events.ended == 1; }));
    EXPECT_GE(events.images, 1);
    EXPECT_LT(events.images, 10);
    EXPECT_EQ(events.aborted, 1);
    // A stop asked for by the caller carries no reason, unlike the abort of a failing device.
    EXPECT_TRUE(events.abortReason.isEmpty());
    EXPECT_FALSE(scanner.IsAcquiring());
    EXPECT_FALSE(scanner.InvokeBoolMethod33());  // nothing left to stop
}

TEST_F(Twain1Test, FailingDeviceAbortsWithItsReasonAndEnds) {
    // The backend answers reads with an I/O error, so the source opens and the run starts, but no
    // page comes.
    SaneTestConfig config({"enable-test-options true", "read-status-code \"SANE_STATUS_IO_ERROR\""});
    CTwain1 scanner;
    OpenSource(scanner);
    Recorder events(scanner);
    scanner.SetIntProperty55(4);
    // Still true: the failure shows up during the run and is reported by ScanAborted, followed by
    // RunEnded.
    ASSERT_TRUE(scanner.AcquireImages());
    ASSERT_TRUE(WaitFor([&] { return events.ended == 1; }));
    EXPECT_EQ(events.images, 0);
    EXPECT_EQ(events.aborted, 1);
    EXPECT_FALSE(events.abortReason.isEmpty());
    EXPECT_FALSE(scanner.GetLastError().IsEmpty());
    EXPECT_TRUE(events.onUiThread);
}

TEST_F(Twain1Test, DestroyingTheScannerDuringARunLeavesNoThread) {
    SaneTestConfig config(
        {"read-delay true", "read-delay-duration 50000", "read-limit true", "read-limit-size 1024"});
    // Held by pointer so that the test can choose the moment of destruction.
    auto scanner = std::make_unique<CTwain1>();
    OpenSource(*scanner);
    scanner->SetIntProperty55(11);
    ASSERT_TRUE(scanner->AcquireImages());
    // Gives the run time to get going. No events are processed meanwhile, so anything queued for
    // the scanner is still waiting when it is destroyed.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    scanner.reset();                    // stops and joins the run
    QCoreApplication::processEvents();  // nothing queued for the dead object runs
}

}  // namespace
