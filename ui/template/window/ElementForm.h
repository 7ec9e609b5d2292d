// The drawing elements: small serialisable shapes drawn over a sheet image.
// The template canvas draws every region outline, bubble box and rubber
// band as a CRectangle and the items of horizontal-line anchors as CLines,
// and hit-tests rectangles for resizing. Coordinates are image pixels; the
// shapes draw themselves at a zoom through any QPainter.
#pragma once

#include <QColor>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "afx/cstring.h"
#include "afx/geometry.h"
#include "qtafx/colorref.h"

class QPainter;

// Reading past the end of an archive.
class CArchiveEndOfFile : public std::runtime_error {
public:
    CArchiveEndOfFile() : std::runtime_error("archive ended early") {}
};

// A byte archive: integers 32-bit little-endian, strings with the class
// library's length prefix (one byte under 255, else 0xFF and a 16-bit
// length, else 0xFF 0xFFFF and a 32-bit length) and UTF-8 bytes.
class CFormArchive {
public:
    CFormArchive() : m_storing(true) {}  // storing
    explicit CFormArchive(std::vector<std::uint8_t> bytes) : m_storing(false), m_bytes(std::move(bytes)) {}
    bool IsStoring() const { return m_storing; }
    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }

    void WriteInt(std::int32_t value);
    std::int32_t ReadInt();  // throws CArchiveEndOfFile
    void WriteString(const CString& text);
    CString ReadString();
    // Stores or loads one value, by the archive's direction.
    void Int(int& value) {
        if (m_storing)
            WriteInt(value);
        else
            value = ReadInt();
    }

private:
    std::uint8_t ReadByte();
    bool m_storing;
    std::vector<std::uint8_t> m_bytes;
    size_t m_pos = 0;
};

// Pen colour of a selected shape.
constexpr COLORREF kSelectedColour = RGB(0, 0, 255);
// Colour of lines and rectangles built from points.
constexpr COLORREF kShapeColour = RGB(255, 0, 180);

class CElementForm {
public:
    CElementForm() = default;
    virtual ~CElementForm() = default;
    CElementForm(const CElementForm&) = default;
    CElementForm& operator=(const CElementForm&) = default;

    virtual void Serialize(CFormArchive& ar);
    // Draws in `colour` at the zoom; a selected shape gets a dashed outline
    // and the partner colour of the two marking colours. fill 1: half
    // transparent fill, no outline.
    virtual void DrawTinted(QPainter& dc, double zoom, COLORREF colour, const CElementForm* selected,
                            int fill);
    virtual void DrawZoomed(QPainter& dc, double zoom, const CElementForm* selected, int fill);
    virtual void Draw(QPainter& dc, const CElementForm* selected);
    virtual void Move(CSize offset);
    // Handle code under the point (image coordinates); 0 for shapes without
    // handles. A handle reaches `reach` image pixels each way (the canvas
    // widens it when zoomed out, so a handle stays a few screen pixels wide).
    virtual int HitTest(CPoint point, int reach = 4);

    COLORREF color = 0;
    CRect rect;
    int penWidth = 1;
    CPoint firstCorner;
    CPoint secondCorner;

protected:
    // The pen of this shape: blue when selected, else its colour; false
    // (logged once per call, nothing drawn) when no pen can be made of the
    // shape's width.
    bool MakePen(QPainter& dc, const CElementForm* selected, const char* what,
                 Qt::PenStyle style = Qt::SolidLine, QColor colour = QColor()) const;
};

class CLine : public CElementForm {
public:
    CLine() = default;
    CLine(int x1, int y1, int x2, int y2);
    void Serialize(CFormArchive& ar) override;
    void DrawZoomed(QPainter& dc, double zoom, const CElementForm* selected, int fill) override;
    void Draw(QPainter& dc, const CElementForm* selected) override;
    void Move(CSize offset) override;

    CPoint startPoint;
    CPoint endPoint;
};

class CCurve : public CElementForm {
public:
    void Serialize(CFormArchive& ar) override;
    void Draw(QPainter& dc, const CElementForm* selected) override;
    void Move(CSize offset) override;

    std::vector<CPoint> points;
};

// The ellipse inscribed in rect.
class CCircle : public CElementForm {
public:
    void Serialize(CFormArchive& ar) override;
    void Draw(QPainter& dc, const CElementForm* selected) override;
    void Move(CSize offset) override;
};

class CText : public CElementForm {
public:
    void Serialize(CFormArchive& ar) override;
    void Draw(QPainter& dc, const CElementForm* selected) override;
    void Move(CSize offset) override;

    CPoint position;
    CString text;
};

// Handle codes of a rectangle's hit test.
enum : int {
    kHitLeftTop = 200,
    kHitLeftBottom = 201,
    kHitRightTop = 202,
    kHitRightBottom = 203,
    kHitLeftMiddle = 204,
    kHitRightMiddle = 205,
    kHitTopMiddle = 206,
    kHitBottomMiddle = 207,
    kHitOutline = 208,
    kHitNone = 209,
};

class CRectangle : public CElementForm {
public:
    CRectangle() = default;
    // A rectangle of area below 5 becomes empty (0, 0, 0, 0).
    CRectangle(int x1, int y1, int x2, int y2);
    void Update(int x1, int y1, int x2, int y2);
    // 1 when the point is within 4 pixels of the outline; normalises rect.
    int HitOutline(CPoint point, int reach = 4);

    void Serialize(CFormArchive& ar) override;
    void DrawTinted(QPainter& dc, double zoom, COLORREF colour, const CElementForm* selected,
                    int fill) override;
    void DrawZoomed(QPainter& dc, double zoom, const CElementForm* selected, int fill) override;
    void Draw(QPainter& dc, const CElementForm* selected) override;
    void Move(CSize offset) override;
    int HitTest(CPoint point, int reach = 4) override;
};

// The rectangle scaled by the zoom, coordinates truncated towards zero.
CRect ZoomRect(const CRect& r, double zoom);
