// slate-demo-desk: what the demo script needs of an X desktop besides
// xdotool: screenshots, the pointer's position over time, and how far a
// traced pointer path lies from the virtual projector's demo figure.
//
//   slate-demo-desk shot FILE.png
//   slate-demo-desk trace MS FILE          pointer "ms x y" every 10 ms
//   slate-demo-desk figure-error FILE CX CY R
//   slate-demo-desk pointer                "x y"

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

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

struct Point {
    double x;
    double y;
};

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
        const int n = std::max(1, int(std::hypot(b.x - a.x, b.y - a.y)));
        for (int i = 0; i <= n; ++i)
            points.push_back({a.x + (b.x - a.x) * i / n, a.y + (b.y - a.y) * i / n});
    };
    for (int i = 0; i < 5; ++i) {
        const double a0 = -M_PI / 2 + (i % 5) * 4 * M_PI / 5;
        const double a1 = -M_PI / 2 + ((i + 1) % 5) * 4 * M_PI / 5;
        line({dCx + dR * std::cos(a0), dCy + dR * std::sin(a0)}, {dCx + dR * std::cos(a1), dCy + dR * std::sin(a1)});
    }
    const int nCircle = int(2 * M_PI * 1.1 * dR);
    for (int i = 0; i <= nCircle; ++i) {
        const double a = -M_PI / 2 + i * 2 * M_PI / nCircle;
        points.push_back({dCx + 1.1 * dR * std::cos(a), dCy + 1.1 * dR * std::sin(a)});
    }
    return points;
}

double nearest(const std::vector<Point>& points, Point p)
{
    double d = 1e18;
    for (const Point& q : points)
        d = std::min(d, std::hypot(q.x - p.x, q.y - p.y));
    return d;
}

int figureError(const char* pFile, double dCx, double dCy, double dR)
{
    std::ifstream in(pFile);
    std::vector<Point> trail;
    long ms = 0;
    double x = 0, y = 0;
    Point last{-1, -1};
    while (in >> ms >> x >> y) {
        // Samples where the pointer rests say nothing about the path.
        if (x != last.x || y != last.y)
            trail.push_back({x, y});
        last = {x, y};
    }
    const std::vector<Point> shape = figure(dCx, dCy, dR);
    std::vector<double> distances;
    for (const Point& p : trail)
        distances.push_back(nearest(shape, p));
    if (distances.empty()) {
        std::printf("pointer path: no movement recorded\n");
        return 1;
    }
    std::sort(distances.begin(), distances.end());
    double dSum = 0;
    for (double d : distances)
        dSum += d;
    constexpr double kCoveredPx = 15.0;
    int nCovered = 0;
    for (std::size_t i = 0; i < shape.size(); i += 10)
        nCovered += nearest(trail, shape[i]) <= kCoveredPx ? 1 : 0;
    const int nChecked = int((shape.size() + 9) / 10);
    std::printf("pointer path: %zu moving samples; distance to the pen's figure mean %.1f px, 95%% %.1f px, "
                "max %.1f px; figure covered within %.0f px: %.0f%%\n",
                distances.size(), dSum / distances.size(), distances[distances.size() * 95 / 100],
                distances.back(), kCoveredPx, 100.0 * nCovered / nChecked);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::string strCommand = argv[1];
    if (strCommand == "figure-error" && argc == 6)
        return figureError(argv[2], std::atof(argv[3]), std::atof(argv[4]), std::atof(argv[5]));
    Display* pDisplay = XOpenDisplay(nullptr);
    if (!pDisplay) {
        std::fprintf(stderr, "slate-demo-desk: no X display\n");
        return 2;
    }
    int nResult = 2;
    if (strCommand == "shot" && argc == 3) {
        int nArgc = 1;
        QGuiApplication::setAttribute(Qt::AA_Use96Dpi);
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(nArgc, argv);
        nResult = shot(pDisplay, argv[2]);
    } else if (strCommand == "trace" && argc == 4) {
        nResult = trace(pDisplay, std::atoi(argv[2]), argv[3]);
    } else if (strCommand == "pointer") {
        int x = 0, y = 0;
        nResult = pointer(pDisplay, x, y) ? (std::printf("%d %d\n", x, y), 0) : 1;
    }
    XCloseDisplay(pDisplay);
    return nResult;
}
