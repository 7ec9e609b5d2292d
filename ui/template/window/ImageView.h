// CImageView: the template canvas. It shows the current page at a zoom
// (0.1-2.0) with the saved regions and the region being made, and turns
// mouse input into rectangles in image pixels (through the zoom's
// transform, so drawing works alike at every zoom): the rubber band drawn
// with the current tool, the picked bubble, handles dragged to resize,
// right-button panning. A drawing or resizing drag held at the window's
// edge scrolls the page. Anchors, absent and violation tags and the A/B tag
// are labelled when the button is released.
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include "ui/shell/View.h"
#include "ui/template/window/CanvasModel.h"
#include "ui/template/window/EditorState.h"

class QScrollArea;
class QTimer;
class CCanvasSurface;

class CImageView : public CView {
    Q_OBJECT
public:
    CImageView(CKarveloUIDoc* document, QWidget* parent);
    ~CImageView() override;
    const char* GetRuntimeClassName() const override { return "CImageView"; }

    CCanvasModel& Model() { return m_model; }
    // The editor state of the tree panel (not owned).
    void Attach(CTemplateEditorState* state) { m_state = state; }
    CTemplateEditorState* State() const { return m_state; }
    // The widget that takes the mouse (coordinates: window pixels plus the
    // scroll position).
    QWidget* Surface() const;
    QScrollArea* ScrollArea() const { return m_scroll; }

    // Shows the page (null: none): rubber band gone, shapes rebuilt, image loaded.
    void SetCanvasPage(CPage* page);
    // Reloads the page image from its file (after it was edited).
    void ReloadPageImage();
    const QImage& PageImage() const { return m_page; }
    void SetZoom(double zoom);
    double Zoom() const { return m_model.transform.zoom; }
    // Zoom at which the page fills the window in one direction.
    void FitToWindow();
    void ResetDrawState();
    void SelectWholePage();
    // Labels the rubber band by the tool; shows the message of a failure.
    void LabelRubberBand();
    // Command 32947: the shape under the pointer becomes the picked bubble.
    void PickBubble();
    // Repaints everything / the window area of one image rectangle.
    void Repaint();
    void RepaintImageRect(const CRect& imageRect, int penWidth = 1);
    // Cursor of a hit code.
    void SetHitCursor(int code);
    // Scrolls so that the image point is at the window's top-left corner.
    void ScrollToImagePoint(CPoint imagePoint);

    // Mouse handling (surface coordinates), called by the surface.
    void OnLButtonDown(QPoint point);
    void OnMouseMove(QPoint point, bool leftDown, bool rightDown, QPoint viewportPoint);
    void OnLButtonUp(QPoint point);
    void OnRButtonDown(QPoint point, QPoint viewportPoint);
    void OnRButtonUp(QPoint globalPoint);
    void OnWheel(int delta, Qt::KeyboardModifiers modifiers);
    bool OnKey(int key, Qt::KeyboardModifiers modifiers);
    // Escape or the focus lost in the middle of a drag: the rectangle being
    // drawn is dropped and a resize ends where it is.
    void CancelDrag();
    void PaintSurface(QPainter& painter, const QRect& exposed);
    // How far one auto-scroll step moves the view while a drag is held at
    // (or past) the edge of a viewport of that size: (0, 0) away from the
    // edges, faster the further out the pointer is.
    static QPoint AutoScrollStep(QPoint viewportPoint, QSize viewport);

private:
    void UpdateSurfaceSize();
    // A drawing or resizing drag moved to the surface point.
    void DragTo(QPoint point);
    // How far a handle reaches in image pixels at the current zoom.
    int HandleReach() const;
    void UpdateAutoScroll();
    void AutoScrollTick();
    void StopAutoScroll();
    void ResizeActive(QPoint point);
    void SendCommand(unsigned id);

    CCanvasModel m_model;
    QPointer<CTemplateEditorState> m_state;
    QScrollArea* m_scroll;
    CCanvasSurface* m_surface;
    QImage m_page;
    QImage m_scaled;
    double m_scaledZoom = 0;
    QPoint m_panViewportStart;
    QPoint m_panScrollStart;
    QTimer* m_autoScroll;
    QPoint m_dragViewportPoint;
};
