// CColorStatic: the coloured label of the scanning screens: a text centred
// on one line's height over a background colour (grey when disabled), with
// a raised edge.
#pragma once

#include <QFrame>

#include "afx/cstring.h"
#include "qtafx/colorref.h"

class CColorStatic : public QFrame {
    Q_OBJECT
public:
    explicit CColorStatic(QWidget* parent = nullptr);

    void SetText(const char* text);
    CString GetText() const { return m_text; }
    void SetBkColor(COLORREF colour);
    void SetTextColor(COLORREF colour) {
        m_textColour = colour;
        update();
    }
    void SetFont(const QFont& font);
    void SetFont(int pointSize, const char* faceName, bool redraw = true);
    // The control-colour answer: the background colour while enabled, the
    // grey disabled colour otherwise. The label's own painting fills green.
    QColor OnCtlColor() const;
    bool HasBackground() const { return m_backgroundSet != 0; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_backgroundSet = 0;
    COLORREF m_disabledColour = 0xC8C8C8;
    COLORREF m_backgroundColour = 0;
    COLORREF m_textColour = 0;
    CString m_text;
};
