/*
 * Routes the input of one inner widget, the surface, into changes of a shared canvas model and
 * repaints only what changed. The surface tracks the pressed buttons and passes points in its own
 * pixels; the view converts them to image pixels through the model's transform. A left drag starts
 * in OnLButtonDown, grows or resizes a rectangle in DragTo and is settled in OnLButtonUp or
 * dropped by CancelDrag. A timer replays DragTo while the pointer rests at the window's edge.
 * Painting draws from a scaled copy of the page that is kept until the zoom or the page changes.
 */
#include "ui/template/window/ImageView.h"

#include <cmath>

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "afx/stringtable.h"
#include "element/Lump.h"
#include "element/Page.h"
#include "logic/ModifyRect.h"
#include "qtafx/cmdtarget.h"
#include "qtafx/dialog.h"
#include "qtafx/messagebox.h"
#include "ui/shell/MainFrame.h"
#include "ui/template/RegularFile.h"
#include "ui/template/window/CanvasPainter.h"
#include "ui/template/window/TemplateEditing.h"

// The page at its zoom; mouse, wheel and keys go to the view.
class CCanvasSurface : public QWidget {
public:
    explicit CCanvasSurface(CImageView* view) : QWidget(nullptr), m_view(view) {
        setObjectName("canvasSurface");
        // Moves without a pressed button are needed too: they find the shape under the pointer and
        // its hit code before any press.
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
        // Qt does not clear the background before painting, so PaintSurface has to cover the whole
        // exposed rectangle.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        m_view->PaintSurface(painter, event->rect());
    }
    void mousePressEvent(QMouseEvent* e) override {
        setFocus();
        if (e->button() == Qt::LeftButton) {
            // Set before the call: if OnLButtonDown opens a message box that takes the focus,
            // focusOutEvent clears the flag again, and no drag is left running behind the box.
            m_left = true;
            m_view->OnLButtonDown(e->position().toPoint());
        } else if (e->button() == Qt::RightButton) {
            m_right = true;
            m_view->OnRButtonDown(e->position().toPoint(), ViewportPoint(e));
        }
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        m_view->OnMouseMove(e->position().toPoint(), m_left, m_right, ViewportPoint(e));
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) {
            m_left = false;
            m_view->OnLButtonUp(e->position().toPoint());
        } else if (e->button() == Qt::RightButton) {
            m_right = false;
            m_view->OnRButtonUp(e->globalPosition().toPoint());
        }
    }
    void wheelEvent(QWheelEvent* e) override {
        // A purely horizontal wheel step has y at 0, so its x value is passed on instead.
        m_view->OnWheel(e->angleDelta().y() != 0 ? e->angleDelta().y() : e->angleDelta().x(), e->modifiers());
        // An accepted event does not travel on to the scroll area, which would scroll a second
        // time.
        e->accept();
    }
    bool event(QEvent* e) override {
        // Alt+S and Alt+A belong to the canvas even where a menu mnemonic
        // uses the same letter.
        if (e->type() == QEvent::ShortcutOverride) {
            auto* key = static_cast<QKeyEvent*>(e);
            if ((key->modifiers() & Qt::AltModifier) &&
                (key->key() == Qt::Key_S || key->key() == Qt::Key_A)) {
                // Accepting the override makes Qt deliver the combination as an ordinary key
                // press, which reaches OnKey through keyPressEvent, instead of triggering the
                // shortcut.
                e->accept();
                return true;
            }
        }
        return QWidget::event(e);
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Escape && m_left) {
            // The button may still be held down; with the flag cleared, further moves no longer
            // count as a drag.
            m_left = false;
            m_view->CancelDrag();
            return;
        }
        if (!m_view->OnKey(e->key(), e->modifiers()))
            QWidget::keyPressEvent(e);
    }
    void focusOutEvent(QFocusEvent* e) override {
        if (m_left)
            m_view->CancelDrag();
        m_left = m_right = false;
        QWidget::focusOutEvent(e);
    }

private:
    // The surface's parent is the scroll area's viewport, so this point stays the same while the
    // page scrolls under a resting pointer. Panning and auto-scroll depend on that.
    QPoint ViewportPoint(QMouseEvent* e) const { return mapTo(parentWidget(), e->position().toPoint()); }
    CImageView* m_view;
    // The buttons as pressed on this surface, kept here and not read from each event, so that
    // Escape or a lost focus can end a drag while the button is still down.
    bool m_left = false;
    bool m_right = false;
};

namespace {

// Hit codes of the rectangles and the handles of the resize function.
int ToModifyHit(int code) {
    switch (code) {
        case kHitLeftTop:
            return CModifyRect::hitTopLeft;
        case kHitLeftBottom:
            return CModifyRect::hitBottomLeft;
        case kHitRightTop:
            return CModifyRect::hitTopRight;
        case kHitRightBottom:
            return CModifyRect::hitBottomRight;
        case kHitLeftMiddle:
            return CModifyRect::hitLeft;
        case kHitRightMiddle:
            return CModifyRect::hitRight;
        case kHitTopMiddle:
            return CModifyRect::hitTop;
        case kHitBottomMiddle:
            return CModifyRect::hitBottom;
        case kHitOutline:
            return CModifyRect::hitMiddle;
        default:
            return CModifyRect::hitNothing;
    }
}

int FromModifyHit(int hit) {
    // Runs ToModifyHit backwards by trying the codes in turn, so the pairs are written down only
    // once. It needs the handle codes to be consecutive from kHitLeftTop to kHitOutline; a handle
    // outside that range would come back as kHitNone.
    for (int code = kHitLeftTop; code <= kHitOutline; ++code)
        if (ToModifyHit(code) == hit)
            return code;
    return kHitNone;
}

}  // namespace

CImageView::CImageView(CKarveloUIDoc* document, QWidget* parent) : CView(document, parent) {
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName("canvasScroll");
    // The surface keeps the size that UpdateSurfaceSize gives it; a resizable widget would be
    // stretched to the viewport by the scroll area.
    m_scroll->setWidgetResizable(false);
    m_surface = new CCanvasSurface(this);
    // The scroll area takes ownership of the surface and makes it a child of its viewport.
    m_scroll->setWidget(m_surface);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll);
    m_autoScroll = new QTimer(this);
    m_autoScroll->setInterval(30);
    connect(m_autoScroll, &QTimer::timeout, this, [this] { AutoScrollTick(); });
    UpdateSurfaceSize();
    SetHitCursor(kHitNone);
}

CImageView::~CImageView() = default;

QPoint CImageView::AutoScrollStep(QPoint p, QSize viewport) {
    static constexpr int kMargin = 24, kMaxStep = 60;
    auto step = [](int at, int size) {
        // In so small a window the two margins would meet or overlap, so it does not scroll in
        // that direction.
        if (size <= 2 * kMargin)
            return 0;
        // The step starts at 4 pixels and gains one for every two pixels further out, up to 60.
        // With the pointer at 10 it is -(4 + 14 / 2) = -11; at -100 it would be 66 and is cut to
        // 60.
        if (at < kMargin)
            return -std::min(kMaxStep, 4 + (kMargin - at) / 2);
        if (at >= size - kMargin)
            return std::min(kMaxStep, 4 + (at - (size - kMargin)) / 2);
        return 0;
    };
    return {step(p.x(), viewport.width()), step(p.y(), viewport.height())};
}

void CImageView::UpdateAutoScroll() {
    const QPoint step = AutoScrollStep(m_dragViewportPoint, m_scroll->viewport()->size());
    // A running timer is left alone: starting it again on every move would put off its next tick
    // for as long as the pointer keeps moving.
    if (step.isNull())
        m_autoScroll->stop();
    else if (!m_autoScroll->isActive())
        m_autoScroll->start();
}

void CImageView::StopAutoScroll() {
    m_autoScroll->stop();
}

// The drag held at the edge scrolls the page under the pointer, so the
// rectangle grows as if the pointer had moved over the page.
void CImageView::AutoScrollTick() {
    const CCanvasModel& m = m_model;
    // The drag may have ended since the last tick, so the same conditions that DragTo works under
    // are checked again before anything scrolls.
    if (!(m.isDrawing && m.drawingRect) && !(m.isResizing && m.hoverRect)) {
        StopAutoScroll();
        return;
    }
    const QPoint step = AutoScrollStep(m_dragViewportPoint, m_scroll->viewport()->size());
    QScrollBar* h = m_scroll->horizontalScrollBar();
    QScrollBar* v = m_scroll->verticalScrollBar();
    const QPoint before(h->value(), v->value());
    h->setValue(h->value() + step.x());
    v->setValue(v->value() + step.y());
    // Scroll bars clamp their values, so unchanged positions mean that the page cannot move
    // further in the wanted direction.
    if (QPoint(h->value(), v->value()) == before) {
        StopAutoScroll();  // at the page's end; the next move starts it again
        return;
    }
    // The pointer has not moved in the viewport, but after the scroll it lies over another surface
    // point, which has to be worked out anew.
    DragTo(m_surface->mapFrom(m_scroll->viewport(), m_dragViewportPoint));
}

QWidget* CImageView::Surface() const {
    return m_surface;
}

void CImageView::SendCommand(unsigned id) {
    // Without a router the command is dropped silently.
    if (CCommandRouter* router = AfxGetCommandRouter())
        router->SendCommand(id);
}

void CImageView::UpdateSurfaceSize() {
    const QSize viewport = m_scroll->viewport()->size();
    QSize page(0, 0);
    if (!m_page.isNull())
        page = QSize(static_cast<int>(m_page.width() * Zoom()), static_cast<int>(m_page.height() * Zoom()));
    // The surface is never smaller than the viewport, so the area beside a small page is painted
    // and takes the mouse as well. A 1000 x 1400 page at zoom 0.5 in an 800 x 600 viewport gives
    // 800 x 700.
    m_surface->resize(std::max(page.width(), viewport.width()), std::max(page.height(), viewport.height()));
}

void CImageView::SetCanvasPage(CPage* page) {
    // The page is set first because ReloadPageImage takes the file path from it. hoverRect is a
    // plain pointer to a shape and has to be cleared before the shapes are rebuilt.
    m_model.currentPage = page;
    m_model.bandRect.reset();
    m_model.pickedBubble.reset();
    m_model.hoverRect = nullptr;
    ReloadPageImage();
    m_model.ShowLumpRegions();
    m_model.ShowPageRegions();
    Repaint();
}

void CImageView::ReloadPageImage() {
    m_page = QImage();
    m_scaled = QImage();
    // No valid zoom is 0, so the next paint scales the new image even if the zoom is the same as
    // before.
    m_scaledZoom = 0;
    // Read as the template folder's files are: a regular file within the
    // cap, never waited on.
    std::string bytes;
    // With no page, a failed read or data that does not decode, m_page stays null, and the other
    // methods treat that as having no image.
    if (m_model.currentPage &&
        ReadRegularFile(m_model.currentPage->GetImagePath(), kMaxTemplateImageBytes, bytes) == CFileRead::kOk)
        m_page = QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
    if (!m_page.isNull() && m_page.format() != QImage::Format_RGB32)
        m_page = m_page.convertToFormat(QImage::Format_RGB32);
    UpdateSurfaceSize();
}

void CImageView::SetZoom(double zoom) {
    // The image point in the middle of the window stays there.
    QScrollBar* h = m_scroll->horizontalScrollBar();
    QScrollBar* v = m_scroll->verticalScrollBar();
    const QSize client = m_scroll->viewport()->size();
    const double old = Zoom();
    // Scrolled to 100 in a window 400 wide at zoom 0.5, the middle is image column (100 + 200) /
    // 0.5 = 600. At zoom 1 the bar then goes to 600 - 200 = 400.
    const double cx = (h->value() + client.width() / 2.0) / old,
                 cy = (v->value() + client.height() / 2.0) / old;
    m_model.transform.zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    // Has to come before the bars are set: it resizes the surface and with it their ranges, and a
    // position beyond the old range would be cut off.
    Repaint();
    h->setValue(static_cast<int>(cx * Zoom() - client.width() / 2.0));
    v->setValue(static_cast<int>(cy * Zoom() - client.height() / 2.0));
}

void CImageView::FitToWindow() {
    if (m_page.isNull())
        return;
    const QSize client = m_scroll->viewport()->size();
    const double zoom =
        CCanvasTransform::FitZoom(client.width(), client.height(), m_page.width(), m_page.height());
    // A result of 0 or less leaves the zoom as it is. The middle of the window is not held here,
    // unlike in SetZoom.
    if (zoom > 0)
        m_model.transform.zoom = zoom;
    Repaint();
}

void CImageView::ResetDrawState() {
    m_model.ResetDrawState();
    unsetCursor();
    SetHitCursor(kHitNone);
}

void CImageView::SelectWholePage() {
    if (m_page.isNull())
        return;
    // Replaces an existing band and does not repaint; that is left to the caller.
    m_model.bandRect = std::make_unique<CRectangle>(0, 0, m_page.width(), m_page.height());
}

void CImageView::Repaint() {
    // The size depends on the zoom, so a full repaint also brings the surface and its scroll
    // ranges up to date.
    UpdateSurfaceSize();
    m_surface->update();
}

void CImageView::RepaintImageRect(const CRect& r, int penWidth) {
    // Works on a normalized copy, since a rectangle may come with its edges swapped. The area is
    // widened by the pen and a few pixels so that no trace of an outline is left behind.
    CRect n = r;
    n.NormalizeRect();
    m_surface->update(
        ShapeArea(n.left, n.top, n.right, n.bottom, penWidth + 2, Zoom()).adjusted(-2, -2, 2, 2));
}

void CImageView::ScrollToImagePoint(CPoint p) {
    // The bars clamp, so a point near the right or bottom end of the page does not get all the way
    // to the corner.
    m_scroll->horizontalScrollBar()->setValue(static_cast<int>(p.x * Zoom()));
    m_scroll->verticalScrollBar()->setValue(static_cast<int>(p.y * Zoom()));
}

void CImageView::SetHitCursor(int code) {
    Qt::CursorShape shape = Qt::CrossCursor;
    switch (code) {
        case kHitLeftTop:
        case kHitRightBottom:
            shape = Qt::SizeFDiagCursor;
            break;
        case kHitLeftBottom:
        case kHitRightTop:
            shape = Qt::SizeBDiagCursor;
            break;
        case kHitLeftMiddle:
        case kHitRightMiddle:
            shape = Qt::SizeHorCursor;
            break;
        case kHitTopMiddle:
        case kHitBottomMiddle:
            shape = Qt::SizeVerCursor;
            break;
        case kHitOutline:
            shape = Qt::SizeAllCursor;
            break;
        default:
            break;
    }
    m_surface->setCursor(shape);
}

void CImageView::PaintSurface(QPainter& painter, const QRect& exposed) {
    // Smooth scaling of a whole page is slow, so it is done once per zoom and not on every paint.
    if (!m_page.isNull() && m_scaledZoom != Zoom()) {
        const QSize size(static_cast<int>(m_page.width() * Zoom()),
                         static_cast<int>(m_page.height() * Zoom()));
        // Sizes are cut to whole pixels: a page 8 pixels wide at zoom 0.1 comes out 0 wide and
        // gives a null image, which is handled below.
        m_scaled =
            size.isEmpty() ? QImage() : m_page.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        m_scaledZoom = Zoom();
    }
    if (!m_page.isNull() && m_scaled.isNull()) {
        painter.fillRect(exposed, QBrush(QColor(0xBF, 0xBF, 0xBF), Qt::DiagCrossPattern));
        return;  // a page too small to show at this zoom
    }
    PaintCanvas(painter, m_model, m_page.isNull() ? QImage() : m_scaled, exposed);
}

void CImageView::OnLButtonDown(QPoint point) {
    CCanvasModel& m = m_model;
    if (!m.currentPage) {
        AfxMessageBox(61398);
        return;
    }
    if (m.currentKind == 0) {
        AfxMessageBox(61399);
        return;
    }
    if (m.currentKind >= kLumpAutoAnchor && m.currentKind <= kLumpTextAnchor && m.bandRect && m.pendingLump) {
        AfxMessageBox(61400);
        return;
    }
    // Kept in surface pixels; DragTo and ResizeActive convert it to image pixels when they need
    // it.
    m.startPoint = CPoint(point.x(), point.y());
    SetHitCursor(m.hitCode);
    if (m.hitCode != kHitNone)
        m.isResizing = 1;
    // Without a band every press starts a drawing, even on a handle, because DragTo looks at
    // isDrawing before isResizing. With a band still waiting for its label, a press off all
    // handles discards it and draws anew.
    if (!m.bandRect) {
        m.isDrawing = 1;
    } else if (m.relabelPending == 1 && m.hitCode == kHitNone) {
        m.ClearRectangles();
        m.isDrawing = 1;
        Repaint();
    }
}

void CImageView::ResizeActive(QPoint point) {
    CCanvasModel& m = m_model;
    CRectangle* shape = m.hoverRect;
    const CPoint now(point.x(), point.y());
    // Whole image pixels between the two pointer positions: the steps add
    // up to the whole drag, whatever the zoom drops on each.
    const CPoint from = m.transform.WindowToImage(m.startPoint), to = m.transform.WindowToImage(now);
    const CPoint move(to.x - from.x, to.y - from.y);
    // Less than one image pixel: nothing to change or repaint. startPoint stays where it is, so
    // the distance counts in a later move.
    if (move.x == 0 && move.y == 0)
        return;
    int hit = ToModifyHit(m.hitCode);
    const CRect before = shape->rect;
    const CRect after = CModifyRect::ChangeRectSize(hit, before, move);
    // hit is read back after the call, so a handle that ChangeRectSize exchanges for another is
    // the one that the next move drags.
    m.hitCode = FromModifyHit(hit);
    shape->rect = after;
    shape->rect.NormalizeRect();
    // Both areas are redrawn: the old one to remove the outline, the new one to show it.
    RepaintImageRect(before, shape->penWidth);
    RepaintImageRect(shape->rect, shape->penWidth);
    m.startPoint = now;
}

int CImageView::HandleReach() const {
    // Four screen pixels at any zoom, and never less than four image pixels.
    return Zoom() > 0 ? std::max(4, static_cast<int>(std::ceil(4.0 / Zoom()))) : 4;
}

void CImageView::DragTo(QPoint point) {
    CCanvasModel& m = m_model;
    if (m.isDrawing) {
        const CPoint here(point.x(), point.y());
        m.endPoint = here;
        const CPoint a = m.transform.WindowToImage(m.startPoint);
        const CPoint b = m.transform.WindowToImage(here);
        // The rectangle is made by the first move and not by the press, so OnLButtonUp can tell a
        // plain click by its absence.
        if (m.drawingRect) {
            const CRect old = m.drawingRect->rect;
            m.drawingRect->Update(a.x, a.y, b.x, b.y);
            RepaintImageRect(old);
        } else {
            m.drawingRect = std::make_unique<CRectangle>(a.x, a.y, b.x, b.y);
        }
        RepaintImageRect(m.drawingRect->rect);
    } else if (m.isResizing && m.hoverRect) {
        ResizeActive(point);
    }
}

void CImageView::OnMouseMove(QPoint point, bool leftDown, bool rightDown, QPoint viewportPoint) {
    CCanvasModel& m = m_model;
    if (rightDown && !m.hoverRect) {
        // Measured from where the pan began, not from the last move, so clamped bars do not build
        // up an offset. A pointer moved 30 pixels left adds 30 to the horizontal position, and the
        // page follows the pointer.
        const QPoint delta = m_panViewportStart - viewportPoint;
        m_scroll->horizontalScrollBar()->setValue(m_panScrollStart.x() + delta.x());
        m_scroll->verticalScrollBar()->setValue(m_panScrollStart.y() + delta.y());
        return;
    }
    SetHitCursor(m.hitCode);
    const CPoint here(point.x(), point.y());
    if (leftDown && m.currentKind != 0 && (m.isDrawing || (m.isResizing && m.hoverRect))) {
        m_dragViewportPoint = viewportPoint;
        DragTo(point);
        UpdateAutoScroll();
        return;
    }
    // While a button is down the hovered shape stays fixed, so that the release and its menu act
    // on the shape that was pressed.
    if (leftDown || rightDown)
        return;
    const CPoint image = m.transform.WindowToImage(here);
    CRectangle* shape = m.ShapeAt(image);
    // Still on the same shape: only the handle under the pointer can have changed, so nothing is
    // redrawn.
    if (shape == m.hoverRect) {
        if (shape)
            m.hitCode = shape->HitTest(image, HandleReach());
        return;
    }
    if (m.hoverRect)
        RepaintImageRect(m.hoverRect->rect, m.hoverRect->penWidth);
    m.hoverRect = shape;
    if (shape) {
        m.hitCode = shape->HitTest(image, HandleReach());
        RepaintImageRect(shape->rect, shape->penWidth);
    } else {
        m.hitCode = kHitNone;
    }
    SetHitCursor(m.hitCode);
}

void CImageView::OnLButtonUp(QPoint) {
    StopAutoScroll();
    CCanvasModel& m = m_model;
    m.hitCode = kHitNone;
    SetHitCursor(kHitNone);
    if (m.drawingRect) {
        m.bandDone = 1;
        m.isDrawing = 0;
        // Taken out of the model first, so the model no longer holds a drawing in progress when
        // the rectangle is added.
        std::unique_ptr<CRectangle> drawn = std::move(m.drawingRect);
        if (drawn->rect.IsRectNull()) {
            // Too small to be a rectangle: a click, not a drawing.
            m.bandDone = 0;
        } else {
            m.AddDrawnRectangle(std::move(drawn));
        }
        m.hoverRect = nullptr;
        Repaint();
    } else {
        m.bandDone = 0;
    }
    // Reached after a finished drawing, or after any release while a label is still pending, such
    // as the end of a resize. The kinds listed here are labelled at once; for others the band
    // stays as it is.
    if (m.bandDone == 1 || m.relabelPending == 1) {
        m.relabelPending = 0;
        const int k = m.currentKind;
        if (k == kLumpStretchAnchor || (k >= kLumpLineAnchor && k <= kLumpSnapshotAnchor) ||
            k == kLumpAbsentTag || k == kLumpViolationTag || k == kLumpPaperTypeTag)
            LabelRubberBand();
    }
    m.isResizing = 0;
}

void CImageView::CancelDrag() {
    StopAutoScroll();
    CCanvasModel& m = m_model;
    if (m.drawingRect) {
        // Has to come before the reset, which destroys the rectangle whose area is redrawn. A
        // resize needs no undoing: its steps are already in the shape.
        RepaintImageRect(m.drawingRect->rect);
        m.drawingRect.reset();
    }
    m.isResizing = 0;
    m.hitCode = kHitNone;
    SetHitCursor(kHitNone);
}

void CImageView::LabelRubberBand() {
    // m_state is a QPointer and turns null when the editor state is destroyed, so this also covers
    // a panel that is gone.
    if (!m_state)
        return;
    CMainFrame* frame = AfxGetMainFrame();
    // The result is 0 on success and otherwise the id of the message to show.
    const int rc = LabelBand(*m_state, m_model, frame ? frame->m_dataset : nullptr);
    Repaint();
    if (rc != 0)
        AfxMessageBox(rc);
}

void CImageView::OnRButtonDown(QPoint point, QPoint viewportPoint) {
    if (!m_model.hoverRect) {
        m_model.startPoint = CPoint(point.x(), point.y());
        m_panViewportStart = viewportPoint;
        m_panScrollStart =
            QPoint(m_scroll->horizontalScrollBar()->value(), m_scroll->verticalScrollBar()->value());
        m_surface->setCursor(Qt::OpenHandCursor);
    }
}

void CImageView::OnRButtonUp(QPoint globalPoint) {
    if (!m_model.hoverRect) {
        SetHitCursor(kHitNone);
        return;
    }
    // Menu 357: one item, "选定" (command 32947); not modal, so nothing waits on it.
    auto* menu = new QMenu(this);
    menu->setObjectName("357");
    // popup returns at once, so the menu cannot live on the stack; it deletes itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* pick = menu->addAction(ToQString(LoadStringById(39976)));
    pick->setObjectName("32947");
    connect(pick, &QAction::triggered, this, [this] { PickBubble(); });
    menu->popup(globalPoint);
}

void CImageView::PickBubble() {
    CCanvasModel& m = m_model;
    if (m.bubbleMode != 1) {
        AfxMessageBox(61401);
        return;
    }
    // Tested again here because the command runs later than the click that opened the menu.
    if (!m.hoverRect) {
        AfxMessageBox(61402);
        return;
    }
    if (m.pickedBubble && AfxMessageBox(61403, 0x01000000) != IDOK)
        return;
    const CRect r = m.hoverRect->rect;
    // Replacing the bubble by itself would destroy the very shape that hoverRect points to.
    if (m.hoverRect == m.pickedBubble.get())
        return;
    // A new rectangle with the same corners, so resizing the source shape later does not change
    // the bubble.
    m.pickedBubble = std::make_unique<CRectangle>(r.left, r.top, r.right, r.bottom);
    Repaint();
}

void CImageView::OnWheel(int delta, Qt::KeyboardModifiers modifiers) {
    if (modifiers & Qt::ControlModifier) {
        SendCommand(delta < 0 ? 32901 : 32900);
        return;
    }
    QScrollBar* bar =
        (modifiers & Qt::ShiftModifier) ? m_scroll->horizontalScrollBar() : m_scroll->verticalScrollBar();
    // Towards the user (negative delta): down, or to the right.
    bar->setValue(bar->value() + (delta < 0 ? 1 : -1) * bar->singleStep() * 3);
}

bool CImageView::OnKey(int key, Qt::KeyboardModifiers modifiers) {
    // A false result lets the surface hand the key to QWidget's own handling.
    if (!(modifiers & Qt::AltModifier))
        return false;
    if (key == Qt::Key_S) {
        SendCommand(32893);
        return true;
    }
    if (key == Qt::Key_A) {
        SendCommand(32935);
        return true;
    }
    return false;
}
