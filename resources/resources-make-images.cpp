// Draws the program's compiled-in pictures at build time, so the artwork is
// reviewable code rather than opaque binaries. No text is drawn: a fresh
// build machine may have no fonts.
//
// usage: slate_make_images OUTPUT_FOLDER

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstdio>

#include <QColor>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include "calibration-layout.h"

namespace {

// The shared palette: the two slate tones are the ends of the splash and banner gradients, and
// kSlate also fills the board, so changing it alters both together.
const QColor kSlate(0x2f, 0x3e, 0x4c);
const QColor kSlateDeep(0x17, 0x20, 0x2a);
const QColor kChalk(0xf4, 0xf1, 0xe8);
const QColor kInk(0x3f, 0xa9, 0xf5);

// Control points are fractions of the box, so one stroke fits any size. They all lie between 0 and
// 1, which keeps the curve itself inside the box; only the pen's width can spill over.
QPainterPath penTrace(const QRectF& box)
{
    // A loose handwritten loop: the pen's stroke on the board.
    QPainterPath path;
    const auto p = [&](double fx, double fy) {
        return QPointF(box.left() + fx * box.width(), box.top() + fy * box.height());
    };
    path.moveTo(p(0.05, 0.70));
    // Each cubic starts where the last one ended. The control points either side of a join are
    // almost in line with it, (0.35, 0.10) and (0.45, 0.95) around (0.40, 0.55), so the stroke
    // shows no corner there.
    path.cubicTo(p(0.20, 0.10), p(0.35, 0.10), p(0.40, 0.55));
    path.cubicTo(p(0.45, 0.95), p(0.60, 0.90), p(0.65, 0.45));
    path.cubicTo(p(0.70, 0.05), p(0.90, 0.15), p(0.95, 0.40));
    return path;
}

// The outline is centred on the edge of rect, so half of dStroke falls outside it and callers must
// leave that margin. Antialiasing stays on and the brush is left empty on return; callers that go
// on drawing set their own pen and brush.
void drawBoard(QPainter& painter, const QRectF& rect, double dStroke)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kChalk, dStroke));
    painter.setBrush(kSlate);
    painter.drawRoundedRect(rect, rect.width() * 0.06, rect.width() * 0.06);
    painter.setPen(QPen(kInk, dStroke * 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    // The trace is inset by 12 % of the width and 20 % of the height on each side: a 116 x 92
    // board gives it a box of about 88 x 55.
    painter.drawPath(penTrace(rect.adjusted(rect.width() * 0.12, rect.height() * 0.2,
                                            -rect.width() * 0.12, -rect.height() * 0.2)));
}

// The window icon is the 16-pixel one; the menu entry's theme icon is the same
// drawing at the larger hicolor sizes.
constexpr int kWindowIconPx = 16;
constexpr int kThemeIconPx[] = {32, 48, 64, 128, 256};

// The geometry is laid out in sixteenths of the icon and scaled, stroke included. At 32 pixels the
// scale is 2, the board is 30 x 26 at (1, 3) and the outline 2 wide, so its outer edge just
// touches the left and right borders.
QImage makeIcon(int nSize = kWindowIconPx)
{
    QImage img(nSize, nSize, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels; without this fill the area round the board would be
    // garbage instead of see-through.
    img.fill(Qt::transparent);
    QPainter painter(&img);
    const double dScale = double(nSize) / kWindowIconPx;
    drawBoard(painter, QRectF(0.5 * dScale, 1.5 * dScale, 15 * dScale, 13 * dScale), dScale);
    return img;
}

// The tray icon tells the board's state at a glance: a badge in the lower
// right corner, shape and colour both different, so it reads without colour
// vision too. The file names carry the state names the tray uses.
constexpr const char* kTrayStateNames[] = {"nocamera", "uncalibrated", "ready"};
constexpr int kTrayIconPx[] = {16, 22, 24, 32, 48, 64, 128, 256};

QImage makeTrayIcon(int nState, int nSize)
{
    QImage img = makeIcon(nSize);
    QPainter painter(&img);
    painter.setRenderHint(QPainter::Antialiasing);
    if (nState == 0) {
        // No camera: the board fades, so the badge is what stays.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.fillRect(img.rect(), QColor(0, 0, 0, 110));
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    const double dBadge = nSize * 0.56;
    const QRectF badge(nSize - dBadge, nSize - dBadge, dBadge, dBadge);
    const double dStroke = std::max(1.5, nSize / 11.0);
    painter.setPen(QPen(Qt::white, std::max(1.0, nSize / 24.0)));
    const QColor colours[] = {QColor(0xc6, 0x28, 0x28), QColor(0xf2, 0xa9, 0x00), QColor(0x2e, 0x9d, 0x3f)};
    painter.setBrush(colours[nState]);
    if (nState == 1) {
        // A warning triangle.
        QPainterPath triangle;
        triangle.moveTo(badge.center().x(), badge.top());
        triangle.lineTo(badge.right(), badge.bottom());
        triangle.lineTo(badge.left(), badge.bottom());
        triangle.closeSubpath();
        painter.drawPath(triangle);
    } else {
        painter.drawEllipse(badge.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    painter.setPen(QPen(nState == 1 ? kSlateDeep : Qt::white, dStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const auto at = [&](double fx, double fy) {
        return QPointF(badge.left() + fx * badge.width(), badge.top() + fy * badge.height());
    };
    switch (nState) {
    case 0:  // a cross: nothing to talk to
        painter.drawLine(at(0.32, 0.32), at(0.68, 0.68));
        painter.drawLine(at(0.68, 0.32), at(0.32, 0.68));
        break;
    case 1:  // an exclamation mark: something to do
        painter.drawLine(at(0.5, 0.38), at(0.5, 0.66));
        painter.drawPoint(at(0.5, 0.84));
        break;
    default:  // a tick: ready to write
        painter.drawPolyline(QPolygonF{at(0.27, 0.52), at(0.44, 0.69), at(0.74, 0.33)});
        break;
    }
    return img;
}

QImage makeAbout()
{
    QImage img(128, 128, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter painter(&img);
    drawBoard(painter, QRectF(6, 14, 116, 92), 4.0);
    // the projector's lens glowing above the board
    QRadialGradient glow(QPointF(64, 12), 12);
    // The gradient's radius equals the ellipse's, 12, so the glow has faded to nothing at its rim.
    // It is painted after the board because it overlaps the board's top edge.
    glow.setColorAt(0, kChalk);
    glow.setColorAt(1, Qt::transparent);
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    painter.drawEllipse(QPointF(64, 12), 12, 12);
    // A stand below the board: it starts at y = 14 + 92 = 106, the board's lower edge, and is
    // centred on x = 64 like the lens.
    painter.fillRect(QRectF(58, 106, 12, 16), kSlate);
    return img;
}

QImage makeSplash()
{
    QImage img(627, 346, QImage::Format_RGB32);
    QPainter painter(&img);
    QLinearGradient bg(0, 0, 0, img.height());
    bg.setColorAt(0, kSlate);
    bg.setColorAt(1, kSlateDeep);
    // Covers every pixel, which is why this image needs no fill beforehand.
    painter.fillRect(img.rect(), bg);
    drawBoard(painter, QRectF(180, 50, 267, 180), 5.0);
    // infrared cone from the projector to the board
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 24));
    QPolygonF cone;
    // The base of the cone is the board's lower edge: y = 50 + 180 = 230, from x = 180 to 180 +
    // 267 = 447. Moving the board means moving these points too.
    cone << QPointF(313, 330) << QPointF(180, 230) << QPointF(447, 230);
    painter.drawPolygon(cone);
    return img.convertToFormat(QImage::Format_RGB888);
}

QImage makeBanner()
{
    QImage img(558, 81, QImage::Format_RGB32);
    QPainter painter(&img);
    // Runs left to right, unlike the splash: the end point differs from the start in x only.
    QLinearGradient bg(0, 0, img.width(), 0);
    bg.setColorAt(0, kSlateDeep);
    bg.setColorAt(1, kSlate);
    painter.fillRect(img.rect(), bg);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kInk, 3.0, Qt::SolidLine, Qt::RoundCap));
    painter.drawPath(penTrace(QRectF(380, 12, 160, 57)));
    painter.setPen(QPen(kChalk, 2.0));
    painter.drawLine(QPointF(20, 60), QPointF(340, 60));
    return img.convertToFormat(QImage::Format_RGB888);
}

// Returns an indexed image whose table maps each index i to grey i, so a pixel's byte is still its
// grey level while the picture carries an explicit 256-entry palette.
QImage toGrey8(const QImage& src)
{
    QImage grey = src.convertToFormat(QImage::Format_Grayscale8);
    QImage out(grey.size(), QImage::Format_Indexed8);
    QList<QRgb> table;
    for (int i = 0; i < 256; ++i)
        table.append(qRgb(i, i, i));
    out.setColorTable(table);
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* pIn = grey.constScanLine(y);
        uchar* pOut = out.scanLine(y);
        // Copied row by row and by width, because QImage pads each row to a multiple of four
        // bytes: a 113-pixel row occupies 116.
        std::copy(pIn, pIn + grey.width(), pOut);
    }
    return out;
}

QImage makeTarget()
{
    // The calibration target the user touches: rings and a cross hair.
    QImage img(113, 113, QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter painter(&img);
    painter.setRenderHint(QPainter::Antialiasing);
    // The side is odd, so 56.5 is the middle of pixel 56 and the one-pixel cross hair fills
    // exactly one column and one row instead of blurring over two.
    const QPointF c(56.5, 56.5);
    painter.setPen(QPen(Qt::white, 3.0));
    painter.drawEllipse(c, 50, 50);
    painter.setPen(QPen(QColor(160, 160, 160), 2.0));
    painter.drawEllipse(c, 30, 30);
    painter.setPen(QPen(Qt::white, 1.0));
    painter.drawLine(QPointF(c.x(), 2), QPointF(c.x(), 111));
    painter.drawLine(QPointF(2, c.y()), QPointF(111, c.y()));
    // The brush is set only now: the rings above rely on the painter's default empty brush to stay
    // hollow.
    painter.setBrush(Qt::white);
    painter.drawEllipse(c, 4, 4);
    return toGrey8(img);
}

QImage makeIrPenBackground()
{
    // Full-screen background of manual calibration: dark, with a pen drawn
    // large so the user knows what to hold against the targets.
    QImage img(1024, 768, QImage::Format_RGB32);
    img.fill(QColor(12, 12, 12));
    QPainter painter(&img);
    painter.setRenderHint(QPainter::Antialiasing);
    // Move first, then turn: from here on coordinates are relative to the pen, with its axis along
    // y. The tip at (0, 200) lands near (627, 584), so the pen points down and to the right.
    painter.translate(512, 420);
    painter.rotate(-35);
    painter.setPen(QPen(QColor(90, 90, 90), 3));
    painter.setBrush(QColor(40, 40, 40));
    painter.drawRoundedRect(QRectF(-30, -220, 60, 360), 20, 20);
    QPolygonF tip;
    // The tip begins where the barrel ends, at y = -220 + 360 = 140.
    tip << QPointF(-30, 140) << QPointF(30, 140) << QPointF(0, 200);
    painter.drawPolygon(tip);
    QRadialGradient glow(QPointF(0, 205), 40);
    glow.setColorAt(0, Qt::white);
    glow.setColorAt(1, Qt::transparent);
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    painter.drawEllipse(QPointF(0, 205), 40, 40);
    return toGrey8(img);
}

// Pictures for procedures a projector key starts: drawn for a 1280 x 800
// screen by the calibration window's own layout, so they show what the
// window would draw there.
QImage makeKeyPattern(bool bCeiling)
{
    // The image is not filled here, so paintAutoPattern has to cover all of it.
    QImage img(slate::kKeyPictureWidthPx, slate::kKeyPictureHeightPx, QImage::Format_RGB32);
    QPainter painter(&img);
    slate::paintAutoPattern(painter, img.width(), img.height(),
                            slate::windowTargets(img.width(), img.height(), slate::kLayoutAutomatic, 2),
                            bCeiling);
    painter.end();
    return toGrey8(img);
}

// The background and target are passed in because they are the same for every index. nIndex is
// used unchecked; main keeps it within 0 to kTargetSlots - 1.
QImage makeKeyTarget(const QImage& background, const QImage& target, int nIndex)
{
    QImage img(slate::kKeyPictureWidthPx, slate::kKeyPictureHeightPx, QImage::Format_RGB32);
    QPainter painter(&img);
    const auto targets =
        slate::windowTargets(img.width(), img.height(), slate::kLayoutManual, 2);
    slate::paintManualTarget(painter, img.width(), img.height(), background, target, true,
                             targets[nIndex]);
    painter.end();
    return toGrey8(img);
}

// Reports a failure on stderr and returns false, so that main can stop at the first picture that
// cannot be written.
bool save(const QImage& img, const QString& folder, const char* pName, const char* pFormat)
{
    const QString path = folder + '/' + QLatin1String(pName);
    if (!img.save(path, pFormat)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    const bool bOk = save(makeIcon(), folder, "icon.png", "PNG") &&
                     save(makeSplash(), folder, "splash.bmp", "BMP") &&
                     save(makeAbout(), folder, "about.png", "PNG") &&
                     save(makeBanner(), folder, "vis.bmp", "BMP") &&
                     save(makeTarget(), folder, "pen1.bmp", "BMP") &&
                     save(makeIrPenBackground(), folder, "irpen.bmp", "BMP") &&
                     save(makeKeyPattern(false), folder, "pattern.bmp", "BMP") &&
                     save(makeKeyPattern(true), folder, "pattern1.bmp", "BMP");
    if (!bOk)
        return 1;
    const QImage background = makeIrPenBackground();
    const QImage target = makeTarget();
    for (int i = 0; i < slate::kTargetSlots; ++i) {
        const QByteArray name = "pt" + QByteArray::number(i + 1) + ".bmp";
        if (!save(makeKeyTarget(background, target, i), folder, name.constData(), "BMP"))
            return 1;
    }
    for (int nSize : kThemeIconPx) {
        const QByteArray name = "icon-" + QByteArray::number(nSize) + ".png";
        if (!save(makeIcon(nSize), folder, name.constData(), "PNG"))
            return 1;
    }
    for (int nState = 0; nState < int(std::size(kTrayStateNames)); ++nState)
        for (int nSize : kTrayIconPx) {
            const QByteArray name = QByteArray("tray-") + kTrayStateNames[nState] + '-' +
                                    QByteArray::number(nSize) + ".png";
            if (!save(makeTrayIcon(nState, nSize), folder, name.constData(), "PNG"))
                return 1;
        }
    return 0;
}
