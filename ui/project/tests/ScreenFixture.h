// What the project screen tests share: the offscreen application, a main
// frame whose project commands use the test server (with an exam list
// database of the test's own), the message-box responder, and a script
// that plays one step on each modal dialog as it opens.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>

#include "afx/stringtable.h"
#include "database/testing/TestDatabase.h"
#include "element/Examination.h"
#include "grid/GridCtrl.h"
#include "qtafx/dialog.h"
#include "qtafx/messagebox.h"
#include "qtafx/testapp.h"
#include "qtafx/testing/ModalScript.h"
#include "qtafx/testing/Spin.h"
#include "ui/project/CreateExamCutPathDlg.h"
#include "ui/project/ProjectCommands.h"
#include "ui/project/ProjectScreens.h"
#include "ui/shell/KarveloUIApp.h"
#include "ui/shell/KarveloUIDoc.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/ProgramFolder.h"
#include "ui/shell/tests/ScreenApplication.h"

namespace project_test {

using karvelo_test::ModalScript;
using karvelo_test::SpinUntil;

inline void Click(CDialog& dlg, int id) {
    auto* button = dlg.GetDlgItem<QAbstractButton>(id);
    ASSERT_NE(button, nullptr) << id;
    ASSERT_TRUE(button->isVisible()) << id;
    QTest::mouseClick(button, Qt::LeftButton);
}

// A radio button is hit on its mark, not beside its text.
inline void ClickRadio(QAbstractButton* radio) {
    ASSERT_NE(radio, nullptr);
    ASSERT_TRUE(radio->isVisible());
    QTest::mouseClick(radio, Qt::LeftButton, Qt::NoModifier, QPoint(8, radio->height() / 2));
}

inline void Type(CDialog& dlg, int id, const QString& text) {
    auto* edit = dlg.GetDlgItem<QLineEdit>(id);
    ASSERT_NE(edit, nullptr) << id;
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    // Typed key by key; characters beyond ASCII arrive as the key text, as
    // an input method delivers them.
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

inline void Choose(CDialog& dlg, int id, int index) {
    auto* combo = dlg.GetDlgItem<QComboBox>(id);
    ASSERT_NE(combo, nullptr) << id;
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

// Clicks data rows (0-based) of a grid, the first alone, the others with
// Control held, as a user selects several rows.
inline void SelectRows(CGridCtrl* grid, std::initializer_list<int> rows) {
    ASSERT_NE(grid, nullptr);
    bool first = true;
    for (int row : rows) {
        const QRect cell = grid->GetCellRect(row + grid->GetFixedRowCount(), 0);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, first ? Qt::NoModifier : Qt::ControlModifier,
                          cell.center());
        first = false;
    }
}

inline std::vector<CString> Column(CGridCtrl* grid, int col) {
    std::vector<CString> texts;
    for (int row = grid->GetFixedRowCount(); row < grid->GetRowCount(); ++row)
        texts.push_back(grid->GetItemText(row, col));
    return texts;
}

class ScreenTest : public karvelo_test::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        if (IsSkipped())
            return;
        StartScreenApplication(m_dir, m_responder);
        if (HasFatalFailure())
            return;
        m_database = [libs = m_libs] {
            CMySQLOperation op;
            karvelo_test::UseTestServer(op);
            op.m_database = libs;
            return op;
        };
    }
    void TearDown() override {
        SetFileChooser(nullptr);
        CCreateExamCutPathDlg::SetDefaultPlaceSource(nullptr);
        m_frame.reset();
        m_responder.reset();
        SetProgramFolder("");
        DatabaseTest::TearDown();
    }

    // A main frame with its document and the project commands.
    CMainFrame& Frame() {
        if (!m_frame) {
            m_frame = std::make_unique<CMainFrame>();
            EXPECT_EQ(m_frame->OnCreate(), 0);
            m_frame->SetDocument(new CKarveloUIDoc(m_frame.get()));
            InstallProjectCommands(*m_frame, m_database);
            m_frame->resize(1000, 700);
            m_frame->show();
        }
        return *m_frame;
    }

    CKarveloUIDoc& Doc() { return *Frame().GetDocument(); }

    // An alias no other test uses; TearDown drops its database.
    CString NewAlias() {
        CString name = NewDatabase("scr");
        name.Replace("_", "");
        m_databases.push_back(name);
        return name;
    }
    bool Exists(const CString& db) {
        return !karvelo_test::QueryRows("SELECT 1 FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = '" +
                                        db.str() + "'")
                    .empty();
    }
    std::vector<std::string> Databases() {
        std::vector<std::string> names;
        for (const auto& row : karvelo_test::QueryRows("SELECT SCHEMA_NAME FROM information_schema.SCHEMATA"))
            names.push_back(row[0]);
        return names;
    }
    // Sends a command and waits until every scripted dialog was played.
    void Run(unsigned id, ModalScript& script) {
        Frame().Router().SendCommand(id);
        EXPECT_TRUE(script.Done()) << "steps left after command " << id;
    }
    std::vector<CString> Texts() { return m_responder->Texts(); }
    CString Text(int id) { return LoadStringById(id); }

    QTemporaryDir m_dir;
    std::unique_ptr<CMessageBoxResponder> m_responder;
    std::unique_ptr<CMainFrame> m_frame;
    CDatabaseFactory m_database;
};

}  // namespace project_test
