#include "dialogs-mirror-widgets.h"

#include <QLayout>
#include <QStackedWidget>
#include <QWidget>

namespace slate {

namespace {

constexpr char kMirroredProperty[] = "slateMirrored";

// Only the form's own controls: a widget's inner parts (a combo box's
// button, a text box's viewport) are Qt's and follow the direction.
bool isFormControl(const QWidget* pWidget)
{
    const QString strName = pWidget->objectName();
    return !pWidget->isWindow() && !strName.isEmpty() && !strName.startsWith(QLatin1String("qt_"));
}

void mirrorChildren(QWidget* pParent)
{
    // A layout places its children by the direction itself; the children's
    // own children may still be placed by hand (a stacked widget's pages).
    const bool bPlacedByHand = pParent->layout() == nullptr;
    // The layout sizes its children first: a page is only as wide as its
    // stack once laid out, and mirroring needs the final width.
    if (!bPlacedByHand)
        pParent->layout()->activate();
    for (QObject* pObject : pParent->children()) {
        auto* pChild = qobject_cast<QWidget*>(pObject);
        if (!pChild || !isFormControl(pChild))
            continue;
        // A stack lays out only the page it shows; the others get its size
        // when they come up, so they are given it here first.
        if (auto* pStack = qobject_cast<QStackedWidget*>(pParent))
            pChild->resize(pStack->contentsRect().size());
        if (bPlacedByHand) {
            QRect geometry = pChild->geometry();
            geometry.moveLeft(pParent->width() - geometry.left() - geometry.width());
            pChild->setGeometry(geometry);
        }
        mirrorChildren(pChild);
    }
}

}  // namespace

void mirrorForRightToLeft(QWidget* pWindow)
{
    if (!pWindow || pWindow->property(kMirroredProperty).toBool())
        return;
    pWindow->setProperty(kMirroredProperty, true);
    pWindow->setLayoutDirection(Qt::RightToLeft);
    mirrorChildren(pWindow);
}

}  // namespace slate
