// For screen tests: plays one scripted step on each modal dialog as it opens.
#pragma once

#include <QObject>
#include <deque>
#include <functional>
#include <vector>

class CDialog;

namespace karvelo_test {

// Plays one step on each dialog shown, in order. A dialog a step leaves
// open is cancelled after a while, so a failed step never hangs the test.
class ModalScript : public QObject {
public:
    using Step = std::function<void(CDialog&)>;
    ModalScript();
    ~ModalScript() override;
    ModalScript& Then(Step step);
    bool Done() const { return m_steps.empty(); }
    // The template ids of the dialogs shown so far, in order.
    std::vector<int> Shown() const { return m_shown; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::deque<Step> m_steps;
    std::vector<int> m_shown;
};

}  // namespace karvelo_test
