// The page previews: the image fitted into the box (aspect kept, at the
// box's top-left corner), after which the box takes the drawn size.
#pragma once

#include <QSize>

class CxImage;
class QLabel;

// Draws `image` into `box` fitted into `boxSize`; returns the box's new size
// (unchanged, and nothing drawn, for a missing or empty image).
QSize DrawPreview(QLabel* box, const CxImage* image, QSize boxSize);
