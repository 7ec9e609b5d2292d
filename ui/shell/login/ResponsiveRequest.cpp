#include "ui/shell/login/ResponsiveRequest.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QWidget>
#include <thread>

namespace {

// Keeps a window open while its request runs: closing it then would leave
// the request's result with nowhere to go.
class CloseBlocker : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Close)
            return false;
        event->ignore();
        return true;
    }
};

}  // namespace

int ExecuteGetRequestResponsive(CHttpClient& client, const CString& url, std::string& reply, QWidget* busy) {
    if (!QCoreApplication::instance())
        return client.ExecuteGetRequest(url, reply);
    QPointer<QWidget> widget(busy);
    const bool wasEnabled = widget && widget->isEnabled();
    CloseBlocker blocker;
    if (widget) {
        widget->setEnabled(false);
        widget->installEventFilter(&blocker);
    }
    QEventLoop loop;
    int result = CHttpClient::kFailed;
    std::string text;
    const std::string target = url.str();
    // The worker only touches the client and its own copies; the loop is
    // told to end through a queued call, which is safe from any thread.
    std::thread worker([&] {
        result = client.ExecuteGetRequest(target.c_str(), text);
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    if (widget) {
        widget->removeEventFilter(&blocker);
        if (wasEnabled)
            widget->setEnabled(true);
    }
    reply = std::move(text);
    return result;
}
