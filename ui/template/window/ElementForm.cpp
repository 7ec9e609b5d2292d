/*
 * Stores, loads, draws, moves and hit-tests the simple shapes laid over an image. One Serialize
 * per shape serves both directions, because the archive decides whether Int writes or reads, so
 * the order of the calls is the byte layout. Derived shapes run the base part first and then add
 * their own points or text. Most drawing saves the painter, asks MakePen for a pen and gives up
 * quietly if there is none. Zoom applies only while drawing; the stored geometry stays in image
 * pixels.
 */
#include "ui/template/window/ElementForm.h"

#include <QDebug>
#include <QPainter>
#include <cstdlib>

void CFormArchive::WriteInt(std::int32_t value) {
    // Made unsigned so that the shifts are well defined for negative values; the lowest byte goes
    // out first, so 0x01020304 is stored as 04 03 02 01.
    const auto v = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        m_bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint8_t CFormArchive::ReadByte() {
    // ReadInt and the length prefixes come through this check, so a truncated value throws after
    // the bytes before the gap have been consumed.
    if (m_pos >= m_bytes.size())
        throw CArchiveEndOfFile();
    return m_bytes[m_pos++];
}

std::int32_t CFormArchive::ReadInt() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(ReadByte()) << (8 * i);
    return static_cast<std::int32_t>(v);
}

void CFormArchive::WriteString(const CString& text) {
    const auto n = static_cast<std::uint32_t>(text.GetLength());
    // Length 254 fits in one byte, while 300 (0x012C) becomes FF 2C 01. Lengths 0xFFFE and 0xFFFF
    // already take the long form, since a 16-bit 0xFFFF is the marker that announces it.
    if (n < 0xFF) {
        m_bytes.push_back(static_cast<std::uint8_t>(n));
    } else if (n < 0xFFFE) {
        m_bytes.push_back(0xFF);
        m_bytes.push_back(static_cast<std::uint8_t>(n));
        m_bytes.push_back(static_cast<std::uint8_t>(n >> 8));
    } else {
        for (int i = 0; i < 3; ++i)
            m_bytes.push_back(0xFF);
        WriteInt(static_cast<std::int32_t>(n));
    }
    const char* p = text.GetString();
    m_bytes.insert(m_bytes.end(), p, p + n);
}

CString CFormArchive::ReadString() {
    std::uint32_t n = ReadByte();
    if (n == 0xFF) {
        n = ReadByte();
        n |= static_cast<std::uint32_t>(ReadByte()) << 8;
        if (n == 0xFFFF)
            n = static_cast<std::uint32_t>(ReadInt());
    }
    // Compares with the bytes that are left. m_pos never passes the end, so the subtraction cannot
    // wrap, and a stored length of -1 turns into a huge unsigned number and is refused before
    // anything is copied.
    if (n > m_bytes.size() - m_pos)
        throw CArchiveEndOfFile();
    std::string s(reinterpret_cast<const char*>(m_bytes.data() + m_pos), n);
    m_pos += n;
    return CString(s);
}

CRect ZoomRect(const CRect& r, double zoom) {
    // Each edge is scaled by itself, so equal widths can come out different: at zoom 0.5, edges 1
    // and 4 give 0 and 2 (width 2), but 2 and 5 give 1 and 2 (width 1).
    return CRect(static_cast<int>(r.left * zoom), static_cast<int>(r.top * zoom),
                 static_cast<int>(r.right * zoom), static_cast<int>(r.bottom * zoom));
}

namespace {

QRect ToQRect(const CRect& r) {
    // QRect's two-point constructor includes its bottom-right point while CRect's right and bottom
    // are exclusive, hence the -1: left 10 and right 20 give a QRect of width 10.
    return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
}

CRect Normalised(int x1, int y1, int x2, int y2) {
    CRect r(x1, y1, x2, y2);
    r.NormalizeRect();
    return r;
}

// The painter's pen and brush are put back when a drawing ends.
struct PainterState {
    QPainter& dc;
    explicit PainterState(QPainter& p) : dc(p) { dc.save(); }
    ~PainterState() { dc.restore(); }
};

// Each partner is the channel-wise complement, for example 255 - 237 = 18. Other colours come back
// unchanged, so for them only the dashed outline shows the selection.
COLORREF PartnerColour(COLORREF c) {
    if (c == RGB(237, 28, 36))
        return RGB(18, 227, 219);
    if (c == RGB(34, 177, 76))
        return RGB(221, 78, 179);
    return c;
}

}  // namespace

bool CElementForm::MakePen(QPainter& dc, const CElementForm* selected, const char* what, Qt::PenStyle style,
                           QColor colour) const {
    if (penWidth < 0 || penWidth > 4096) {
        qWarning("Pen creation failed drawing a %s (width %d); shape skipped", what, penWidth);
        return false;
    }
    // An invalid colour, the default argument, means the shape picks its own. A valid one wins
    // even over the selection blue, which is how DrawTinted shows partner colours.
    if (!colour.isValid())
        colour = ToQColor(selected == this ? kSelectedColour : color);
    QPen pen(colour, penWidth, style);
    // Width 0 gives a cosmetic pen, which stays one pixel wide whatever transform the painter has.
    pen.setCosmetic(penWidth == 0);
    dc.setPen(pen);
    return true;
}

void CElementForm::Serialize(CFormArchive& ar) {
    // Int needs an int reference, so the colour goes through a local. Storing leaves it untouched,
    // and the assignment back matters only when loading.
    int c = static_cast<int>(color);
    ar.Int(c);
    color = static_cast<COLORREF>(c);
    ar.Int(rect.left);
    ar.Int(rect.top);
    ar.Int(rect.right);
    ar.Int(rect.bottom);
    ar.Int(penWidth);
}

// The base versions do nothing, so a shape appears only in the drawing modes it overrides: curves,
// circles and texts override just Draw, and DrawZoomed leaves them invisible.
void CElementForm::DrawTinted(QPainter&, double, COLORREF, const CElementForm*, int) {}
void CElementForm::DrawZoomed(QPainter&, double, const CElementForm*, int) {}
void CElementForm::Draw(QPainter&, const CElementForm*) {}
void CElementForm::Move(CSize) {}
int CElementForm::HitTest(CPoint, int) {
    return 0;
}

CLine::CLine(int x1, int y1, int x2, int y2) : startPoint(x1, y1), endPoint(x2, y2) {
    // rect is the normalised bounding box, while startPoint and endPoint keep the direction in
    // which the line was given.
    rect = Normalised(x1, y1, x2, y2);
    color = kShapeColour;
    penWidth = 0;
}

void CLine::Serialize(CFormArchive& ar) {
    CElementForm::Serialize(ar);
    ar.Int(startPoint.x);
    ar.Int(startPoint.y);
    ar.Int(endPoint.x);
    ar.Int(endPoint.y);
}

void CLine::DrawZoomed(QPainter& dc, double zoom, const CElementForm* selected, int) {
    PainterState keep(dc);
    if (!MakePen(dc, selected, "line"))
        return;
    dc.drawLine(static_cast<int>(startPoint.x * zoom), static_cast<int>(startPoint.y * zoom),
                static_cast<int>(endPoint.x * zoom), static_cast<int>(endPoint.y * zoom));
}

void CLine::Draw(QPainter& dc, const CElementForm* selected) {
    DrawZoomed(dc, 1.0, selected, 0);
}

void CLine::Move(CSize offset) {
    // The box and the end points are separate copies of the position, so both have to be shifted.
    rect.OffsetRect(offset.cx, offset.cy);
    startPoint.Offset(offset.cx, offset.cy);
    endPoint.Offset(offset.cx, offset.cy);
}

void CCurve::Serialize(CFormArchive& ar) {
    CElementForm::Serialize(ar);
    int count = static_cast<int>(points.size());
    ar.Int(count);
    if (!ar.IsStoring()) {
        // A negative count is refused at once. One that is too large runs into the end of the
        // bytes and throws from Int, leaving the points read so far in place.
        if (count < 0)
            throw CArchiveEndOfFile();
        points.clear();
        for (int i = 0; i < count; ++i) {
            CPoint p;
            ar.Int(p.x);
            ar.Int(p.y);
            points.push_back(p);
        }
        return;
    }
    for (CPoint& p : points) {
        ar.Int(p.x);
        ar.Int(p.y);
    }
}

void CCurve::Draw(QPainter& dc, const CElementForm* selected) {
    PainterState keep(dc);
    if (!MakePen(dc, selected, "curve"))
        return;
    dc.setBrush(Qt::NoBrush);
    // Starting at 1 means that zero points or a single point draw nothing.
    for (size_t i = 1; i < points.size(); ++i)
        dc.drawLine(points[i - 1].x, points[i - 1].y, points[i].x, points[i].y);
}

void CCurve::Move(CSize offset) {
    rect.OffsetRect(offset.cx, offset.cy);
    for (CPoint& p : points)
        p.Offset(offset.cx, offset.cy);
}

void CCircle::Serialize(CFormArchive& ar) {
    CElementForm::Serialize(ar);
}

void CCircle::Draw(QPainter& dc, const CElementForm* selected) {
    PainterState keep(dc);
    if (!MakePen(dc, selected, "circle"))
        return;
    dc.setBrush(Qt::NoBrush);
    dc.drawEllipse(ToQRect(rect));
}

void CCircle::Move(CSize offset) {
    rect.OffsetRect(offset.cx, offset.cy);
}

void CText::Serialize(CFormArchive& ar) {
    CElementForm::Serialize(ar);
    ar.Int(position.x);
    ar.Int(position.y);
    if (ar.IsStoring())
        ar.WriteString(text);
    else
        text = ar.ReadString();
}

void CText::Draw(QPainter& dc, const CElementForm* selected) {
    PainterState keep(dc);
    dc.setPen(ToQColor(selected == this ? kSelectedColour : color));
    // drawText expects the baseline, so the font's ascent is added to make position.y the top of
    // the text.
    dc.drawText(QPoint(position.x, position.y + dc.fontMetrics().ascent()),
                QString::fromUtf8(text.GetString()));
}

void CText::Move(CSize offset) {
    rect.OffsetRect(offset.cx, offset.cy);
    position.Offset(offset.cx, offset.cy);
}

CRectangle::CRectangle(int x1, int y1, int x2, int y2) {
    color = kShapeColour;
    penWidth = 0;
    Update(x1, y1, x2, y2);
}

void CRectangle::Update(int x1, int y1, int x2, int y2) {
    firstCorner = CPoint(x1, y1);
    secondCorner = CPoint(x2, y2);
    rect = Normalised(x1, y1, x2, y2);
    // The product is taken in 64 bits so that large sides cannot overflow. A 2 by 2 drag (area 4)
    // is emptied, 1 by 5 is kept, and a flat 100 by 0 drag is emptied as well. The two corners
    // keep their values either way.
    if (static_cast<long long>(rect.Width()) * rect.Height() < 5)
        rect = CRect();
}

int CRectangle::HitOutline(CPoint p, int reach) {
    rect.NormalizeRect();
    const bool inY = p.y >= rect.top - reach && p.y <= rect.bottom + reach;
    const bool inX = p.x >= rect.left - reach && p.x <= rect.right + reach;
    // The band lies on both sides of the edge: with left 10 and reach 4, x from 6 to 14 hits,
    // provided y is within the height widened by the reach.
    if (inY && (std::abs(p.x - rect.left) <= reach || std::abs(p.x - rect.right) <= reach))
        return 1;
    if (inX && (std::abs(p.y - rect.top) <= reach || std::abs(p.y - rect.bottom) <= reach))
        return 1;
    return 0;
}

void CRectangle::Serialize(CFormArchive& ar) {
    CElementForm::Serialize(ar);
}

void CRectangle::DrawTinted(QPainter& dc, double zoom, COLORREF colour, const CElementForm* selected,
                            int fill) {
    PainterState keep(dc);
    const bool isSelected = selected == this;
    const COLORREF shown = isSelected ? PartnerColour(colour) : colour;
    const QRect r = ToQRect(ZoomRect(rect, zoom));
    // The tinted fill needs no pen, so it returns before MakePen and shows selection by colour
    // alone.
    if (fill == 1) {
        if (penWidth < 0) {
            qWarning("Brush creation failed drawing a rectangle; shape skipped");
            return;
        }
        QColor c = ToQColor(shown);
        c.setAlpha(128);
        dc.fillRect(r, c);
        return;
    }
    if (!MakePen(dc, selected, "rectangle", isSelected ? Qt::DashLine : Qt::SolidLine, ToQColor(shown)))
        return;
    dc.setBrush(Qt::NoBrush);
    dc.drawRect(r);
}

void CRectangle::DrawZoomed(QPainter& dc, double zoom, const CElementForm* selected, int fill) {
    PainterState keep(dc);
    if (!MakePen(dc, selected, "rectangle"))
        return;
    const QRect r = ToQRect(ZoomRect(rect, zoom));
    dc.setBrush(Qt::NoBrush);
    dc.drawRect(r);
    if (fill == 1)
        dc.fillRect(r, QColor(0, 255, 0));
}

void CRectangle::Draw(QPainter& dc, const CElementForm* selected) {
    PainterState keep(dc);
    if (!MakePen(dc, selected, "rectangle"))
        return;
    const QRect r = ToQRect(rect);
    // Filled before the outline is drawn, so that the outline stays visible on top.
    dc.fillRect(r, QColor(0, 255, 0));
    dc.setBrush(Qt::NoBrush);
    dc.drawRect(r);
}

void CRectangle::Move(CSize offset) {
    rect.OffsetRect(offset.cx, offset.cy);
}

int CRectangle::HitTest(CPoint p, int reach) {
    CRect r = rect;
    r.NormalizeRect();
    const int mx = (r.left + r.right) / 2, my = (r.top + r.bottom) / 2;
    const struct {
        int code, x, y;
    } handles[] = {
        {kHitLeftTop, r.left, r.top},   {kHitLeftBottom, r.left, r.bottom},
        {kHitRightTop, r.right, r.top}, {kHitRightBottom, r.right, r.bottom},
        {kHitLeftMiddle, r.left, my},   {kHitRightMiddle, r.right, my},
        {kHitTopMiddle, mx, r.top},     {kHitBottomMiddle, mx, r.bottom},
    };
    // The first match wins, and corners come before edge middles. On a 6 by 6 rectangle at the
    // origin with reach 4, point (3, 0) is the top middle but returns kHitLeftTop. Handles are
    // tested before the outline because they lie on it.
    for (const auto& h : handles)
        if (std::abs(p.x - h.x) <= reach && std::abs(p.y - h.y) <= reach)
            return h.code;
    // A miss returns kHitNone, 209, and not the 0 of shapes without handles, so callers cannot
    // treat the result as a truth value.
    return HitOutline(p, reach) ? kHitOutline : kHitNone;
}
