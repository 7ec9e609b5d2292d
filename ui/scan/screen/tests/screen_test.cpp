// The recognition screen driven offscreen as an operator drives it, against
// the test server: a one-page template drawn and labelled over a generated
// blank sheet, a folder of filled sheets, the run with its lists, counters
// and progress while the UI thread keeps working, Stop and resume, closing
// refused during a run, a template saved elsewhere, the commands other
// screens plug into, and screenshots of the form and dialogs 428 and 431.
#include "ScreenFixture.h"

#include "afx/profile.h"
#include "element/IdenParms.h"
#include "element/Page.h"
#include "ui/shell/services/RecognitionParameters.h"

namespace {

TEST_F(RecognitionScreenTest, FolderRunAsAnOperatorDrivesIt) {
    // One reader, so that the Stop below lands while sheets are still to
    // come; runs read ahead by several threads are stopped in their own tests.
    ASSERT_TRUE(WritePrivateProfileString("run", "worker_threads", "1", (m_folder + "/config.ini").GetString()));
    CIdenParms parms;
    ASSERT_TRUE(ReadRecognitionParameters(m_folder, parms, nullptr));
    ASSERT_EQ(ConfiguredRunThreads(), 1);
    const std::string sheets = WriteSheets(kSheets);
    CMySQLOperation op;
    op.m_error_info = "sx_lk_error_info";
    ASSERT_TRUE(RunSql(op.create_table(kTableError).str(), m_db.str()));
    CIdentificationFormView* view = OpenScreen();
    ASSERT_NE(view, nullptr);
    CChildFrame* child = FrameOf(view);
    EXPECT_EQ(Frame().m_recognitionWindowOpen.load(), 1);
    // A second 32911 opens nothing: it brings the open screen forward.
    CChildFrame* start = Frame().OpenStartPage("start");
    ASSERT_NE(start, nullptr);
    SpinEvents(20);
    ASSERT_EQ(Frame().GetMdiArea()->activeSubWindow(), start);
    m_responder->Clear();
    Frame().Router().SendCommand(32911);
    SpinEvents(20);
    EXPECT_TRUE(m_responder->Texts().empty()) << m_responder->LastText();
    EXPECT_EQ(Frame().GetMdiArea()->activeSubWindow(), child);
    start->close();
    SpinEvents(20);
    EXPECT_EQ(Frame().GetMdiArea()->subWindowList().size(), 1);

    // Only subjects with a template are listed; nothing runs before one is chosen.
    auto* tree = FindControl<QTreeWidget>(view, 1219);
    ASSERT_EQ(tree->topLevelItem(0)->childCount(), 1);
    EXPECT_FALSE(Enabled(view, 1224));
    ChooseSubject(view);
    ASSERT_EQ(view->GetSubject(), m_course);
    ASSERT_NE(view->GetDataset(), nullptr);
    // The runs read the template pages from their files: the subject's
    // pages are left holding no image of the screen's.
    ASSERT_GT(m_course->size(), 0);
    for (int t = 0; t < m_course->size(); ++t)
        for (int p = 0; p < m_course->item(t)->size(); ++p)
            EXPECT_EQ(dynamic_cast<CPage&>(*m_course->item(t)->item(p)).GetImage(), nullptr) << t << "/" << p;
    EXPECT_TRUE(Enabled(view, 1224));
    EXPECT_FALSE(Enabled(view, 1225));
    EXPECT_EQ(FindControl<QLineEdit>(view, 1449)->text(), "已識別正確: 0,異常: 0");
    // The state table of the buttons.
    const std::vector<int> ids{1220, 1221, 1419, 1229, 1223, 1224, 1670, 1227, 1228, 1226, 1231, 1490, 1225};
    const auto enabled = [&] {
        std::vector<int> on;
        for (int id : ids)
            if (Enabled(view, id))
                on.push_back(id);
        return on;
    };
    view->SetControlsState(1);
    EXPECT_EQ(enabled(), (std::vector<int>{1490, 1225}));
    view->SetControlsState(2);
    EXPECT_EQ(enabled(), std::vector<int>{});
    view->SetControlsState(0);
    EXPECT_EQ(enabled(), std::vector<int>(ids.begin(), ids.end() - 1));
    EXPECT_EQ(FindControl<CColorStatic>(view, 1503)->OnCtlColor(), ToQColor(0xEDFFFF));

    // Folder input, the folder typed in, Start.
    Click(view, 1221);
    auto* edit = FindControl<QLineEdit>(view, 1222);
    ASSERT_TRUE(edit->isVisible());
    QTest::keyClicks(edit, QString::fromStdString(sheets));
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(10);
    m_responder->Clear();
    Click(view, 1224);
    EXPECT_EQ(Frame().m_recognitionIdle.load(), 0);
    EXPECT_TRUE(Enabled(view, 1225));
    EXPECT_FALSE(Enabled(view, 1224));
    EXPECT_TRUE(Enabled(view, 1490)) << "the upload may be opened during a run";
    // Closing while it runs is refused.
    child->close();
    SpinEvents(10);
    EXPECT_TRUE(Told(288));
    EXPECT_EQ(Frame().GetMdiArea()->subWindowList().size(), 1);
    // A subject click during the run is refused too.
    m_responder->Clear();
    ChooseSubject(view);
    EXPECT_TRUE(Told(61374));

    // Two sheets in: the lists, status line, counter and progress moved while
    // the UI thread kept serving its timer. Then Stop.
    CResultListView* results = view->GetResultList();
    CErrorListView* errors = view->GetErrorList();
    ASSERT_TRUE(SpinUntil(
        [&] { return results->Grid()->GetRowCount() + errors->Grid()->GetRowCount() - 2 >= 2; }, 60000));
    Click(view, 1225);
    if (view->RunThreadActive()) {
        EXPECT_EQ(Frame().m_recognitionIdle.load(), 0) << "held until the thread has ended";
    }
    ASSERT_TRUE(SpinUntil([&] { return !view->RunThreadActive(); }, 60000));
    EXPECT_EQ(Frame().m_recognitionIdle.load(), 1);
    const int firstPart = ResultRows() + ErrorRows();
    const int firstResults = ResultRows();
    EXPECT_GE(firstPart, 2);
    EXPECT_LT(firstPart, kSheets);
    EXPECT_NE(FindControl<QLineEdit>(view, 1449)->text().indexOf("已正確識別"), -1);
    auto* progress = FindControl<QProgressBar>(view, 1671);
    EXPECT_EQ(progress->maximum(), kSheets);
    EXPECT_EQ(progress->value(), firstPart);
    EXPECT_EQ(Frame().Status().Get().countText,
              CString(QString("%1/%2").arg(firstPart).arg(kSheets).toStdString()));

    // Start again: the run goes on at the next sheet. A pause holds it
    // between sheets (the thread waits, it is not suspended); Start resumes.
    m_responder->Clear();
    Click(view, 1224);
    view->OnCmdMsg(1230);
    EXPECT_EQ(FindControl<QPushButton>(view, 1224)->text(), Text(61385));
    EXPECT_FALSE(Enabled(view, 1225));
    // Time for a sheet in progress to finish, then nothing more comes.
    SpinEvents(1500);
    const int whilePaused = ResultRows() + ErrorRows();
    SpinEvents(600);
    EXPECT_EQ(ResultRows() + ErrorRows(), whilePaused);
    EXPECT_TRUE(view->RunThreadActive());
    view->OnCmdMsg(1224);
    EXPECT_EQ(FindControl<QPushButton>(view, 1224)->text(), Text(61384));
    ASSERT_TRUE(SpinUntil([&] { return !view->RunThreadActive() && Told(183); }, 120000));
    EXPECT_EQ(ResultRows() + ErrorRows(), kSheets) << "no sheet read twice";
    EXPECT_GT(ResultRows(), 0);
    EXPECT_EQ(results->Grid()->GetRowCount() - 1, ResultRows() - firstResults) << "the list of this start";
    EXPECT_EQ(progress->value(), kSheets);
    EXPECT_EQ(Frame().m_recognitionIdle.load(), 1);
    EXPECT_TRUE(Enabled(view, 1224));
    timer.stop();
    EXPECT_GT(ticks, 10) << "the UI thread kept serving its timer";
    karvelo_test::SaveCaptioned(Frame(), QString("%1/recognition-703-run.png").arg(KARVELO_SCREENSHOT_DIR));

    // A template saved in the editor: 236, and a dataset built afresh.
    CTempletDataset* before = view->GetDataset();
    m_responder->Clear();
    Frame().m_changedCourse = m_course;
    Frame().m_templateChanged = 1;
    ASSERT_TRUE(SpinUntil([&] { return Told(236); }, 5000));
    SpinEvents(20);
    EXPECT_EQ(Frame().m_templateChanged.load(), 0);
    ASSERT_NE(view->GetDataset(), nullptr);
    EXPECT_NE(view->GetDataset(), before);

    // Idle now: the frame closes and the window-open flag drops.
    child->close();
    SpinEvents(50);
    EXPECT_EQ(Frame().GetMdiArea()->subWindowList().size(), 0);
    EXPECT_EQ(Frame().m_recognitionWindowOpen.load(), 0);
}

TEST_F(RecognitionScreenTest, AFailedReloadDropsTheDatasetSoStartRefuses) {
    CIdentificationFormView* view = OpenScreen();
    ASSERT_NE(view, nullptr);
    ChooseSubject(view);
    ASSERT_NE(view->GetDataset(), nullptr);
    // The template folder went away before the editor's save reached us.
    const fs::path info(m_course->GetTemplatePath().str());
    fs::rename(info, info.string() + ".gone");
    m_responder->Clear();
    Frame().m_changedCourse = m_course;
    Frame().m_templateChanged = 1;
    ASSERT_TRUE(SpinUntil([&] { return Told(61376); }, 5000));
    EXPECT_TRUE(Told(236));
    EXPECT_EQ(view->GetDataset(), nullptr);
    Click(view, 1221);
    QTest::keyClicks(FindControl<QLineEdit>(view, 1222), QString::fromStdString(m_folder.str()));
    m_responder->Clear();
    Click(view, 1224);
    EXPECT_EQ(m_responder->Texts(), std::vector<CString>{Text(61387)});
    EXPECT_FALSE(view->RunThreadActive());
    EXPECT_EQ(Frame().m_recognitionIdle.load(), 1);
}

TEST_F(RecognitionScreenTest, PageCodesChooseTheRunByLeaves) {
    const std::string sheets = WriteSheets(2);
    CMySQLOperation op;
    op.m_result_info = "sx_lk_result_info";
    op.m_error_info = "sx_lk_error_info";
    ASSERT_TRUE(RunSql(op.create_table(kTableResult).str(), m_db.str()));
    ASSERT_TRUE(RunSql(op.create_table(kTableError).str(), m_db.str()));
    CIdentificationFormView* view = OpenScreen();
    ASSERT_NE(view, nullptr);
    ChooseSubject(view);
    // A first template whose leaves carry page codes and numbers on two
    // pages is read leaf by leaf; these sheets have neither, so every leaf
    // fails and nothing is recorded as a whole sheet.
    auto* first = dynamic_cast<CTemplate*>(m_course->item(0));
    ASSERT_NE(first, nullptr);
    first->m_pageNumbers = {1, 2};
    first->m_examIdPages = {0, 1};
    Click(view, 1221);
    QTest::keyClicks(FindControl<QLineEdit>(view, 1222), QString::fromStdString(sheets));
    m_responder->Clear();
    Click(view, 1224);
    EXPECT_EQ(Frame().m_recognitionIdle.load(), 0);
    ASSERT_TRUE(SpinUntil([&] { return !view->RunThreadActive(); }, 60000));
    EXPECT_EQ(Frame().m_recognitionIdle.load(), 1);
    EXPECT_EQ(ResultRows(), 0);
    EXPECT_GE(ErrorRows(), 1);
    for (const auto& row : QueryRows("SELECT error_type FROM sx_lk_error_info", m_db.str()))
        EXPECT_TRUE(row[0] == "5" || row[0] == "6") << row[0];
    // The template saved again as it was drawn (one admission page, no page
    // codes): the plain folder run reads the sheets whole, from the first
    // one, as the leaves counted before mean nothing to it.
    ASSERT_TRUE(RunSql("DELETE FROM sx_lk_error_info", m_db.str()));
    Frame().m_changedCourse = m_course;
    Frame().m_templateChanged = 1;
    ASSERT_TRUE(SpinUntil([&] { return Told(236); }, 5000));
    EXPECT_EQ(view->Flags()->resumeIndex.load(), -1);
    Click(view, 1224);
    ASSERT_TRUE(SpinUntil([&] { return !view->RunThreadActive(); }, 60000));
    EXPECT_EQ(ResultRows(), 2);
}

TEST_F(RecognitionScreenTest, ClearsAskFirstAndRefillTheLists) {
    CMySQLOperation op;
    op.m_result_info = "sx_lk_result_info";
    op.m_error_info = "sx_lk_error_info";
    ASSERT_TRUE(RunSql(op.create_table(kTableResult).str(), m_db.str()));
    ASSERT_TRUE(RunSql(op.create_table(kTableError).str(), m_db.str()));
    ASSERT_TRUE(
        RunSql("INSERT INTO sx_lk_error_info (error_type,image_path,way_flag) VALUES (3,'/a.jpg',0),"
               "(2,'/b.jpg?/c.jpg',0),(6,'/d.jpg',0)",
               m_db.str()));
    CIdentificationFormView* view = OpenScreen();
    ASSERT_NE(view, nullptr);
    ChooseSubject(view);
    CErrorListView* errors = view->GetErrorList();
    ASSERT_EQ(errors->Grid()->GetRowCount(), 4);
    EXPECT_EQ(errors->GetCellText(1, 1), Text(61305));
    EXPECT_EQ(errors->GetCellText(2, 1), Text(214));
    EXPECT_EQ(errors->GetCellText(3, 1), Text(203));
    EXPECT_EQ(FindControl<QLineEdit>(view, 1449)->text(), "已識別正確: 0,異常: 3");

    // Enter on both questions (their default, Cancel): nothing.
    m_responder->Clear();
    Click(view, 1226);
    EXPECT_EQ(m_responder->Texts(), (std::vector<CString>{Text(61392), Text(61393)}));
    EXPECT_EQ(ErrorRows(), 3);
    // Objective confirmed: every row goes, the lists empty, "完成".
    m_responder->Clear();
    m_responder->QueueAnswer(IDOK);
    m_responder->QueueAnswer(IDCANCEL);
    Click(view, 1226);
    EXPECT_TRUE(Told(183));
    EXPECT_EQ(ErrorRows(), 0);
    EXPECT_EQ(errors->Grid()->GetRowCount(), 1);
    EXPECT_EQ(FindControl<QLineEdit>(view, 1449)->text(), "已識別正確: 0,異常: 0");
}

TEST_F(RecognitionScreenTest, PluggedScreensGetWhatTheyNeed) {
    CMySQLOperation op;
    op.m_error_info = "sx_lk_error_info";
    ASSERT_TRUE(RunSql(op.create_table(kTableError).str(), m_db.str()));
    ASSERT_TRUE(
        RunSql("INSERT INTO sx_lk_error_info (error_type,image_path,way_flag) VALUES (3,'/a.jpg',0),"
               "(2,'/old.jpg?/new1.jpg;/new2.jpg',1)",
               m_db.str()));
    CIdentificationFormView* view = OpenScreen();
    ASSERT_NE(view, nullptr);
    ChooseSubject(view);

    // Nothing plugged in: each command says the screen is not in this build.
    for (int id : {1227, 1228, 1490}) {
        m_responder->Clear();
        Click(view, id);
        EXPECT_EQ(m_responder->Texts(), std::vector<CString>{Text(39144)}) << id;
    }
    Click(view, 1220);
    m_responder->Clear();
    Click(view, 1224);
    EXPECT_EQ(m_responder->Texts(), std::vector<CString>{Text(39144)}) << "scanner input";
    EXPECT_EQ(Frame().m_recognitionIdle.load(), 1);

    SeamLog log;
    RecognitionSeams().exceptionReview = [&log](QWidget* parent, CExamination* exam, CCourse* course,
                                                CTempletDataset* dataset) {
        log.calls.push_back("exception " + exam->GetOtherName().str() + " " + course->GetName().str());
        log.reviewDataset = dataset;
        log.reviewParent = parent;
        EXPECT_EQ(dataset->templateCount, 1);
        EXPECT_NE(dataset->templates[0].prepared, nullptr) << "prepared for the dialog";
        return IDOK;
    };
    RecognitionSeams().borderlineReview = [&log](QWidget*, CExamination*, CCourse* course,
                                                 CTempletDataset* ds) {
        log.calls.push_back("borderline " + course->GetName().str());
        EXPECT_NE(ds, nullptr);
        return IDCANCEL;
    };
    RecognitionSeams().singleSheetReview = [&log](const SingleSheetReview& review) {
        log.calls.push_back("sheet");
        log.lastSheet = review;
        return IDOK;
    };
    FakeUpload* upload = nullptr;
    RecognitionSeams().uploadDialog = [&log, &upload](QWidget*) {
        auto handle = std::make_unique<FakeUpload>(log);
        upload = handle.get();
        return handle;
    };

    Click(view, 1227);
    Click(view, 1228);
    ASSERT_EQ(log.calls.size(), 2u);
    EXPECT_EQ(log.calls[0], "exception " + m_db.str() + " 數學");
    EXPECT_EQ(log.calls[1], "borderline 數學");
    EXPECT_EQ(log.reviewParent, view);
    EXPECT_NE(log.reviewDataset, view->GetDataset()) << "a dataset of its own, released afterwards";

    // A double-click on the repeated-number line: the line as listed, the
    // new sheet's pages, kind 1, the screen's dataset. The review deletes a
    // settled sheet's row itself; the screen lists the table afresh.
    CErrorListView* errors = view->GetErrorList();
    const QPoint at = errors->Grid()->GetCellRect(2, 1).center();
    QTest::mouseClick(errors->Grid()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(errors->Grid()->viewport(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(SpinUntil([&] { return log.calls.size() == 3; }, 5000));
    EXPECT_EQ(log.lastSheet.imagePaths, "/new1.jpg;/new2.jpg");
    EXPECT_EQ(log.lastSheet.listedPaths, "/old.jpg?/new1.jpg;/new2.jpg");
    EXPECT_EQ(log.lastSheet.description, Text(214));
    EXPECT_EQ(log.lastSheet.errorKind, 1);
    EXPECT_EQ(log.lastSheet.dataset, view->GetDataset());
    EXPECT_EQ(log.lastSheet.exam, Frame().m_currentExam);
    EXPECT_EQ(log.lastSheet.course, m_course);
    EXPECT_EQ(ErrorRows(), 2) << "the screen leaves the row to the review";
    EXPECT_EQ(errors->Grid()->GetRowCount(), 3);
    // The anchor-failure line is kind 2.
    const QPoint first = errors->Grid()->GetCellRect(1, 1).center();
    QTest::mouseClick(errors->Grid()->viewport(), Qt::LeftButton, {}, first);
    QTest::mouseDClick(errors->Grid()->viewport(), Qt::LeftButton, {}, first);
    ASSERT_TRUE(SpinUntil([&] { return log.calls.size() == 4; }, 5000));
    EXPECT_EQ(log.lastSheet.errorKind, 2);

    // 1490: no student has a centre number yet, so the layout is offered.
    m_responder->Clear();
    m_responder->QueueAnswer(IDCANCEL);
    Click(view, 1490);
    EXPECT_EQ(m_responder->Texts(), std::vector<CString>{Text(61334)});
    ASSERT_TRUE(RunSql("INSERT INTO stu_info (stu_name,stu_admission,stu_center_no) VALUES ('a','1','01')",
                       m_db.str()));
    Click(view, 1490);
    ASSERT_EQ(log.calls.back(), "upload open " + m_db.str() + " 數學");
    EXPECT_EQ(log.paperId, "P77");
    // While it uploads, the same dialog comes to the front.
    upload->uploading = true;
    Click(view, 1490);
    EXPECT_EQ(log.calls.back(), "upload show");
}

TEST_F(RecognitionScreenTest, TheProgramsReviewAndUploadDialogsOpenFromTheScreen) {
    InstallRecognitionScreen();
    CIdentificationFormView* view = OpenScreen();
    ASSERT_NE(view, nullptr);
    ChooseSubject(view);
    karvelo_test::ModalScript script;
    script.Then([](CDialog& d) {
        EXPECT_EQ(d.GetTemplateId(), 363);
        d.reject();
    });
    m_responder->Clear();
    Click(view, 1227);
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(script.Shown(), std::vector<int>{363});
    ASSERT_TRUE(RunSql("INSERT INTO stu_info (stu_name,stu_admission,stu_center_no) VALUES ('a','1','01')",
                       m_db.str()));
    Click(view, 1490);
    SpinEvents(20);
    CDialog* upload = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<CDialog*>(w); d && d->GetTemplateId() == 432 && d->isVisible())
            upload = d;
    ASSERT_NE(upload, nullptr);
    EXPECT_FALSE(upload->isModal());
}

TEST_F(RecognitionScreenTest, ReviewCommandsOpenTheReviewsAndTheBatch) {
    InstallRecognitionScreen();
    InstallBatchProcessing();
    CMySQLOperation op;
    op.m_result_info = "sx_lk_result_info";
    op.m_error_info = "sx_lk_error_info";
    ASSERT_TRUE(RunSql(op.create_table(kTableResult).str(), m_db.str()));
    ASSERT_TRUE(RunSql(op.create_table(kTableError).str(), m_db.str()));
    ASSERT_TRUE(
        RunSql("INSERT INTO sx_lk_error_info (error_type,image_path,way_flag) VALUES (3,'/a.jpg',0),"
               "(2,'/old.jpg?/new1.jpg;/new2.jpg',1)",
               m_db.str()));
    CIdentificationFormView* view = OpenScreen();
    ASSERT_NE(view, nullptr);
    ChooseSubject(view);
    CErrorListView* errors = view->GetErrorList();
    ASSERT_EQ(errors->Grid()->GetRowCount(), 3);

    // 1228: the borderline review.
    karvelo_test::ModalScript borderline;
    borderline.Then([](CDialog& d) { d.reject(); });
    m_responder->Clear();
    Click(view, 1228);
    EXPECT_EQ(borderline.Shown(), std::vector<int>{365});
    EXPECT_FALSE(Told(39144));

    // 1227, the anchor failures, batch: dialog 417 on that category and
    // subject, listing the failed sheet.
    int batchType = -2;
    std::vector<CString> batchPaths;
    karvelo_test::ModalScript review;
    review.Then([](CDialog& d) {
        auto* types = d.GetDlgItem<QComboBox>(1483);
        ASSERT_NE(types, nullptr);
        types->setCurrentIndex(1);
        emit types->activated(1);
        QTest::mouseClick(d.GetDlgItem<QPushButton>(1266), Qt::LeftButton);
        d.reject();
    });
    review.Then([&](CDialog& d) {
        auto& batch = dynamic_cast<CManageBatchProcessingDlg&>(d);
        batchType = batch.GetDlgItem<QComboBox>(1483)->currentIndex();
        for (const CSheetImageEntry& e : batch.Entries())
            batchPaths.push_back(e.paths);
        d.reject();
    });
    Click(view, 1227);
    EXPECT_TRUE(review.Done());
    EXPECT_EQ(review.Shown(), (std::vector<int>{363, 417}));
    EXPECT_EQ(batchType, kBatchAnchorFailure);
    EXPECT_EQ(batchPaths, std::vector<CString>{"/a.jpg"});

    // A double-click on the repeated sheet's line: dialog 436; once it is
    // settled the row is gone (deleted once, so no complaint) and the list
    // and counts are read again.
    karvelo_test::ModalScript single;
    single.Then([](CDialog& d) { d.accept(); });
    m_responder->Clear();
    const QPoint at = errors->Grid()->GetCellRect(2, 1).center();
    QTest::mouseClick(errors->Grid()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(errors->Grid()->viewport(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(SpinUntil([&] { return single.Done(); }, 5000));
    SpinEvents(20);
    EXPECT_EQ(single.Shown(), std::vector<int>{436});
    EXPECT_TRUE(m_responder->Texts().empty()) << m_responder->Texts().front().str();
    EXPECT_EQ(QueryRows("SELECT error_type FROM sx_lk_error_info", m_db.str()),
              (std::vector<std::vector<std::string>>{{"3"}}));
    ASSERT_EQ(errors->Grid()->GetRowCount(), 2);
    EXPECT_EQ(errors->GetCellText(1, 2), "/a.jpg");
    EXPECT_EQ(FindControl<QLineEdit>(view, 1449)->text(), "已識別正確: 0,異常: 1");
}

TEST_F(RecognitionScreenTest, OptionsAreStoredWithTheSubject) {
    CIdentificationFormView* view = OpenScreen();
    ASSERT_NE(view, nullptr);
    ChooseSubject(view);
    karvelo_test::ModalScript script;
    script.Then([](CDialog& d) {
        EXPECT_EQ(d.GetTemplateId(), 431);
        auto* fine = d.GetDlgItem<QCheckBox>(1626);
        EXPECT_FALSE(fine->isChecked());
        EXPECT_TRUE(d.GetDlgItem<QCheckBox>(1618)->isChecked());
        EXPECT_TRUE(d.GetDlgItem<QCheckBox>(1619)->isChecked());
        fine->setChecked(true);
        d.GetDlgItem<QCheckBox>(1619)->setChecked(false);
        QTest::mouseClick(d.GetDlgItem<QPushButton>(1), Qt::LeftButton);
    });
    m_responder->Clear();
    Click(view, 1670);
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(m_course->GetIsAdjustment(), 1);
    EXPECT_EQ(view->m_rotationRetry, 0);
    EXPECT_EQ(view->m_pageOrderTrials, 1);
    EXPECT_EQ(QueryRows("SELECT scan_config FROM course_info", m_db.str())[0][0],
              m_course->GetScanConfigString().str());
    EXPECT_TRUE(m_responder->Texts().empty());
    // A subject the exam holds no row of: said, not passed over.
    ASSERT_TRUE(RunSql("DELETE FROM course_info", m_db.str()));
    script.Then([](CDialog& d) { QTest::mouseClick(d.GetDlgItem<QPushButton>(1), Qt::LeftButton); });
    Click(view, 1670);
    EXPECT_EQ(m_responder->Texts(), std::vector<CString>{Text(37401)});
}

TEST_F(RecognitionScreenTest, SummaryShowsTheHallAndAnswersContinueOrStop) {
    ASSERT_TRUE(
        RunSql("INSERT INTO stu_info (stu_name,stu_admission,stu_center_no,stu_type) VALUES "
               "('a','1','07','理科'),('b','2','07','理科'),('c','3','07','理科')",
               m_db.str()));
    CMySQLOperation op;
    op.m_result_info = "sx_lk_result_info";
    ASSERT_TRUE(RunSql(op.create_table(kTableResult).str(), m_db.str()));
    ASSERT_TRUE(RunSql("INSERT INTO sx_lk_result_info (stu_admission,status_mult) VALUES ('1','1'),('2','0')",
                       m_db.str()));
    CIdentificationFormView* view = OpenScreen();
    ASSERT_NE(view, nullptr);
    ChooseSubject(view);
    m_course->SetIsMatchStuInfo(1);
    for (int lang : {kLangTraditional, kLangSimplified, kLangEnglish}) {
        SetUiLanguage(lang);
        CConfirmScanInfoDlg dlg(&Frame());
        dlg.m_resultTable = "sx_lk_result_info";
        dlg.m_errorTable = "sx_lk_error_info";
        dlg.m_exam = Frame().m_currentExam;
        dlg.m_course = m_course;
        dlg.m_view = view;
        dlg.m_verificationMode = 1;
        dlg.m_containAll = 1;
        dlg.m_hallName = "東區";
        dlg.m_centreNo = "07";
        dlg.m_database = view->DatabaseSettings();
        CStudent missing;
        missing.m_hasSheet = 0;
        dlg.m_students["3"] = missing;
        dlg.InitDialogOnce();
        EXPECT_EQ(dlg.GetDlgItemText(1551), "3");
        EXPECT_EQ(dlg.GetDlgItemText(1552), "2");
        EXPECT_EQ(dlg.GetDlgItemText(1557), "1");
        EXPECT_EQ(dlg.GetDlgItemText(1556), "1");
        EXPECT_EQ(dlg.GetDlgItemText(1562), "0") << "no error table yet: none";
        EXPECT_FALSE(dlg.GetDlgItem(1560)->isVisible());
        EXPECT_FALSE(dlg.GetDlgItem(1565)->isEnabled());
        dlg.resize(560, 380);
        karvelo_test::SaveCaptioned(
            dlg, QString("%1/recognition-428-%2.png").arg(KARVELO_SCREENSHOT_DIR, LangName(lang)));
        QTest::mouseClick(dlg.GetDlgItem<QPushButton>(1), Qt::LeftButton);
        EXPECT_EQ(dlg.m_result, 2) << "one student of the hall has no sheet yet";
    }
    SetUiLanguage(kLangTraditional);
    // Stop empties the screen's cache though the dialog holds a copy.
    CConfirmScanInfoDlg stop(&Frame());
    stop.SetFromScreen(*view);
    EXPECT_EQ(stop.m_result, 1) << "preset from the screen's scanning flag";
    EXPECT_EQ(stop.m_resultTable, "sx_lk_result_info");
    EXPECT_EQ(stop.m_course, m_course);
    stop.InitDialogOnce();
    QTest::mouseClick(stop.GetDlgItem<QPushButton>(2), Qt::LeftButton);
    EXPECT_EQ(stop.m_result, 0);
    EXPECT_TRUE(view->StudentCache()->Empty());
    // A database that cannot be counted: empty fields and a message.
    m_responder->Clear();
    CConfirmScanInfoDlg failed(&Frame());
    failed.m_view = view;
    failed.m_exam = Frame().m_currentExam;
    failed.m_course = m_course;
    failed.m_database = view->DatabaseSettings();
    failed.m_resultTable = "sx_lk_result_info";
    failed.m_errorTable = "sx_lk_error_info";
    ASSERT_TRUE(RunSql("DROP TABLE stu_info", m_db.str()));
    failed.InitDialogOnce();
    EXPECT_EQ(failed.GetDlgItemText(1551), "");
    EXPECT_EQ(m_responder->Texts(), std::vector<CString>{Text(37403)});
}

TEST_F(RecognitionScreenTest, ScreenshotsInThreeLanguages) {
    for (int lang : {kLangTraditional, kLangSimplified, kLangEnglish}) {
        SetUiLanguage(lang);
        CIdentificationFormView* view = OpenScreen();
        ASSERT_NE(view, nullptr);
        ChooseSubject(view);
        // The counts in the language's own words.
        const char* counts[] = {"已識別正確: 0,異常: 0", "已识别正确: 0,异常: 0", "Recognised correctly: 0, errors: 0"};
        EXPECT_EQ(FindControl<QLineEdit>(view, 1449)->text(),
                  QString::fromUtf8(counts[lang == kLangTraditional ? 0 : lang == kLangSimplified ? 1 : 2]));
        Click(view, 1221);
        CChildFrame* child = FrameOf(view);
        SpinEvents(20);
        karvelo_test::SaveCaptioned(
            Frame(), QString("%1/recognition-703-%2.png").arg(KARVELO_SCREENSHOT_DIR, LangName(lang)));
        CIdenScannerOptionsDlg options(&Frame());
        options.m_pageOrderTrials = 1;
        options.InitDialogOnce();
        karvelo_test::SaveCaptioned(
            options, QString("%1/recognition-431-%2.png").arg(KARVELO_SCREENSHOT_DIR, LangName(lang)));
        child->close();
        SpinEvents(20);
    }
    SetUiLanguage(kLangTraditional);
}

}  // namespace
