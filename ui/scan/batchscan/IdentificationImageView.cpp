/*
 * Shows the pages of one sheet in a scroll area. SetSheetImages loads the files, Repaint sizes the
 * inner canvas from the computed placement, and the canvas computes the same placement again when
 * it paints. Both must therefore pass the viewport's size, not the canvas's, or the drawn pages
 * and the scroll range would disagree.
 */
#include "ui/scan/batchscan/IdentificationImageView.h"

#include <QPainter>
#include <QResizeEvent>

#include "element/IdenParms.h"
#include "logic/CxImage.h"
#include "logic/LogicGlobalPtr.h"
#include "qtafx/dialog.h"
#include "ui/scan/SheetIdentification.h"
#include "ui/scan/batchscan/PagePlacement.h"

class CIdentificationImageView::Canvas : public QWidget {
public:
    explicit Canvas(CIdentificationImageView* view) : QWidget(view), m_view(view) {}
    void Paint(QPainter& p, const QSize& client) const {
        const CIdenParms* parms = CLogicGlobalPtr().GetGlobalPtr();
        p.fillRect(QRect(QPoint(0, 0), size().expandedTo(client)),
                   QColor(parms->RGB_RED, parms->RGB_GREEN, parms->RGB_BLUE));
        const PagePlacement placement = m_view->Placement(client);
        // The index ties placement.pages to m_images. An invalid image is skipped in drawing but
        // still uses up its slot, so the pages after it do not move up.
        for (size_t i = 0; placement.draws && i < m_view->m_images.size(); ++i) {
            const PageRect& r = placement.pages[i];
            if (m_view->m_images[i]->IsValid())
                m_view->m_images[i]->Draw(&p, r.x, r.y, r.width, r.height);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        Paint(p, m_view->viewport()->size());
    }

private:
    CIdentificationImageView* m_view;
};

CIdentificationImageView::CIdentificationImageView(QWidget* parent) : QScrollArea(parent) {
    SetControlId(this, 2);
    m_canvas = new Canvas(this);
    m_canvas->resize(100, 100);
    setWidget(m_canvas);
    setWidgetResizable(false);
}

CIdentificationImageView::~CIdentificationImageView() = default;

PagePlacement CIdentificationImageView::Placement(const QSize& client) const {
    if (m_images.empty())
        return {};
    // The first page's size stands for the whole sheet. If that page failed to load, its own
    // reported size is still what goes in.
    return PlacePages(static_cast<int>(m_images.size()), static_cast<int>(m_images[0]->GetWidth()),
                      static_cast<int>(m_images[0]->GetHeight()), client.width(), client.height(),
                      m_twoColumns != 0);
}

void CIdentificationImageView::SetSheetImages(const CString& paths) {
    m_images.clear();
    m_paths = SplitPageList(paths);
    m_pageText = paths;
    for (const CString& path : m_paths) {
        auto image = std::make_unique<CxImage>(0);
        image->Load(path, 0);  // kept in its place whatever Load says
        m_images.push_back(std::move(image));
    }
}

void CIdentificationImageView::Repaint() {
    const PagePlacement placement = Placement(viewport()->size());
    // Without pages the scroll size stays as it was.
    if (placement.draws)
        m_canvas->resize(std::max(1, placement.scrollWidth), std::max(1, placement.scrollHeight));
    else
        m_canvas->resize(m_canvas->size().expandedTo(viewport()->size()));
    m_canvas->update();
    viewport()->update();
}

QImage CIdentificationImageView::Render() const {
    // A new QImage has undefined pixels. Paint fills the larger of canvas and viewport, which is
    // exactly this image's size.
    QImage image(m_canvas->size().expandedTo(viewport()->size()), QImage::Format_RGB32);
    QPainter p(&image);
    m_canvas->Paint(p, viewport()->size());
    return image;
}

// The placement depends on the viewport, so a new size needs a new layout, not just a redraw.
void CIdentificationImageView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    Repaint();
}
