// Moving to the next borderline sheet in the borderline review: the sheet
// released, the next one's A4 300 dpi page loaded and read again on its
// template, its stored result read from the database, the answer grid
// filled and the canvas (page and bubbles) repainted. Sheets drawn by the
// sheet generator, read by the recognition library and stored as result
// rows on the throwaway server (tools/with-services.sh). Prints the median
// and the slowest step.
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "element/Examination.h"
#include "grid/GridCtrl.h"
#include "qtafx/messagebox.h"
#include "ui/review/CriticalDb.h"
#include "ui/review/ManageCriticalNewDlg.h"
#include "ui/review/ManageErrorView.h"
#include "ui/review/tests/CriticalSheets.h"

namespace {

// An unset variable reads as empty text, because a std::string must not be built from a null
// pointer.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

}  // namespace

int main(int argc, char** argv) {
    if (Env("KARVELO_TEST_DB_HOST").empty()) {
        std::fprintf(stderr, "no database server: run through tools/bench.sh critical\n");
        // Status 2 tells a missing server apart from a failed run, which returns 1.
        return 2;
    }
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // Stands before the dialog is made; the message texts it gathers are checked after the timing.
    CMessageBoxResponder boxes;

    CMySQLOperation settings;
    settings.m_server = Env("KARVELO_TEST_DB_HOST").c_str();
    settings.m_port = std::atoi(Env("KARVELO_TEST_DB_PORT").c_str());
    settings.m_user = Env("KARVELO_TEST_DB_USER").c_str();
    settings.m_passwd = Env("KARVELO_TEST_DB_PASSWORD").c_str();
    settings.m_database.Empty();  // the server is fresh: connect without one
    // The process id in the database and folder names keeps runs started side by side from sharing
    // either.
    const CString db = ("kb_critical_" + std::to_string(::getpid())).c_str();
    if (settings.create_database(db) != 1) {
        std::fprintf(stderr, "database not created\n");
        return 1;
    }
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("karvelo-critical-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);

    // From here on failures set the status instead of returning, so the database and the folder
    // are removed at the end in every case. The block below ends the subject and the connection
    // before that removal.
    int status = 0;
    {
        critical_fixture::Subject subject(300);
        const std::string built = subject.Build(dir.string());
        const CriticalTables tables = MakeCriticalTables(db, "sx", "lk");
        CCriticalDb conn(settings, db);
        if (!built.empty() || !conn.Ok() || !conn.EnsureTable(kTableResult, tables.result)) {
            std::fprintf(stderr, "set-up failed: %s\n", built.empty() ? "database" : built.c_str());
            status = 1;
        }
        constexpr int kSheets = 6;
        // The status in the condition skips the loop after a failed set-up.
        for (int i = 0; status == 0 && i < kSheets; ++i) {
            const CString admission = std::to_string(1000 + i).c_str();
            // The index shifts the single-choice answers: question 1 is A on sheet 0 and B on
            // sheet 1, and sheet 4 repeats sheet 0's marks under another admission number.
            const ResultRow row = subject.DrawAndRead(admission, critical_fixture::Ordinary(i),
                                                      (dir / (std::to_string(i) + ".jpg")).string());
            if (row.size() != kResultColumns) {
                std::fprintf(stderr, "sheet %d not read\n", i);
                status = 1;
                break;
            }
            // The values are joined in the row's own order, which must match the column list of
            // the INSERT below.
            CString values;
            for (size_t c = 0; c < row.size(); ++c)
                values += CString(c ? ", " : "") + conn.Value(row[c]);
            conn.Exec("INSERT INTO " + conn.Name(tables.result) +
                      " (stu_admission, stu_name, stu_result, image_path, stu_ab, status_null, status_mult, "
                      "status_absent, status_discipline, status_option, status_ab, way_flag, stu_options, "
                      "skewings) VALUES (" +
                      values + ")");
            // Without a WHERE this raises the flag on all rows stored so far, whatever the reading
            // found on them.
            conn.Exec("UPDATE " + conn.Name(tables.result) + " SET status_mult = '1'");
        }
        if (status == 0) {
            // The dialog holds this pointer, so the exam is deleted only after the inner block has
            // destroyed the dialog.
            CExamination* exam = CExamination::New("bench", db, "g");
            {
                CManageCriticalNewDlg dialog(exam, subject.course.get(), subject.ds.get());
                dialog.SetDatabaseSettings(settings);
                dialog.InitDialogOnce();
                dialog.show();
                // A maximised or full-screen state is cleared before resizing, so that each run
                // repaints the same 1600x1000 window.
                dialog.setWindowState(Qt::WindowNoState);
                dialog.resize(1600, 1000);
                // Lets the pending show and resize events run now, so they do not fall into the
                // first timed step.
                QApplication::processEvents();
                // Choosing the kind happens before the clock starts and is not part of the
                // figures.
                dialog.OnKindChosen(0);
                std::vector<double> ms;
                for (int i = 0; i < 40; ++i) {
                    QElapsedTimer t;
                    t.start();
                    dialog.NextBorderline();
                    // repaint() paints at once, whereas update() would only queue the work and
                    // leave it outside the measured time.
                    dialog.Canvas()->viewport()->repaint();
                    dialog.Grid()->viewport()->repaint();
                    ms.push_back(t.nsecsElapsed() / 1e6);
                }
                // Of the 40 sorted times, entry 20 is printed as the median and the last as the
                // slowest. No time limit is applied here.
                std::sort(ms.begin(), ms.end());
                std::printf("next borderline sheet (A4 300 dpi, %d rows): median %.1f ms, slowest %.1f ms\n",
                            static_cast<int>(dialog.Rows().size()), ms[ms.size() / 2], ms.back());
                // A message box during the run means the steps may not have done their normal
                // work, so the run counts as failed even though its times are already printed.
                if (!boxes.Texts().empty()) {
                    std::fprintf(stderr, "messages: %s\n", boxes.LastText().GetString());
                    status = 1;
                }
            }
            CElement::Delete(exam);
        }
    }
    settings.delete_database(db);
    std::error_code ec;
    // The error_code form does not throw, so a folder that cannot be removed leaves the exit
    // status as it was.
    std::filesystem::remove_all(dir, ec);
    return status;
}
