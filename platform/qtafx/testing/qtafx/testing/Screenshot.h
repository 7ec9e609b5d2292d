// For screen tests: pictures of windows for a person to look at.
#pragma once

#include <QString>

class QWidget;

namespace karvelo_test {

// Shows the widget, grabs it with its caption drawn above (offscreen windows
// have no frame) and saves the picture to file, making its folder. Failures
// are reported to the running test.
void SaveCaptioned(QWidget& w, const QString& file);

}  // namespace karvelo_test
