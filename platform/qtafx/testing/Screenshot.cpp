/*
 * Grabs a shown widget and copies it below a hand-drawn caption strip into one picture file.
 */
#include "qtafx/testing/Screenshot.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QWidget>

namespace karvelo_test {

void SaveCaptioned(QWidget& w, const QString& file) {
    w.show();
    // Lets layout and painting settle before the grab.
    QTest::qWait(50);
    const QImage content = w.grab().toImage();
    ASSERT_FALSE(content.isNull());
    // The strip follows the widget's font: a height of 16 gives a bar of 26 pixels, and the
    // picture grows by that much.
    const int bar = QFontMetrics(w.font()).height() + 10;
    QImage image(content.width(), content.height() + bar, QImage::Format_ARGB32);
    image.fill(QColor(0x3a, 0x5f, 0x9f));
    QPainter p(&image);
    p.setPen(Qt::white);
    p.setFont(w.font());
    p.drawText(QRect(8, 0, content.width() - 8, bar), Qt::AlignVCenter | Qt::AlignLeft, w.windowTitle());
    p.drawImage(0, bar, content);
    p.end();
    QDir().mkpath(QFileInfo(file).absolutePath());
    ASSERT_TRUE(image.save(file)) << file.toStdString();
}

}  // namespace karvelo_test
