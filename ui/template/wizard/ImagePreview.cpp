/*
 * Scales an image to fit a label's box, paints it over white and shrinks the label to the drawn
 * size, which is returned.
 */
#include "ui/template/wizard/ImagePreview.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include "logic/CxImage.h"

QSize DrawPreview(QLabel* box, const CxImage* image, QSize boxSize) {
    if (!box || !image || !image->IsValid() || image->GetHeight() == 0 || boxSize.isEmpty())
        return boxSize;
    // The side that limits the fit is found by comparing ratios. An 800 by 400 image in a 200 by
    // 260 box has r = 2, above 0.77, so the width stays 200 and the height becomes 100.
    const double r = static_cast<double>(image->GetWidth()) / image->GetHeight();
    int width = boxSize.width(), height = boxSize.height();
    if (r > static_cast<double>(width) / height)
        height = static_cast<int>(width / r);
    else
        width = static_cast<int>(height * r);
    // Truncation can give 0 for a very long, thin image, and a pixmap with a zero side is null and
    // cannot be painted on.
    width = std::max(width, 1);
    height = std::max(height, 1);
    QPixmap pixmap(width, height);
    pixmap.fill(Qt::white);
    {
        // The inner block ends the painter before the pixmap is handed to the label.
        QPainter painter(&pixmap);
        image->Draw(&painter, 0, 0, width, height, nullptr, true);
    }
    box->setFixedSize(width, height);
    box->setPixmap(pixmap);
    return QSize(width, height);
}
