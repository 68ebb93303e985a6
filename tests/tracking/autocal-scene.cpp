/*
 * Renders a black, a white and a pattern picture through the simulated optics and sensor, and
 * derives the difference images that calibration tests work on. A scenario from one of the two
 * pose functions goes into renderAutoCalScene, which draws the pattern at that scenario's monitor
 * size.
 */
#include "autocal-scene.h"

#include <memory>

#include <QImage>
#include <QPainter>

#include "calibration-layout.h"
#include "sim-optics.h"
#include "sim-sensor.h"

namespace slate::test {

sim::ModuleScenario realisticWidePose(std::uint64_t nSeed)
{
    sim::ModuleScenario scenario;
    scenario.monitor = {0, 0, 1280, 800};
    scenario.bMonitorGiven = true;
    // The corners run clockwise from the top left.
    scenario.corners = {{{110.0, 20.0}, {540.0, 24.0}, {568.0, 205.0}, {84.0, 200.0}}};
    scenario.nSeed = nSeed;
    return scenario;
}

sim::ModuleScenario widePose(double dNoise, std::uint64_t nSeed)
{
    sim::ModuleScenario scenario = realisticWidePose(nSeed);
    sim::makeIdeal(scenario);
    // Set after makeIdeal, so that the caller's noise has the last word.
    scenario.dNoise = dNoise;
    return scenario;
}

cv::Mat patternPicture(int nWidth, int nHeight, bool bCeiling)
{
    QImage image(nWidth, nHeight, QImage::Format_Grayscale8);
    QPainter painter(&image);
    paintAutoPattern(painter, nWidth, nHeight,
                     windowTargets(nWidth, nHeight, kLayoutAutomatic, 2), bCeiling);
    // Painting must be finished before the pixels are read.
    painter.end();
    cv::Mat picture(nHeight, nWidth, CV_8UC1);
    // Copied row by row because QImage pads its rows to a multiple of four bytes, so the two
    // layouts can differ.
    for (int y = 0; y < nHeight; ++y)
        std::copy_n(image.constScanLine(y), nWidth, picture.ptr<std::uint8_t>(y));
    return picture;
}

AutoCalScene renderAutoCalScene(const sim::ModuleScenario& scenario, double dGain, double dVisible,
                                bool bCeilingPattern)
{
    const sim::Optics optics(scenario);
    sim::SensorRenderer renderer(scenario, optics);
    const sim::SensorResponse response{dGain, dVisible};
    const int W = scenario.monitor.nWidth;
    const int H = scenario.monitor.nHeight;
    AutoCalScene scene;
    renderer.setPicture(std::make_shared<const cv::Mat>(H, W, CV_8UC1, cv::Scalar(0)));
    renderer.render(response, {}, 1, scene.black);
    renderer.setPicture(std::make_shared<const cv::Mat>(H, W, CV_8UC1, cv::Scalar(255)));
    renderer.render(response, {}, 2, scene.white);
    renderer.setPicture(std::make_shared<const cv::Mat>(patternPicture(W, H, bCeilingPattern)));
    renderer.render(response, {}, 3, scene.pattern);
    // cv::subtract stops at 0 instead of wrapping around, so noise that makes white darker than
    // the other image leaves 0, not a bright pixel.
    cv::subtract(scene.white, scene.black, scene.screenDiff);
    cv::subtract(scene.white, scene.pattern, scene.dotDiff);
    return scene;
}

}  // namespace slate::test
