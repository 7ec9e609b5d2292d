/*
 * Maps class names to creator functions and builds views from them, falling back to a placeholder.
 * The map is shared by registration and creation, both under g_mutex.
 */
#include "ui/shell/ViewFactory.h"

#include <QLabel>
#include <QVBoxLayout>
#include <map>
#include <mutex>
#include <string>

namespace {

class CPlaceholderView : public CView {
public:
    CPlaceholderView(const char* className, CKarveloUIDoc* document, QWidget* parent)
        : CView(document, parent), m_className(className) {
        setObjectName(QString::fromUtf8(className));
        setAutoFillBackground(true);
    }
    const char* GetRuntimeClassName() const override { return m_className.c_str(); }

private:
    std::string m_className;
};

std::mutex g_mutex;
std::map<std::string, ViewCreator>& Registry() {
    // Built on first use, because KARVELO_REGISTER_VIEW registers from static initializers of
    // other translation units, whose order is not fixed.
    static std::map<std::string, ViewCreator> registry;
    return registry;
}

}  // namespace

void RegisterViewClass(const char* className, ViewCreator creator) {
    std::lock_guard lock(g_mutex);
    Registry()[className] = std::move(creator);
}

CView* CreateViewByClassName(const char* className, CKarveloUIDoc* document, QWidget* parent) {
    if (!className || !*className)
        return nullptr;
    // The creator is copied under the lock and called after its release, so it may itself create
    // or register views without a deadlock.
    ViewCreator creator;
    {
        std::lock_guard lock(g_mutex);
        auto it = Registry().find(className);
        if (it != Registry().end())
            creator = it->second;
    }
    CView* view = creator ? creator(document, parent) : new CPlaceholderView(className, document, parent);
    // A name the creator has set is kept.
    if (view && view->objectName().isEmpty())
        view->setObjectName(QString::fromUtf8(className));
    return view;
}

bool IsPlaceholderView(const CView* view) {
    return dynamic_cast<const CPlaceholderView*>(view) != nullptr;
}
