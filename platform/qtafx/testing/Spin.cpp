/*
 * Pumps the event loop, testing the condition before the clock, so one that already holds succeeds
 * even with ms at 0.
 */
#include "qtafx/testing/Spin.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace karvelo_test {

bool SpinUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

}  // namespace karvelo_test
