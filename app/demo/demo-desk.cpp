// slate-demo-desk: what the demo script needs of an X desktop besides
// xdotool: screenshots, the pointer's position over time, and how far a
// traced pointer path lies from the virtual projector's demo figure.
//
//   slate-demo-desk shot FILE.png
//   slate-demo-desk trace MS FILE          pointer "ms x y" every 10 ms
//   slate-demo-desk figure-error FILE CX CY R
//   slate-demo-desk draw-trace SHOT.png FILE CX CY R OUT.png
//                                           the figure in green, the pointer's path in red
//   slate-demo-desk pointer                "x y"
//   slate-demo-desk targets W H LENS       the manual calibration targets, in order

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPolygonF>

#include "calibration-layout.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// A position in root window pixels, kept as double because the figure's points fall between
// pixels.
struct Point {
    double x;
    double y;
};

// False when the pointer is on another X screen than the default root; trace then skips the
// sample, and the pointer command exits with 1.
bool pointer(Display* pDisplay, int& x, int& y)
{
    Window root = 0, child = 0;
    int wx = 0, wy = 0;
    unsigned mask = 0;
    return XQueryPointer(pDisplay, DefaultRootWindow(pDisplay), &root, &child, &x, &y, &wx, &wy, &mask);
}

int shot(Display* pDisplay, const char* pFile)
{
    const Window root = DefaultRootWindow(pDisplay);
    XWindowAttributes attributes{};
    XGetWindowAttributes(pDisplay, root, &attributes);
    XImage* pImage = XGetImage(pDisplay, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!pImage)
        return 1;
    QImage image(attributes.width, attributes.height, QImage::Format_RGB32);
    for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x)
            image.setPixel(x, y, QRgb(XGetPixel(pImage, x, y)) | 0xff000000u);
    XDestroyImage(pImage);
    return image.save(QString::fromLocal8Bit(pFile)) ? 0 : 1;
}

int trace(Display* pDisplay, int nMs, const char* pFile)
{
    std::ofstream out(pFile);
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        // The measured time is written instead of a count of rounds, since each round takes the 10
        // ms sleep plus the work around it.
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        if (elapsed > nMs)
            break;
        int x = 0, y = 0;
        if (pointer(pDisplay, x, y))
            out << elapsed << ' ' << x << ' ' << y << '\n';
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

// The demo pen's figure: a five-pointed star in one stroke, then a circle
// of 1.1 radii around it (sim/sim-scene.cpp).
std::vector<Point> figure(double dCx, double dCy, double dR)
{
    std::vector<Point> points;
    auto line = [&](Point a, Point b) {
        // About one point per pixel of length: an edge of 190.2 px gets n = 190 and 191 points.
        // The minimum of 1 keeps a zero-length line from dividing by zero.
        const int n = std::max(1, int(std::hypot(b.x - a.x, b.y - a.y)));
        for (int i = 0; i <= n; ++i)
            points.push_back({a.x + (b.x - a.x) * i / n, a.y + (b.y - a.y) * i / n});
    };
    // Each edge turns by 4*pi/5, or 144 degrees, which skips one corner of the pentagon. The first
    // runs from -90 degrees, the top since y grows downwards, to 54; the modulo brings the fifth
    // back exactly to the start.
    for (int i = 0; i < 5; ++i) {
        const double a0 = -M_PI / 2 + (i % 5) * 4 * M_PI / 5;
        const double a1 = -M_PI / 2 + ((i + 1) % 5) * 4 * M_PI / 5;
        line({dCx + dR * std::cos(a0), dCy + dR * std::sin(a0)}, {dCx + dR * std::cos(a1), dCy + dR * std::sin(a1)});
    }
    // One step per pixel of circumference: radius 100 gives int(691.15) = 691 steps and 692
    // points, the last closing the circle.
    const int nCircle = int(2 * M_PI * 1.1 * dR);
    for (int i = 0; i <= nCircle; ++i) {
        const double a = -M_PI / 2 + i * 2 * M_PI / nCircle;
        points.push_back({dCx + 1.1 * dR * std::cos(a), dCy + 1.1 * dR * std::sin(a)});
    }
    return points;
}

// Distance to the closest listed point, not to the segments between them, so its precision rests
// on the figure's dense spacing. An empty list gives 1e18, which is beyond every threshold used
// here.
double nearest(const std::vector<Point>& points, Point p)
{
    double d = 1e18;
    for (const Point& q : points)
        d = std::min(d, std::hypot(q.x - p.x, q.y - p.y));
    return d;
}

// The pointer's samples from its arrival on the figure on; where it rested
// before the pen came says nothing about the path.
std::vector<Point> readTrail(const char* pFile, const std::vector<Point>& shape)
{
    constexpr double kArrivedPx = 20.0;
    std::ifstream in(pFile);
    std::vector<Point> trail;
    long ms = 0;
    double x = 0, y = 0;
    // Stops at the first line that does not parse; a file that cannot be opened gives an empty
    // trail.
    while (in >> ms >> x >> y) {
        // The distance test applies only until the first sample is accepted. Later strays stay in
        // the trail, so they count in the error.
        if (trail.empty() && nearest(shape, {x, y}) > kArrivedPx)
            continue;
        // Repeats of one position collapse into a single sample, so a resting pointer does not
        // weigh on the mean.
        if (trail.empty() || x != trail.back().x || y != trail.back().y)
            trail.push_back({x, y});
    }
    return trail;
}

// Measures both ways: from trail to figure for accuracy, from figure to trail for completeness. A
// pointer that stops after one corner has small distances but low coverage.
int figureError(const char* pFile, double dCx, double dCy, double dR)
{
    const std::vector<Point> shape = figure(dCx, dCy, dR);
    const std::vector<Point> trail = readTrail(pFile, shape);
    std::vector<double> distances;
    for (const Point& p : trail)
        distances.push_back(nearest(shape, p));
    if (distances.empty()) {
        std::printf("pointer path: no movement recorded\n");
        return 1;
    }
    // Sorted so that the 95% value can be read by index and the maximum is the last element.
    std::sort(distances.begin(), distances.end());
    double dSum = 0;
    for (double d : distances)
        dSum += d;
    constexpr double kCoveredPx = 15.0;
    int nCovered = 0;
    for (std::size_t i = 0; i < shape.size(); i += 10)
        nCovered += nearest(trail, shape[i]) <= kCoveredPx ? 1 : 0;
    // Rounds up to match the loop's step of ten: radius 100 gives 5 * 191 + 692 = 1647 points, of
    // which 165 are checked.
    const int nChecked = int((shape.size() + 9) / 10);
    // The percentile index rounds down and stays below the size: 200 samples read index 190, a
    // single one index 0.
    std::printf("pointer path: %zu samples; distance to the pen's figure mean %.1f px, 95%% %.1f px, "
                "max %.1f px; figure covered within %.0f px: %.0f%%\n",
                distances.size(), dSum / distances.size(), distances[distances.size() * 95 / 100],
                distances.back(), kCoveredPx, 100.0 * nCovered / nChecked);
    return 0;
}

int drawTrace(const char* pShot, const char* pTrace, double dCx, double dCy, double dR, const char* pOut)
{
    QImage image(QString::fromLocal8Bit(pShot));
    if (image.isNull())
        return 1;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(40, 200, 80), 1));
    const std::vector<Point> shape = figure(dCx, dCy, dR);
    for (const Point& p : shape)
        painter.drawPoint(QPointF(p.x, p.y));
    QPolygonF path;
    // Uses the same filtered trail as figureError, so the red line shows the samples that the
    // numbers describe.
    for (const Point& p : readTrail(pTrace, shape))
        path << QPointF(p.x, p.y);
    painter.setPen(QPen(QColor(230, 40, 40), 2));
    painter.drawPolyline(path);
    // Painting has to end before the image is saved.
    painter.end();
    return image.save(QString::fromLocal8Bit(pOut)) ? 0 : 1;
}

}  // namespace

// Exits with 2 for a wrong call or no display and with 1 when a command fails. Commands that need
// no X server come first, so they also run without a display.
int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::string strCommand = argv[1];
    if (strCommand == "targets" && argc == 5) {
        const int nLens = std::atoi(argv[4]);
        const auto targets = slate::windowTargets(std::atoi(argv[2]), std::atoi(argv[3]), slate::kLayoutManual, nLens);
        const int nGrid = slate::targetGridSize(nLens, slate::kLayoutManual);
        for (int i = 0; i < nGrid * nGrid; ++i)
            std::printf("%d %d\n", slate::roundedPixel(targets[i].x()), slate::roundedPixel(targets[i].y()));
        return 0;
    }
    if (strCommand == "draw-trace" && argc == 8) {
        int nArgc = 1;
        // Has to be set before the application object, whose constructor picks the platform
        // plugin. The count of 1 keeps Qt from parsing this tool's own arguments.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(nArgc, argv);
        return drawTrace(argv[2], argv[3], std::atof(argv[4]), std::atof(argv[5]), std::atof(argv[6]), argv[7]);
    }
    if (strCommand == "figure-error" && argc == 6)
        return figureError(argv[2], std::atof(argv[3]), std::atof(argv[4]), std::atof(argv[5]));
    Display* pDisplay = XOpenDisplay(nullptr);
    if (!pDisplay) {
        std::fprintf(stderr, "slate-demo-desk: no X display\n");
        return 2;
    }
    // Stays 2 when no command matches or the argument count is wrong, and the display is still
    // closed below.
    int nResult = 2;
    if (strCommand == "shot" && argc == 3) {
        int nArgc = 1;
        QGuiApplication::setAttribute(Qt::AA_Use96Dpi);
        // The screenshot is read through pDisplay; Qt only holds and saves the image, so it needs
        // no connection of its own.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(nArgc, argv);
        nResult = shot(pDisplay, argv[2]);
    } else if (strCommand == "trace" && argc == 4) {
        nResult = trace(pDisplay, std::atoi(argv[2]), argv[3]);
    } else if (strCommand == "pointer") {
        int x = 0, y = 0;
        // The comma expression prints the position and then yields 0 as the exit code.
        nResult = pointer(pDisplay, x, y) ? (std::printf("%d %d\n", x, y), 0) : 1;
    }
    XCloseDisplay(pDisplay);
    return nResult;
}
