#pragma once
// Keeps fixed-pixel dialogs readable above 96 DPI: fonts scaled down so text
// keeps its pixel height, indicators pinned to 13 pixels.

class QWidget;

namespace slate {

void scaleFontForDpi(QWidget* pWidget, int nDpi);
void fixCheckIndicatorSize(QWidget* pWidget, int nDpi);
void fixRadioIndicatorSize(QWidget* pWidget, int nDpi);

}  // namespace slate
