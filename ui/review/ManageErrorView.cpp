/*
 * Draws a page image on a scrolling canvas and turns mouse input into hover, pan, zoom and mark
 * toggles. The scroll bars hold the scroll position and m_transform carries a copy for the
 * coordinate maths, so a change to a bar or to the zoom has to reach SyncScroll. Painting works
 * from the snapshot that Scene gathers. A mouse move sets the hovered bubble, and a left release
 * toggles that bubble through ToggleMark with the flags and regions kept from BuildMarkStates.
 */
#include "ui/review/ManageErrorView.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtGlobal>
#include <opencv2/imgproc.hpp>

#include "afx/stringtable.h"
#include "logic/KarveloLogic.h"

QImage PageImageFromMat(const cv::Mat& page) {
    if (page.empty() || page.dims != 2)
        return QImage();
    cv::Mat m8 = page;
    // A 16-bit sample is divided by 256, so 32768 becomes 128; other depths keep their values, cut
    // off at 0 and 255. The type changes, so convertTo gives m8 its own buffer and the caller's
    // page is not written.
    if (page.depth() != CV_8U)
        page.convertTo(m8, CV_8U, page.depth() == CV_16U ? 1.0 / 256 : 1.0);
    cv::Mat bgra;
    switch (m8.channels()) {
        case 1:
            cv::cvtColor(m8, bgra, cv::COLOR_GRAY2BGRA);
            break;
        case 3:
            cv::cvtColor(m8, bgra, cv::COLOR_BGR2BGRA);
            break;
        case 4:
            bgra = m8;
            break;
        default:
            return QImage();
    }
    // BGRA bytes are ARGB32 words on a little-endian machine; opaque, so
    // the premultiplied form (the fastest to draw) holds the same bytes.
    QImage view(bgra.data, bgra.cols, bgra.rows, static_cast<qsizetype>(bgra.step),
                QImage::Format_ARGB32_Premultiplied);
    // The QImage above merely wraps the matrix memory, which may be released on return, so a deep
    // copy has to leave here.
    return view.copy();
}

CManageErrorView::CManageErrorView(QWidget* parent)
    : QAbstractScrollArea(parent), m_captionFont(ReviewCaptionFont()) {
    // Without tracking, moves arrive only while a button is held, and hovering would not work.
    viewport()->setMouseTracking(true);
    // Qt no longer clears the background before a paint, so the scene painter has to cover the
    // whole area it is given.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(20);
}

void CManageErrorView::SetImage(const cv::Mat& page) {
    m_matrix = page.clone();
    m_page = PageImageFromMat(m_matrix);
    UpdateScrollBars();
    viewport()->update();
}

void CManageErrorView::SetImagePath(const CString& path, int) {
    m_imagePath = path;
    m_page = QImage();
    if (!path.IsEmpty())
        m_page = PageImageFromMat(load_image_file(path, nullptr, 0));
    UpdateScrollBars();
    viewport()->update();
}

bool CManageErrorView::ReloadImageMatrix() {
    if (m_imagePath.IsEmpty())
        return false;
    cv::Mat grey;
    // Read into a local first, so that a failed read leaves the old matrix in place.
    load_image_file(grey, m_imagePath, nullptr, 1);
    if (grey.empty())
        return false;
    m_matrix = grey;
    return true;
}

// The old states and hover indexes go first, since those indexes would point into the wrong list.
// The flags and regions are kept because a later toggle must use the same ones the states were
// built from.
void CManageErrorView::BuildMarkStates(int page, int modeFlags, CElement* regions) {
    ClearMarkStates();
    m_modeFlags = modeFlags;
    m_regions = regions;
    m_states = ::BuildMarkStates(page, modeFlags, regions, m_placement);
    viewport()->update();
}

void CManageErrorView::ClearMarkStates() {
    m_states.clear();
    m_hoveredState = m_hoveredBubble = -1;
}

void CManageErrorView::SetRectStates(const std::vector<CRect>& rects) {
    ClearMarkStates();
    m_regions = nullptr;
    for (const CRect& r : rects) {
        // One rectangle becomes one state with one unmarked bubble; marks and bubbles must stay
        // equally long.
        CLumpMarkState state;
        state.bubbles.push_back(r);
        state.marks.push_back(0);
        m_states.push_back(state);
    }
    viewport()->update();
}

void CManageErrorView::CentreOn(QPoint page) {
    const double zoom = m_transform.Zoom();
    const QPoint canvas(static_cast<int>(page.x() * zoom), static_cast<int>(page.y() * zoom));
    const QSize view = viewport()->size();
    horizontalScrollBar()->setValue(canvas.x() - view.width() / 2);
    verticalScrollBar()->setValue(canvas.y() - view.height() / 2);
    SyncScroll();
    viewport()->update();
}

void CManageErrorView::SetZoom(double zoom) {
    if (!(zoom > 0) && !m_zoomReported) {
        // A broken zoom from an owner is clamped, not shown on every repaint.
        m_zoomReported = true;
        qWarning("review canvas: zoom %g is not above 0; using %g", zoom, CReviewTransform::kMinZoom);
    }
    m_transform.SetZoom(zoom);
    UpdateScrollBars();
    viewport()->update();
}

void CManageErrorView::SetPageIndex(int index) {
    m_pageIndex = index;
    viewport()->update();
}

void CManageErrorView::SetDisplayOnly(int displayOnly) {
    m_displayOnly = displayOnly != 0;
    // A release acts on the hovered bubble, so a hover left from the other mode must not survive
    // the switch.
    m_hoveredState = m_hoveredBubble = -1;
    viewport()->update();
}

// The scene points at m_page and m_states instead of copying them, so use it before either changes
// and while the view lives. The caption counts from 1: page index 0 shows as 1.
CReviewScene CManageErrorView::Scene() const {
    CReviewScene scene;
    scene.page = &m_page;
    scene.states = &m_states;
    scene.transform = m_transform;
    scene.displayOnly = m_displayOnly;
    scene.hoveredState = m_hoveredState;
    scene.hoveredBubble = m_hoveredBubble;
    CString caption;
    caption.Format("%s%d%s", LoadStringById(61227).GetString(), m_pageIndex + 1,
                   LoadStringById(61226).GetString());
    scene.caption = QString::fromUtf8(caption.GetString());
    scene.captionFont = m_captionFont;
    return scene;
}

QRect CManageErrorView::BubbleRect(int state, int bubble) const {
    if (state < 0 || state >= static_cast<int>(m_states.size()))
        return QRect();
    const auto& bubbles = m_states[static_cast<size_t>(state)].bubbles;
    if (bubble < 0 || bubble >= static_cast<int>(bubbles.size()))
        return QRect();
    return BubbleOnViewport(Scene(), bubbles[static_cast<size_t>(bubble)]);
}

void CManageErrorView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    PaintReviewScene(painter, Scene(), event->rect());
}

void CManageErrorView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

void CManageErrorView::scrollContentsBy(int, int) {
    SyncScroll();
    viewport()->update();
}

void CManageErrorView::SyncScroll() {
    m_transform.SetScroll(QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value()));
}

// The range is what sticks out of the viewport: a scaled width of 1000 in a 600 wide view gives 0
// to 400, and a page that fits gives 0. Narrowing a range can move the bar's value, hence the
// SyncScroll at the end.
void CManageErrorView::UpdateScrollBars() {
    const QSize size = m_transform.ScaledSize(m_page.size());
    if (!m_page.isNull() && size.isEmpty())
        qWarning("review canvas: the page is empty at zoom %g", m_transform.Zoom());
    const QSize view = viewport()->size();
    horizontalScrollBar()->setPageStep(view.width());
    verticalScrollBar()->setPageStep(view.height());
    horizontalScrollBar()->setRange(0, qMax(0, size.width() - view.width()));
    verticalScrollBar()->setRange(0, qMax(0, size.height() - view.height()));
    SyncScroll();
}

void CManageErrorView::wheelEvent(QWheelEvent* event) {
    // 120 units make one notch and the division drops the rest: 240 gives 2, 60 gives 0 and moves
    // nothing.
    const int notches = event->angleDelta().y() / 120;
    if (notches == 0) {
        event->accept();
        return;
    }
    if (event->modifiers() & Qt::ControlModifier) {
        // The page point under the mouse stays under it.
        const QPoint at = event->position().toPoint();
        // Order matters: the page point is taken at the old zoom, and the ranges are renewed
        // before the bars are set, or the new position would be clamped to the old range.
        const QPointF page = m_transform.ViewportToPage(at);
        m_transform.StepZoom(notches);
        UpdateScrollBars();
        const QPoint scroll = m_transform.ScrollKeeping(page, at);
        horizontalScrollBar()->setValue(scroll.x());
        verticalScrollBar()->setValue(scroll.y());
        SyncScroll();
        viewport()->update();
    } else {
        QScrollBar* bar =
            (event->modifiers() & Qt::ShiftModifier) ? horizontalScrollBar() : verticalScrollBar();
        bar->setValue(bar->value() - notches * bar->singleStep());
    }
    event->accept();
}

void CManageErrorView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        m_panning = true;
        // Mouse position plus scroll stays constant through a drag. Pressing at x 100 with scroll
        // 50 gives anchor 150; moving to 80 then scrolls to 70.
        m_panAnchor = event->position().toPoint() + m_transform.Scroll();
        viewport()->setCursor(Qt::ClosedHandCursor);
    }
    event->accept();
}

void CManageErrorView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    // The button state is tested as well as the flag, so a release this widget did not receive
    // cannot keep the page dragging.
    if (m_panning && (event->buttons() & Qt::RightButton)) {
        const QPoint scroll = m_panAnchor - pos;
        horizontalScrollBar()->setValue(scroll.x());
        verticalScrollBar()->setValue(scroll.y());
        return;
    }
    if (m_displayOnly)
        return;
    // Hit testing runs in canvas coordinates, and the first bubble that contains the point wins,
    // so the earlier state takes an overlap.
    const QPoint canvas = m_transform.ViewportToCanvas(pos);
    for (size_t s = 0; s < m_states.size(); ++s) {
        const auto& bubbles = m_states[s].bubbles;
        for (size_t b = 0; b < bubbles.size(); ++b) {
            const CRect& r = bubbles[b];
            if (r.IsRectEmpty())
                continue;
            if (m_transform.ToCanvas(QRect(r.left, r.top, r.Width(), r.Height())).contains(canvas)) {
                SetHover(static_cast<int>(s), static_cast<int>(b));
                return;
            }
        }
    }
    SetHover(-1, -1);
}

void CManageErrorView::SetHover(int state, int bubble) {
    if (state == m_hoveredState && bubble == m_hoveredBubble)
        return;
    // Only the old and the new bubble are repainted.
    const QRect old = BubbleRect(m_hoveredState, m_hoveredBubble);
    m_hoveredState = state;
    m_hoveredBubble = bubble;
    const QRect now = BubbleRect(state, bubble);
    for (const QRect& r : {old, now})
        if (!r.isEmpty()) {
            m_lastInvalidated = r;
            viewport()->update(r);
        }
}

void CManageErrorView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        m_panning = false;
        viewport()->setCursor(Qt::ArrowCursor);
        return;
    }
    if (event->button() != Qt::LeftButton || m_displayOnly || m_hoveredState < 0)
        return;
    // The bubble toggled is the one the last move hovered; the release position itself is not
    // tested.
    const CMarkToggle toggle = ToggleMark(m_states, m_hoveredState, m_hoveredBubble, m_modeFlags, m_regions);
    if (!toggle.region)
        return;
    // The answer is already rewritten when the owner is told. If the owner rebuilds the states in
    // this call, BubbleRect still checks the indexes against the new list.
    if (OnMarkChanged)
        OnMarkChanged(toggle.region, toggle.item);
    if (toggle.wholeCanvas) {
        viewport()->update();
    } else {
        m_lastInvalidated = BubbleRect(m_hoveredState, m_hoveredBubble);
        viewport()->update(m_lastInvalidated);
    }
}
