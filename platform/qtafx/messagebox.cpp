/*
 * Shows message boxes on the UI thread and turns the clicked button into an answer code.
 * AfxMessageBox gives the request to the hook when one is set, else to ShowMessageBox, which asks
 * the registered responder or has ShowOnUiThread run the box. There LiveWindow picks the window to
 * stand over, and BoxKeeper follows that window while the modal loop runs. The hook, the caption
 * and the responder pointer share one mutex; a responder guards its own records and answers with
 * another.
 */
#include "qtafx/messagebox.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QWindow>
#include <memory>

#include "afx/stringtable.h"
#include "qtafx/uithread.h"

namespace {

std::mutex g_mutex;
DoMessageBoxHook g_hook;
CString g_caption;
CMessageBoxResponder* g_responder = nullptr;

// Captions of the box buttons in the current language.
enum : int { kTextOk = 39001, kTextCancel, kTextYes, kTextNo, kTextAbort, kTextRetry, kTextIgnore };

QString Text(int id) {
    return QString::fromUtf8(LoadStringById(id).GetString());
}

// Room the window manager takes beside the title: icon and buttons.
constexpr int kTitleBarButtons = 140;

bool IsLive(const QWidget* w, const QWidget* excluded) {
    // A minimized window still counts as visible in Qt, so it needs its own test.
    return w && w != excluded && w->isVisible() && !w->isMinimized();
}

// The window a box stands over: the one asked for, else the active window,
// when it is shown; otherwise a live window of the program (the modal one,
// the active one, the main window, any shown one), or none. A box over a
// hidden window would never be seen while its modal loop holds the input.
// `excluded` is the window going away; boxes are never chosen.
QWidget* LiveWindow(QWidget* wanted, const QWidget* excluded = nullptr) {
    // The wanted widget may be a control; its top-level window is what gets tested.
    if (wanted)
        wanted = wanted->window();
    const auto usable = [excluded](QWidget* w) {
        return IsLive(w, excluded) && !qobject_cast<QMessageBox*>(w) && !(excluded && excluded->isAncestorOf(w));
    };
    if (usable(wanted))
        return wanted;
    for (QWidget* w : {QApplication::activeModalWidget(), QApplication::activeWindow()})
        if (usable(w))
            return w;
    // The first usable window is kept only as a fallback, since a main window later in the list is
    // preferred.
    QWidget* any = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!usable(w))
            continue;
        if (qobject_cast<QMainWindow*>(w))
            return w;
        if (!any)
            any = w;
    }
    return any;
}

// Keeps a box in sight. The box has no parent widget, so hiding, closing
// or deleting the window it stands over can neither hide nor free it; it is
// only stacked over that window. When that window goes while the box
// waits, the box stands over another live window (or alone) instead.
class BoxKeeper : public QObject {
public:
    BoxKeeper(QMessageBox* box, QWidget* over) : m_box(box) {
        box->installEventFilter(this);
        Watch(over);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The native window handle is there once the box is shown, so stacking and centring wait
        // for this event.
        if (watched == m_box && event->type() == QEvent::Show) {
            Place(true);
        } else if (watched == m_parent && m_box &&
                   (event->type() == QEvent::Hide || event->type() == QEvent::Close ||
                    event->type() == QEvent::DeferredDelete)) {
            // The filter sees the event before the window does, so a window being closed can still
            // test as visible; it is passed as excluded to keep it from being chosen again.
            QWidget* from = m_parent;
            Watch(LiveWindow(nullptr, from));
            // The position is left as it is, so a box the user has moved does not jump.
            Place(false);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void Watch(QWidget* over) {
        if (m_parent)
            m_parent->removeEventFilter(this);
        m_parent = over;
        if (m_parent)
            m_parent->installEventFilter(this);
    }
    void Place(bool centre) {
        if (!m_box)
            return;
        if (QWindow* window = m_box->windowHandle())
            window->setTransientParent(m_parent ? m_parent->windowHandle() : nullptr);
        if (centre && m_parent) {
            QRect frame = m_box->frameGeometry();
            frame.moveCenter(m_parent->frameGeometry().center());
            m_box->move(frame.topLeft());
        }
        m_box->raise();
        m_box->activateWindow();
    }

    // Both pointers turn null by themselves when their widget is deleted, which is why Watch and
    // Place test them.
    QPointer<QMessageBox> m_box;
    QPointer<QWidget> m_parent;
};

int ShowOnUiThread(const CString& text, const CString& caption, unsigned type, QWidget* parent) {
    QWidget* over = LiveWindow(parent ? parent : QApplication::activeWindow());
    QMessageBox box;
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowTitle(QString::fromUtf8(caption.GetString()));
    box.setText(QString::fromUtf8(text.GetString()));
    // The type packs button set, icon and default button in separate bits: 0x124 splits into 0x4
    // for Yes and No, 0x20 for the question icon and 0x100 for the second button, No, as default.
    switch (type & MB_ICONMASK) {
        case MB_ICONERROR:
            box.setIcon(QMessageBox::Critical);
            break;
        case MB_ICONQUESTION:
            box.setIcon(QMessageBox::Question);
            break;
        case MB_ICONWARNING:
            box.setIcon(QMessageBox::Warning);
            break;
        case MB_ICONINFORMATION:
            box.setIcon(QMessageBox::Information);
            break;
        default:
            break;
    }
    // Ties an answer code to its caption and role. The order in the list is the one the
    // default-button flags count in, whatever order the platform lays the buttons out.
    struct Button {
        int code;
        int textId;
        QMessageBox::ButtonRole role;
    };
    std::vector<Button> buttons;
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL:
            buttons = {{IDOK, kTextOk, QMessageBox::AcceptRole},
                       {IDCANCEL, kTextCancel, QMessageBox::RejectRole}};
            break;
        case MB_ABORTRETRYIGNORE:
            buttons = {{IDABORT, kTextAbort, QMessageBox::RejectRole},
                       {IDRETRY, kTextRetry, QMessageBox::AcceptRole},
                       {IDIGNORE, kTextIgnore, QMessageBox::AcceptRole}};
            break;
        case MB_YESNOCANCEL:
            buttons = {{IDYES, kTextYes, QMessageBox::YesRole},
                       {IDNO, kTextNo, QMessageBox::NoRole},
                       {IDCANCEL, kTextCancel, QMessageBox::RejectRole}};
            break;
        case MB_YESNO:
            buttons = {{IDYES, kTextYes, QMessageBox::YesRole}, {IDNO, kTextNo, QMessageBox::NoRole}};
            break;
        case MB_RETRYCANCEL:
            buttons = {{IDRETRY, kTextRetry, QMessageBox::AcceptRole},
                       {IDCANCEL, kTextCancel, QMessageBox::RejectRole}};
            break;
        default:
            buttons = {{IDOK, kTextOk, QMessageBox::AcceptRole}};
            break;
    }
    std::vector<std::pair<QAbstractButton*, int>> map;
    for (const Button& b : buttons)
        map.emplace_back(box.addButton(Text(b.textId), b.role), b.code);
    // MB_DEFBUTTON3 wins when both flags are set. An index past the last button, such as 2 in a
    // Yes/No box, sets no default and leaves the choice to Qt.
    size_t defIndex = (type & MB_DEFBUTTON3) ? 2 : (type & MB_DEFBUTTON2) ? 1 : 0;
    if (defIndex < map.size())
        box.setDefaultButton(static_cast<QPushButton*>(map[defIndex].first));
    // Escape answers Cancel, or No in a Yes/No box, as the system box does.
    for (auto& [button, code] : map)
        if (code == IDCANCEL || (code == IDNO && (type & MB_TYPEMASK) == MB_YESNO))
            box.setEscapeButton(button);
    // Wide enough for its caption: a narrow box has its title cut short.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        QFont titleFont = box.font();
        titleFont.setBold(true);
        const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(box.windowTitle());
        // A spacer without height in a new row below the rest, spanning all columns: a title 200
        // pixels wide makes that row at least 200 + 140 = 340 wide.
        grid->addItem(new QSpacerItem(titleWidth + kTitleBarButtons, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    auto keeper = std::make_unique<BoxKeeper>(&box, over);
    box.exec();
    keeper.reset();
    for (auto& [button, code] : map)
        if (box.clickedButton() == button)
            return code;
    // Reached when no listed button was clicked, as when code closes the box. A Yes/No box has no
    // Cancel to report, so it answers No.
    return (type & MB_TYPEMASK) == MB_YESNO ? IDNO : IDCANCEL;
}

}  // namespace

int DefaultAnswerFor(unsigned type) {
    // The default button, as Enter would choose it.
    if ((type & MB_TYPEMASK) == MB_YESNO && (type & MB_DEFBUTTON2))
        return IDNO;
    // The third-button flag is looked at first: with 0x200 the answer is IDCANCEL, with 0x100
    // alone IDNO.
    if ((type & MB_TYPEMASK) == MB_YESNOCANCEL && (type & (MB_DEFBUTTON2 | MB_DEFBUTTON3)))
        return (type & MB_DEFBUTTON3) ? IDCANCEL : IDNO;
    if ((type & MB_TYPEMASK) == MB_OKCANCEL && (type & MB_DEFBUTTON2))
        return IDCANCEL;
    switch (type & MB_TYPEMASK) {
        case MB_ABORTRETRYIGNORE:
            return IDABORT;
        case MB_YESNOCANCEL:
        case MB_YESNO:
            return IDYES;
        case MB_RETRYCANCEL:
            return IDRETRY;
        default:
            return IDOK;
    }
}

int ShowMessageBox(const CString& text, const CString& caption, unsigned type, QWidget* parent) {
    CMessageBoxResponder* responder = nullptr;
    {
        // The lock covers only the read of the pointer, not the wait for an answer, during which
        // other threads may need the mutex.
        std::lock_guard lock(g_mutex);
        responder = g_responder;
    }
    if (responder)
        return responder->Answer({text, caption, type});
    int result = IDCANCEL;
    RunOnUiThreadBlocking(
        [&] { result = ShowOnUiThread(text, caption, type, IsUiThread() ? parent : nullptr); });
    return result;
}

void SetDoMessageBoxHook(DoMessageBoxHook hook) {
    std::lock_guard lock(g_mutex);
    g_hook = std::move(hook);
}

void SetMessageBoxCaption(const CString& caption) {
    std::lock_guard lock(g_mutex);
    g_caption = caption;
}

CString GetMessageBoxCaption() {
    std::lock_guard lock(g_mutex);
    return g_caption;
}

int AfxMessageBox(const char* text, unsigned type, unsigned helpId) {
    // The hook is copied and called with the lock released: one that ends in ShowMessageBox locks
    // g_mutex again, and the mutex is not recursive.
    DoMessageBoxHook hook;
    {
        std::lock_guard lock(g_mutex);
        hook = g_hook;
    }
    if (hook)
        return hook(text, type, helpId);
    return ShowMessageBox(text, GetMessageBoxCaption(), type);
}

int AfxMessageBox(int stringId, unsigned type, unsigned helpId) {
    // A help id of -1, the default, stands for the string's own id: a call with only string 500
    // passes 500 as both.
    if (helpId == static_cast<unsigned>(-1))
        helpId = static_cast<unsigned>(stringId);
    return AfxMessageBox(LoadStringById(stringId).GetString(), type, helpId);
}

CMessageBoxResponder::CMessageBoxResponder() {
    std::lock_guard lock(g_mutex);
    g_responder = this;
}

CMessageBoxResponder::~CMessageBoxResponder() {
    std::lock_guard lock(g_mutex);
    // A responder created later may have taken the slot; then it stays.
    if (g_responder == this)
        g_responder = nullptr;
}

void CMessageBoxResponder::QueueAnswer(int answer) {
    std::lock_guard lock(m_mutex);
    m_answers.push_back(answer);
}

void CMessageBoxResponder::SetAnswerFunction(std::function<int(const MessageBoxRecord&)> fn) {
    std::lock_guard lock(m_mutex);
    m_answerFn = std::move(fn);
}

std::vector<MessageBoxRecord> CMessageBoxResponder::Records() const {
    std::lock_guard lock(m_mutex);
    return m_records;
}

std::vector<CString> CMessageBoxResponder::Texts() const {
    std::lock_guard lock(m_mutex);
    std::vector<CString> texts;
    for (const auto& r : m_records)
        texts.push_back(r.text);
    return texts;
}

CString CMessageBoxResponder::LastText() const {
    std::lock_guard lock(m_mutex);
    return m_records.empty() ? CString() : m_records.back().text;
}

// The answer function stays set; only the records and the queue are emptied.
void CMessageBoxResponder::Clear() {
    std::lock_guard lock(m_mutex);
    m_records.clear();
    m_answers.clear();
}

int CMessageBoxResponder::Answer(const MessageBoxRecord& record) {
    std::lock_guard lock(m_mutex);
    m_records.push_back(record);
    // Queued answers are used up one per box, oldest first: with 6 and 7 queued, the first box
    // gets 6, the next 7, and the third goes on to the function.
    if (!m_answers.empty()) {
        int a = m_answers.front();
        m_answers.erase(m_answers.begin());
        return a;
    }
    // Runs with m_mutex held, so the function must not call this responder's own methods.
    if (m_answerFn)
        return m_answerFn(record);
    return DefaultAnswerFor(record.type);
}
