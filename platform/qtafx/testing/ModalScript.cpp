/*
 * Filters the application's events for dialog windows being shown, takes the next queued step for
 * each and runs it from a timer tied to that dialog.
 */
#include "qtafx/testing/ModalScript.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>

#include "qtafx/dialog.h"
#include "qtafx/messagebox.h"

namespace karvelo_test {

namespace {
// Long enough for the slowest scripted step under the sanitizers.
constexpr int kLeftOpenMs = 20000;
}  // namespace

ModalScript::ModalScript() {
    qApp->installEventFilter(this);
}

ModalScript::~ModalScript() {
    qApp->removeEventFilter(this);
}

ModalScript& ModalScript::Then(Step step) {
    m_steps.push_back(std::move(step));
    return *this;
}

bool ModalScript::eventFilter(QObject* watched, QEvent* event) {
    auto* dialog = qobject_cast<CDialog*>(watched);
    if (event->type() == QEvent::Show && dialog && dialog->isWindow()) {
        // Each Show event counts, so a dialog hidden and shown again is recorded twice and uses up
        // two steps. With no step left it is still recorded and is left to the time limit below.
        m_shown.push_back(dialog->GetTemplateId());
        Step step;
        if (!m_steps.empty()) {
            step = std::move(m_steps.front());
            m_steps.pop_front();
        }
        QPointer<CDialog> guarded(dialog);
        // Waits for the event loop, so the step acts after the show event is over and may end the
        // dialog.
        QTimer::singleShot(0, dialog, [guarded, step] {
            if (guarded && step)
                step(*guarded);
        });
        QTimer::singleShot(kLeftOpenMs, dialog, [guarded] {
            if (guarded && guarded->isVisible()) {
                ADD_FAILURE() << "dialog " << guarded->GetTemplateId() << " left open";
                guarded->EndDialog(IDCANCEL);
            }
        });
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace karvelo_test
