#pragma once
// Right-to-left languages read a window from the right: the forms place
// their controls by fixed pixels, which no layout mirrors, so the places are
// mirrored here once, each control inside its parent.

class QWidget;

namespace slate {

// Mirrors the named children of pWindow (recursively) left to right; a
// second call on the same window does nothing.
void mirrorForRightToLeft(QWidget* pWindow);

}  // namespace slate
