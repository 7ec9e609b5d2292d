// Message boxes with the class library's type codes and answer codes.
// Every box of the program goes through ShowMessageBox: the application may
// install a hook that rewrites the type (its DoMessageBox), and tests install
// a CMessageBoxResponder that records each box and answers it. A box asked
// for on a worker thread is shown by the UI thread while the worker waits.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "afx/cstring.h"

class QWidget;

// Buttons.
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_ABORTRETRYIGNORE = 0x2;
constexpr unsigned MB_YESNOCANCEL = 0x3;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_RETRYCANCEL = 0x5;
constexpr unsigned MB_TYPEMASK = 0xF;
// Icons.
constexpr unsigned MB_ICONHAND = 0x10;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONSTOP = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONEXCLAMATION = 0x30;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONASTERISK = 0x40;
constexpr unsigned MB_ICONINFORMATION = 0x40;
constexpr unsigned MB_ICONMASK = 0xF0;
// Default button.
constexpr unsigned MB_DEFBUTTON2 = 0x100;
constexpr unsigned MB_DEFBUTTON3 = 0x200;

// Answers.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// One box as it was asked for.
struct MessageBoxRecord {
    CString text;
    CString caption;
    unsigned type = MB_OK;  // the type of the box shown (after the hook)
};

// The box itself, after any hook: shows it (or hands it to the responder)
// and returns the answer code. Callable from any thread.
int ShowMessageBox(const CString& text, const CString& caption, unsigned type, QWidget* parent = nullptr);

// The program-wide box: the hook (if any) decides the type shown and maps
// the answer; the caption is the application title.
int AfxMessageBox(const char* text, unsigned type = MB_OK, unsigned helpId = 0);
// The same with the text of string `stringId`.
int AfxMessageBox(int stringId, unsigned type = MB_OK, unsigned helpId = static_cast<unsigned>(-1));

// The application's DoMessageBox: gets text, type and help id, returns the
// answer. It normally ends by calling ShowMessageBox.
using DoMessageBoxHook = std::function<int(const CString& text, unsigned type, unsigned helpId)>;
void SetDoMessageBoxHook(DoMessageBoxHook hook);

// Caption of AfxMessageBox boxes (the product title).
void SetMessageBoxCaption(const CString& caption);
CString GetMessageBoxCaption();

// The first button's answer of a box type: IDOK for MB_OK and MB_OKCANCEL,
// IDYES for the Yes boxes, IDABORT, IDRETRY.
int DefaultAnswerFor(unsigned type);

// Test responder: while one exists, no box is shown; each is recorded and
// answered from the queued answers, else by the answer function, else with
// the box's first button. Only one responder may exist at a time.
class CMessageBoxResponder {
public:
    CMessageBoxResponder();
    ~CMessageBoxResponder();
    CMessageBoxResponder(const CMessageBoxResponder&) = delete;
    CMessageBoxResponder& operator=(const CMessageBoxResponder&) = delete;

    void QueueAnswer(int answer);
    void SetAnswerFunction(std::function<int(const MessageBoxRecord&)> fn);
    std::vector<MessageBoxRecord> Records() const;
    std::vector<CString> Texts() const;
    // Text of the last box; empty when none was asked.
    CString LastText() const;
    void Clear();

    int Answer(const MessageBoxRecord& record);  // used by ShowMessageBox

private:
    mutable std::mutex m_mutex;
    std::vector<MessageBoxRecord> m_records;
    std::vector<int> m_answers;
    std::function<int(const MessageBoxRecord&)> m_answerFn;
};
