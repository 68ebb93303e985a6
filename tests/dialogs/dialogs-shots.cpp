// Runs the five windows on a real X server (the caller's DISPLAY): writes a
// screenshot of each and reports layout faults, or opens and closes the
// windows that are re-created on each request and reports what that costs.
//
//   slate_dialog_shots shots <folder>
//   slate_dialog_shots cycles <count>
//
// Every fault is one line starting with "problem"; the exit code is 0 when the
// windows could be shown at all.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QSizeGrip>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>

#include <unistd.h>

#include "app-message-boxes.h"
#include "app-qt-texts.h"
#include "app-tray-icon.h"
#include "calibration-layout.h"
#include "calibration-window.h"
#include "dialogs-mirror-widgets.h"
#include "calibration-alignment-view.h"
#include "calibration-light-pen-check.h"
#include "dialogs-about.h"
#include "dialogs-engineer-mode.h"
#include "dialogs-setup-wizard.h"
#include "platform-display-sync.h"
#include "settings-camera-geometry.h"
#include "settings-config-store.h"
#include "settings-feedback-texts.h"
#include "settings-language.h"
#include "settings-language-sections.h"

// Last: Xlib's macros (None, Bool) would rename what the headers above declare.
#include <X11/Xlib.h>

using namespace slate;

namespace {

// load() takes an id one above the index that fileName() and QtTranslations use, so an index is
// passed to it as index + 1.
constexpr int kEnglishId = LanguageTexts::kEnglishIndex + 1;
// Cycles run before the first measurement in cycles(), so that what is loaded or cached once on
// first use does not count as growth.
constexpr int kWarmUpCycles = 10;

// One stream for the whole program, built on first use. The callers end their lines with Qt::endl,
// which flushes, so each line is out even if a later step crashes.
QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

// Prints and returns. The run goes on after a fault, so one run can report many, and the caller
// has to read the output to learn of them.
void problem(const QString& strWhat)
{
    out() << "problem " << strWhat << Qt::endl;
}

// The window must already be shown. If it is not exposed within 5 seconds that is reported, and
// the caller still goes on to grab whatever is on the screen.
void settle(QWidget* pWindow)
{
    if (!QTest::qWaitForWindowExposed(pWindow, 5000))
        problem(pWindow->objectName() + " never exposed");
    QApplication::processEvents();
    QTest::qWait(50);  // let the server finish painting before the grab
    QApplication::processEvents();
}

// isVisible() is false as well when an ancestor is hidden, so the controls of a wizard page that
// is not showing drop out of the layout checks.
bool shows(const QWidget* p)
{
    return p->isVisible() && !p->geometry().isEmpty();
}

// Rectangles that share a pixel column at their edges do not hide anything.
bool overlapsVisibly(const QRect& a, const QRect& b)
{
    // A rectangle over columns 0 to 99 and one starting at column 99 share a width of 1, which is
    // let pass. Starting at column 98 they share 2 and count as overlapping, if they also share
    // more than one row.
    constexpr int kEdgePx = 1;
    const QRect shared = a.intersected(b);
    return shared.width() > kEdgePx && shared.height() > kEdgePx;
}

// Text that needs more room than its control has, controls reaching past
// their parent, and visible siblings on top of each other.
void checkLayout(const QString& strWindow, QWidget* pParent)
{
    // Filled with the children that pass the filters below, then compared pair by pair once the
    // loop is done.
    QList<QWidget*> siblings;
    for (QObject* pObject : pParent->children()) {
        auto* p = qobject_cast<QWidget*>(pObject);
        if (!p || !shows(p) || p->isWindow())
            continue;
        // A resizable dialog's grip sits on its corner over the controls.
        if (qobject_cast<QSizeGrip*>(p))
            continue;
        // From here on the child counts as a control of this parent. Siblings have their geometry
        // in the same parent's coordinates, so the rectangles can be compared without mapping.
        siblings << p;
        const QString strName = strWindow + '/' + p->objectName();
        if (!pParent->rect().contains(p->geometry()))
            problem(strName + " reaches outside its parent");
        // A wrapped label is left out because its size hint is only one of many shapes its text
        // can take, so a narrower label need not cut anything off.
        if (auto* pLabel = qobject_cast<QLabel*>(p); pLabel && !pLabel->text().isEmpty() && !pLabel->wordWrap()) {
            const QSize need = pLabel->sizeHint();
            if (need.width() > pLabel->width() || need.height() > pLabel->height())
                problem(QStringLiteral("%1 cut off: needs %2x%3, has %4x%5")
                            .arg(strName).arg(need.width()).arg(need.height())
                            .arg(pLabel->width()).arg(pLabel->height()));
        }
        if (auto* pButton = qobject_cast<QAbstractButton*>(p)) {
            const int nText = pButton->fontMetrics().horizontalAdvance(pButton->text());
            // Room wanted beside the text: 8 px on a push button, 20 px on other buttons, such as
            // check boxes, that draw an indicator next to it. A 60 px text so needs a push button
            // of at least 68 px or a check box of at least 80 px.
            const int nIndicator = qobject_cast<QPushButton*>(p) ? 8 : 20;
            if (nText + nIndicator > pButton->width() ||
                pButton->fontMetrics().height() > pButton->height())
                problem(QStringLiteral("%1 cut off: text %2 px in %3x%4")
                            .arg(strName).arg(nText).arg(pButton->width()).arg(pButton->height()));
        }
        if (auto* pGroup = qobject_cast<QGroupBox*>(p)) {
            if (pGroup->fontMetrics().horizontalAdvance(pGroup->title()) + 16 > pGroup->width())
                problem(strName + " title cut off");
            // The style's contents rectangle starts below the frame line.
            for (QObject* pInner : pGroup->children())
                if (auto* pChild = qobject_cast<QWidget*>(pInner); pChild && shows(pChild)
                    && pChild->geometry().top() < pGroup->contentsRect().top())
                    problem(strName + '/' + pChild->objectName() + " sits on the group's frame");
        }
        // Only direct children are visited above, so deeper controls are reached by recursion. The
        // window's name is passed on unchanged, so a nested control is reported as window/control
        // without the parents in between.
        checkLayout(strWindow, p);
    }
    // Each pair is looked at once. Controls with different parents are never compared; the test
    // that a child stays inside its parent covers those.
    for (int i = 0; i < siblings.size(); ++i)
        for (int j = i + 1; j < siblings.size(); ++j)
            if (overlapsVisibly(siblings[i]->geometry(), siblings[j]->geometry()))
                problem(QStringLiteral("%1/%2 overlaps %3")
                            .arg(strWindow, siblings[i]->objectName(), siblings[j]->objectName()));
}

// Window 0 is the whole screen, so this picture holds whatever lies on top, in device pixels. It
// serves the windows that cover the screen; the others are grabbed by their own window id.
QImage grabScreen()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

void save(const QImage& image, const QString& strFolder, const QString& strName)
{
    const QString strPath = strFolder + '/' + strName + ".png";
    if (!image.save(strPath, "PNG"))
        problem("cannot write " + strPath);
    else
        out() << "shot " << strPath << Qt::endl;
}

// The window stays shown afterwards, so a caller can click on to the next page and pass the same
// window again. It is raised first because the grab reads the screen, where a window left from an
// earlier step could cover it.
void shootWindow(QWidget* pWindow, const QString& strFolder, const QString& strName)
{
    pWindow->show();
    pWindow->raise();
    settle(pWindow);
    // Needs the shown and settled window: before that, controls do not count as visible and the
    // layouts may not have placed them yet.
    checkLayout(strName, pWindow);
    save(QGuiApplication::primaryScreen()->grabWindow(pWindow->winId()).toImage(), strFolder, strName);
}

// A camera picture with a recognisable pattern: grey ramp and a white grid.
QImage cameraPicture()
{
    // Grey only, so red, green and blue are equal and checkAlignmentPixels() can compare the red
    // channel alone.
    QImage image(kFrameWidth, kFrameHeight, QImage::Format_Grayscale8);
    QPainter painter(&image);
    // The grey rises from left to right and stops at 180, so the white lines stand out everywhere
    // and a picture drawn at the wrong place or scale shows another grey at the sampled points.
    QLinearGradient ramp(0, 0, kFrameWidth, 0);
    ramp.setColorAt(0, QColor(20, 20, 20));
    ramp.setColorAt(1, QColor(180, 180, 180));
    painter.fillRect(image.rect(), ramp);
    painter.setPen(Qt::white);
    for (int x = 0; x < kFrameWidth; x += 80)
        painter.drawLine(x, 0, x, kFrameHeight);
    for (int y = 0; y < kFrameHeight; y += 80)
        painter.drawLine(0, y, kFrameWidth, y);
    return image;
}

// The alignment view must cover the monitor in device pixels and show the
// picture a whole number of screen pixels per camera pixel, as large as fits.
void checkAlignmentPixels(const QImage& shot, const QImage& picture, const AlignmentView& view)
{
    const int W = shot.width();
    const int H = shot.height();
    const int nScale = view.pictureScale();
    // Top left corner of the centred picture in device pixels. A picture drawn 1280 wide on a 1920
    // wide screen starts at 960 - 640 = 320.
    const QPoint origin(W / 2 - kFrameWidth * nScale / 2, H / 2 - kFrameHeight * nScale / 2);
    // Points near two opposite corners and one further in. (40,40) lies midway between the grid
    // lines at 0 and 80, so it samples the ramp and not a line.
    for (const QPoint p : {QPoint(40, 40), QPoint(kFrameWidth - 41, kFrameHeight - 41), QPoint(300, 200)}) {
        const QColor want = picture.pixelColor(p);
        // Each camera pixel fills a block of nScale by nScale screen pixels, and the sample is the
        // block's lower right one. At scale 2, point (40,40) is read at the origin plus (81,81).
        const QColor got = shot.pixelColor(origin + p * nScale + QPoint(nScale - 1, nScale - 1));
        if (qAbs(want.red() - got.red()) > 8)
            problem(QStringLiteral("alignment picture pixel (%1,%2): %3 instead of %4")
                        .arg(p.x()).arg(p.y()).arg(got.red()).arg(want.red()));
    }
    // Column W - 51 is the mirror of column 50, and half height keeps clear of the top and bottom
    // strokes. A view sized in logical pixels on a scaled screen would miss the right-hand sample.
    if (shot.pixelColor(50, H / 2) != QColor(Qt::black) || shot.pixelColor(W - 51, H / 2) != QColor(Qt::black))
        problem("alignment frame not on the monitor's edges");
    if (shot.pixelColor(100, H / 2) == QColor(Qt::black))
        problem("alignment frame wider than 50 device pixels");
    // The frame's pen reaches 75 device pixels in from the edge.
    const QWidget* pButton = view.findChild<QPushButton*>("pushButton");
    // Widget geometry is in logical pixels and the shot in device pixels. At a ratio of 1.5 a
    // button whose last row is 699 ends at 700 * 1.5 = 1050, which is past the limit of 1005 on a
    // 1080 row screen.
    const double dRatio = view.devicePixelRatioF();
    if ((pButton->geometry().bottom() + 1) * dRatio > H - 75)
        problem("alignment button reaches into the frame");
    if (H / 2 + kFrameHeight * nScale / 2 > pButton->geometry().top() * dRatio)
        problem("alignment picture reaches the button");
    // The largest whole scale that leaves 200 px of the width and 300 px of the height free; both
    // divisions round down. On 1920x1080 the picture has 1720 by 780 px to fit into. Only a
    // smaller scale is reported here.
    if (nScale < std::min((W - 200) / kFrameWidth, (H - 300) / kFrameHeight))
        problem(QStringLiteral("alignment picture at %1 x where more fits").arg(nScale));
}

class LanguageCalibTexts final : public CalibTexts {
public:
    // Holds no texts of its own but asks for the language loaded at the time of the call, so the
    // same class serves each language the program switches to.
    QString calibText(int k) const override { return LanguageTexts::calibText(k); }
    bool isRightToLeft() const override { return LanguageTexts::isRightToLeft(); }
};

// The manual calibration's instruction must read from across the classroom
// whatever the screen's scale: its lines take a share of the screen's height,
// not a fixed count of pixels.
void shootManualCalibration(ConfigStore& config, const QString& strFolder, const QString& strName)
{
    // One line of the instruction: 12 of 800 rows on a plain screen.
    constexpr double kMinLineShare = 0.01;
    // The window keeps to these texts by pointer, so they are declared before it and destroyed
    // after it.
    const LanguageCalibTexts texts;
    config.setLensSelect(2);
    CalibrationWindow window(nullptr, &config, &texts);
    // Page, grid and point are set before the window is shown, so the first picture it paints is
    // already the one to be measured.
    window.prepare(0, kPaintTarget, false);
    window.buildGrid(kLayoutManual);
    window.setPointIndex(5);
    window.showAndWait();
    settle(&window);
    const QImage shot = grabScreen().convertToFormat(QImage::Format_Grayscale8);
    save(shot, strFolder, strName);
    const int W = shot.width();
    const int H = shot.height();
    // The instruction's first line, in a band around the middle column that
    // the pen picture's bright tip stays out of.
    const auto brightRow = [&](int y) {
        // The band is an eighth of the width: columns 560 to 719 on a 1280 wide screen. One pixel
        // brighter than 200 is enough to make the row count as text.
        for (int x = W / 2 - W / 16; x < W / 2 + W / 16; ++x)
            if (qGray(shot.pixel(x, y)) > 200)
                return true;
        return false;
    };
    // Looks for the first bright row from half height down to three quarters, rows 400 to 599 of
    // 800.
    int nTop = H / 2;
    while (nTop < H * 3 / 4 && !brightRow(nTop))
        ++nTop;
    // Follows the bright rows down to the first dark one, the gap below the line. The result is
    // the height of the drawn letters, not the line spacing.
    int nBottom = nTop;
    while (nBottom + 1 < H && brightRow(nBottom + 1))
        ++nBottom;
    // When no text was found nTop has reached three quarters and the line counts as 0 rows, which
    // is then reported as too small. Rows 412 to 423 give 12 of 800, or 1.5 %, and pass; 7 rows
    // give 0.875 % and do not.
    const int nLineRows = nTop < H * 3 / 4 ? nBottom - nTop + 1 : 0;
    const double dShare = double(nLineRows) / H;
    out() << "text " << strName << " line " << nLineRows << " rows of " << H << Qt::endl;
    if (dShare < kMinLineShare)
        problem(QStringLiteral("%1: a line of the instruction is %2 %% of the screen's height, less than %3 %%")
                    .arg(strName).arg(dShare * 100, 0, 'f', 2).arg(kMinLineShare * 100, 0, 'f', 1));
    window.hide();
}

// Every hand-placed control of a right-to-left window sits at its mirror
// place; the Back button right of Next.
void checkMirrored(const QString& strName, QWidget* pMirrored, QWidget* pPlain)
{
    if (pMirrored->layoutDirection() != Qt::RightToLeft)
        problem(strName + " not right to left");
    // Searches all depths, and each control is compared within its own parent. Controls are
    // matched by object name, so unnamed ones, Qt's internal ones and those without a partner are
    // passed over. Where the parent has a layout, the layout does the mirroring and the places are
    // not set by hand.
    for (QWidget* pWidget : pMirrored->findChildren<QWidget*>()) {
        const QString strChild = pWidget->objectName();
        if (strChild.isEmpty() || strChild.startsWith(QLatin1String("qt_")) || pWidget->parentWidget()->layout())
            continue;
        const QWidget* pOther = pPlain->findChild<QWidget*>(strChild);
        if (!pOther)
            continue;
        const int nParentWidth = pWidget->parentWidget()->width();
        // The gap on the left of the plain control must reappear on the right. In a parent 400
        // wide, a plain control at x 10 and 80 wide has right() 89, so its mirror place is 400 -
        // 89 - 1 = 310, which leaves 10 px beside it.
        if (pWidget->x() != nParentWidth - pOther->geometry().right() - 1)
            problem(QStringLiteral("%1/%2 not mirrored: x %3, the plain one %4 in %5")
                        .arg(strName, strChild).arg(pWidget->x()).arg(pOther->x()).arg(nParentWidth));
    }
}

// The box a wizard question opens, shot and answered with button nAnswer.
void shootNextBox(const QString& strFolder, const QString& strName, int nAnswer)
{
    // Must be called before the click that opens the box: a modal box holds that click up, and
    // only the timer, running in the box's own event loop, can then shoot and answer it. The
    // lambda copies its values because this function has returned by the time it runs.
    QTimer::singleShot(300, [=] {
        auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!pBox) {
            problem(strName + ": no question asked");
            return;
        }
        settle(pBox);
        checkLayout(strName, pBox);
        save(QGuiApplication::primaryScreen()->grabWindow(pBox->winId()).toImage(), strFolder, strName);
        // nAnswer counts in the order buttons() returns. An index past the end closes the box
        // instead, so the click that is waiting on it still comes back.
        const QList<QAbstractButton*> buttons = pBox->buttons();
        if (nAnswer < buttons.size())
            buttons[nAnswer]->click();
        else
            pBox->close();
    });
}

int shots(const QString& strFolder)
{
    QDir().mkpath(strFolder);
    // The settings go to a temporary folder, so the user's own are neither read nor changed. It is
    // declared before the store that uses it and is removed when shots() returns.
    QTemporaryDir settings;
    ConfigStore config(Edition::HALVARD, settings.path());
    config.setCount(2);
    config.setFirmwareVersion(0, "1.2");
    config.setFirmwareVersion(1, "1.3");

    {
        // The view is given the address of this pointer, not of the store, so the pointer has to
        // outlive the view.
        ConfigStore* pConfig = &config;
        AlignmentView view(nullptr, &pConfig);
        view.setDisplay(true, 0);
        view.show();
        view.raise();
        settle(&view);
        // The picture is handed over once the view is on screen, so the events are run and the
        // server is given time again before the grab; otherwise the shot could show the view still
        // empty.
        const QImage picture = cameraPicture();
        view.setImage(picture);
        QApplication::processEvents();
        QTest::qWait(50);
        const QImage shot = grabScreen();
        checkAlignmentPixels(shot, picture, view);
        save(shot, strFolder, "alignment");
    }
    {
        LightPenCheck check(nullptr);
        check.setup();
        check.show();
        settle(&check);
        QTest::mouseClick(&check, Qt::LeftButton);
        QTest::mouseClick(&check, Qt::LeftButton);
        QTest::qWait(50);
        save(grabScreen(), strFolder, "light-pen-check-target2");
    }
    {
        ConfigLanguageContext context{&config, nullptr};
        SetupWizard wizard(nullptr, &context);
        // The version text has one line for each of the two modules.
        wizard.initWizard(false, 2, "1.2 \n1.3");
        shootWindow(&wizard, strFolder, "wizard-page1");
        QTest::mouseClick(wizard.findChild<QAbstractButton*>("pushNext"), Qt::LeftButton);
        shootWindow(&wizard, strFolder, "wizard-page2");
        QTest::mouseClick(wizard.findChild<QAbstractButton*>("pushNext"), Qt::LeftButton);
        shootWindow(&wizard, strFolder, "wizard-page3");
    }
    {
        ConfigDeviceContext context{&config, 0};
        EngineerMode engineer(nullptr, &context);
        engineer.initialize();
        shootWindow(&engineer, strFolder, "engineer-mode");
        // G is not a hexadecimal digit, so the address is malformed while the value is well
        // formed: the refusal must come from the address.
        engineer.findChild<QLineEdit*>("lineEditAddr")->setText("1G");
        engineer.findChild<QLineEdit*>("lineEditValue")->setText("20");
        QTest::mouseClick(engineer.findChild<QAbstractButton*>("pushButtonSend"), Qt::LeftButton);
        // This box does not hold up the click, so it can be fetched and shot directly, without the
        // timer that shootNextBox() needs.
        if (QMessageBox* pBox = engineer.refusalBox()) {
            settle(pBox);
            save(QGuiApplication::primaryScreen()->grabWindow(pBox->winId()).toImage(), strFolder,
                 "engineer-mode-refusal");
        } else {
            problem("malformed register write not refused");
        }
    }
    {
        AboutBox about(nullptr);
        about.setVersionTexts(LanguageTexts::trayText(8), "1.2   1.3");
        about.setSettingsFolder("/home/teacher/.config/Halvard/Slatekit", false);
        shootWindow(&about, strFolder, "about");
    }
    shootManualCalibration(config, strFolder, "calibration-manual");
    {
        // The first run, finished with OK before any calibration, then left
        // with Cancel: each asks first.
        ConfigLanguageContext context{&config, nullptr};
        SetupWizard wizard(nullptr, &context);
        wizard.initWizard(true, 1, "1.2");
        shootWindow(&wizard, strFolder, "first-run-page1");
        // Two clicks lead to the last page, where the same button finishes the wizard. The box's
        // answer is therefore set up before the third click.
        QTest::mouseClick(wizard.findChild<QAbstractButton*>("pushNext"), Qt::LeftButton);
        QTest::mouseClick(wizard.findChild<QAbstractButton*>("pushNext"), Qt::LeftButton);
        shootNextBox(strFolder, "first-run-ok-not-calibrated", 1);
        QTest::mouseClick(wizard.findChild<QAbstractButton*>("pushNext"), Qt::LeftButton);
        // Set up and shown anew, so the Cancel question starts from a fresh wizard whatever the
        // first answer did to the window.
        wizard.initWizard(true, 1, "1.2");
        wizard.show();
        settle(&wizard);
        shootNextBox(strFolder, "first-run-cancel-question", 1);
        QTest::mouseClick(wizard.findChild<QAbstractButton*>("pushCancel"), Qt::LeftButton);
        // Answer 1 is the button that returns to the setup, so the wizard must still be open.
        if (!wizard.isVisible())
            problem("first-run wizard gone after \"back to the setup\"");
    }
    // The first wizard page in a right-to-left script, in CJK and in a long-worded language.
    for (const char* pFile : {"ARA.lng", "JPN.lng", "DEU.lng"}) {
        // The language is looked up by file name, so the shots do not depend on the order of the
        // list. If it is not found, -1 stays and the language is reported and skipped.
        int nIndex = -1;
        for (int i = 0; i < LanguageTexts::kLanguageCount; ++i)
            if (qstrcmp(LanguageTexts::fileName(i), pFile) == 0)
                nIndex = i;
        if (nIndex < 0) {
            problem(QStringLiteral("no language ") + pFile);
            continue;
        }
        const QString strLanguage = QString::fromLatin1(pFile).left(3);
        ConfigLanguageContext context{&config, nullptr};
        std::unique_ptr<SetupWizard> plain;
        // Built before the language and the direction change, so its controls still have their
        // left-to-right places for checkMirrored() to compare with. It is never shown.
        if (nIndex == LanguageTexts::kArabicIndex)
            plain = std::make_unique<SetupWizard>(nullptr, &context);
        // Comes before the direction is set, because isRightToLeft() answers for the loaded
        // language, and both come before the wizard is built.
        LanguageTexts::load(nIndex + 1);
        // As the main window sets it for the whole program.
        QGuiApplication::setLayoutDirection(LanguageTexts::isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
        SetupWizard wizard(nullptr, &context);
        wizard.initWizard(false, 2, "1.2 \n1.3");
        shootWindow(&wizard, strFolder, QStringLiteral("wizard-page1-") + strLanguage);
        if (plain) {
            checkMirrored("wizard-ARA", &wizard, plain.get());
            plain.reset();
            QTest::mouseClick(wizard.findChild<QAbstractButton*>("pushNext"), Qt::LeftButton);
            shootWindow(&wizard, strFolder, "wizard-page2-ARA");
            QTest::mouseClick(wizard.findChild<QAbstractButton*>("pushNext"), Qt::LeftButton);
            shootWindow(&wizard, strFolder, "wizard-page3-ARA");
            wizard.hide();
            AboutBox about(nullptr);
            // The About box and the engineer window are mirrored by this call from outside; the
            // wizard above passes its mirror check without one.
            mirrorForRightToLeft(&about);
            about.setVersionTexts(LanguageTexts::trayText(8), "1.2   1.3");
            about.setSettingsFolder("/var/lib/Halvard/Slatekit", true);
            shootWindow(&about, strFolder, "about-ARA");
            ConfigDeviceContext engineerContext{&config, 0};
            EngineerMode engineer(nullptr, &engineerContext);
            mirrorForRightToLeft(&engineer);
            engineer.initialize();
            shootWindow(&engineer, strFolder, "engineer-mode-ARA");
            engineer.hide();
            shootManualCalibration(config, strFolder, "calibration-manual-ARA");
        }

        // The tray menu as a connected module shows it.
        QWidget owner;
        TrayIcon tray(&owner, &context, config.edition(), true);
        tray.setConnectedState(true, false);
        // popup() returns at once, where exec() would wait for a choice and the menu could not be
        // grabbed.
        tray.menu()->popup(QPoint(40, 40));
        settle(tray.menu());
        // grab() has the menu paint itself into a picture instead of reading the screen, so
        // nothing lying over it can get into the shot.
        save(tray.menu()->grab().toImage(), strFolder, QStringLiteral("tray-menu-") + QString::fromLatin1(pFile).left(3));
        if (tray.menu()->layoutDirection() != QGuiApplication::layoutDirection())
            problem("tray menu " + strLanguage + " not in the language's direction");
        tray.menu()->hide();
    }
    // Language and direction are set for the whole program, so both are put back before the next
    // windows are built.
    LanguageTexts::load(kEnglishId);
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);

    // A failed automatic calibration, and the Retry that failed alike.
    {
        MessageBoxes boxes(nullptr);
        boxes.onShowCameraPicture = [] {};
        const auto feedbackText = [](const char* pKey) {
            return languageSectionText(QString::fromLatin1(feedback::kSection), QString::fromLatin1(pKey));
        };
        const QString strWhy = feedbackText(feedback::kScreenNotFound);
        const QString strByHand = feedbackText(feedback::kCalibrateByHand);
        const QString strRetry = feedbackText(feedback::kRetry);
        // The same failure is shown twice with the same texts, answered with the first button and
        // then with the third.
        shootNextBox(strFolder, "calibration-failed-screen", 0);
        boxes.showCalibrationFailure(strWhy, strByHand, strRetry);
        shootNextBox(strFolder, "calibration-failed-screen-again", 2);
        boxes.showCalibrationFailure(strWhy, strByHand, strRetry);
        QApplication::processEvents();
    }
    // Swedish, which Qt ships no translation of: the program chooser and
    // the technician's window.
    {
        int nSwedish = -1;
        for (int i = 0; i < LanguageTexts::kLanguageCount; ++i)
            if (qstrcmp(LanguageTexts::fileName(i), "SWE.lng") == 0)
                nSwedish = i;
        LanguageTexts::load(nSwedish + 1);
        // Takes the index, not the id used one line up. It is declared before the chooser so that
        // Qt's own texts are in place when the dialog is built and stay until it is gone.
        QtTranslations translations(nSwedish);
        QFileDialog chooser;
        prepareProgramChooser(chooser);
        shootWindow(&chooser, strFolder, "program-chooser-SWE");
        chooser.hide();
        ConfigDeviceContext engineerContext{&config, 0};
        EngineerMode engineer(nullptr, &engineerContext);
        engineer.initialize();
        shootWindow(&engineer, strFolder, "engineer-mode-SWE");
        engineer.hide();
    }
    LanguageTexts::load(kEnglishId);
    return 0;
}

// The second field of statm is the resident set in pages. With pages of 4096 bytes, 2500 pages
// make 10000 kB. Returns -1 if the file cannot be read.
long residentKb()
{
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

// Windows the X server holds for this display, all clients together, once
// the server has taken every request of ours (a destroyed window's request
// may still sit in our connection's buffer on a loaded machine).
int serverWindows()
{
    QApplication::processEvents();
    // Has to come before the count, which runs over a second connection: the server may serve that
    // one while requests of the first are still unsent.
    syncDisplay();
    ::Display* pDisplay = XOpenDisplay(nullptr);
    if (!pDisplay)
        return -1;
    Window root = 0;
    Window parent = 0;
    Window* pChildren = nullptr;
    unsigned nChildren = 0;
    // Lists the direct children of the root, so controls inside a window are not counted.
    XQueryTree(pDisplay, DefaultRootWindow(pDisplay), &root, &parent, &pChildren, &nChildren);
    // Xlib allocates the list and the caller frees it; it is null when the root has no children.
    if (pChildren)
        XFree(pChildren);
    XCloseDisplay(pDisplay);
    return int(nChildren);
}

// As the main window does on each request: the previous window goes, a new
// one is built, used and closed the way the user closes it.
int cycles(int nCount)
{
    QTemporaryDir settings;
    ConfigStore config(Edition::HALVARD, settings.path());
    // Held outside the cycle, so a closed window object lives on until the next cycle replaces it.
    // The check at the end looks at the last pair.
    std::unique_ptr<EngineerMode> engineer;
    std::unique_ptr<LightPenCheck> check;
    const auto cycle = [&] {
        // Destroys the old window first. Assigning the new one alone would build it while the old
        // one still exists.
        engineer.reset();
        ConfigDeviceContext context{&config, 0};
        engineer = std::make_unique<EngineerMode>(nullptr, &context);
        engineer->initialize();
        engineer->show();
        QApplication::processEvents();
        QTest::mouseClick(engineer->findChild<QAbstractButton*>("pushButton"), Qt::LeftButton);

        check.reset();
        check = std::make_unique<LightPenCheck>(nullptr);
        check->setup();
        check->show();
        QApplication::processEvents();
        // One click more than there are targets, to take the check through to its end and close
        // it.
        for (int i = 0; i <= kLightPenTargetCount; ++i)
            QTest::mouseClick(check.get(), Qt::LeftButton);
        QApplication::processEvents();
    };
    for (int i = 0; i < kWarmUpCycles; ++i)
        cycle();
    const long nBeforeKb = residentKb();
    const int nWindowsBefore = serverWindows();
    for (int i = 0; i < nCount; ++i)
        cycle();
    const long nAfterKb = residentKb();
    const int nWindowsAfter = serverWindows();
    // The numbers are only printed; whether memory or windows grew too much is for the caller to
    // judge.
    out() << "cycles " << nCount << " rss_before_kb " << nBeforeKb << " rss_after_kb " << nAfterKb
          << " server_windows_before " << nWindowsBefore << " server_windows_after " << nWindowsAfter
          << Qt::endl;
    // Closing a Qt window normally just hides it and keeps the native one. Both must have given
    // theirs up although the objects still exist. The warm-up cycles ensure that there are objects
    // to ask even when nCount is 0.
    if (engineer->testAttribute(Qt::WA_WState_Created) || check->testAttribute(Qt::WA_WState_Created))
        problem("a closed window kept its native window");
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(SLATE_VERSION));
    // Read from the application object, which has already taken out the options meant for Qt, such
    // as -platform.
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: %s shots <folder> | cycles <count>\n", argv[0]);
        return 2;
    }
    // The folder must be known before the first language is loaded from it.
    LanguageTexts::setFolder(QStringLiteral(SLATE_LANGUAGE_DIR));
    LanguageTexts::load(kEnglishId);
    if (args[1] == "shots")
        return shots(args[2]);
    // A count that is not a number becomes 0: the warm-up still runs and both measurements are
    // printed.
    if (args[1] == "cycles")
        return cycles(args[2].toInt());
    return 2;
}
