#pragma once
// The two models of one camera. The tracker maps on the worker thread while a
// fit may run on the GUI thread: a fit works on a private model and swaps the
// result in under the camera's lock, which every mapping takes too. A mapping
// thus sees the old or the new model, never half of one, and waits at most
// for the swap, not for the fit.

#include <array>
#include <cstdint>
#include <mutex>

#include "calibration-homography.h"
#include "calibration-pose.h"
#include "calibration-radial.h"
#include "settings-config-store.h"

namespace slate {

using CalPoints = std::array<CalPoint, kCalibPointCount>;

class CameraModels {
public:
    CameraModels();
    CameraModels(const CameraModels&) = delete;
    CameraModels& operator=(const CameraModels&) = delete;

    // Fresh, unfitted models (the cameras were reopened).
    void reset();

    // The nine-point model's lens correction (also used by the capture).
    void correctLens(double x, double y, double& xc, double& yc);
    // Lens correction, then the homography.
    void mapNinePoint(double x, double y, double& X, double& Y);
    void mapSixteenPoint(double x, double y, double& X, double& Y) const;

    // Points 0-8 as stored, floats.
    void fitNinePoint(const CalPoints& image, const CalPoints& pattern);
    // Points 0-15 as doubles; returns fitAndReport's result.
    bool fitSixteenPoint(const CalPoints& image, const CalPoints& pattern, std::uint8_t nCeiling,
                         std::uint8_t nRear);
    // The same, mapping onto the pen's emitter plane (see setEmitterHeight)
    // from the start. Only a fit that reaches its points and yields a
    // plausible pose is put in force; otherwise nothing changes and false
    // comes back.
    bool fitSixteenPointOnEmitterPlane(const CalPoints& image, const CalPoints& pattern,
                                       std::uint8_t nCeiling, std::uint8_t nRear, double dHeightPx,
                                       const LensDesign& lens);
    // Puts a known sixteen-point model in force (tests and benches that need
    // a mapping they can reason about).
    void setSixteenPointParameters(const RadialCalib::Parameters& params);

    // Maps sixteen-point camera points onto the plane dHeightPx (board
    // pixels) in front of the board instead of the board: the pen's emitter
    // plane, through the camera pose found for the lens given. False, and
    // the board itself stays mapped, when the fitted model yields no
    // plausible pose. Height 0 maps the board.
    bool setEmitterHeight(double dHeightPx, const LensDesign& lens);
    // The height in force, 0 when the board itself is mapped.
    double emitterHeightPx() const;
    // The fitted sixteen-point model (the board's, whatever height is set)
    // and the pose the last setEmitterHeight found, if any.
    RadialCalib::Parameters fittedParameters() const;
    std::optional<BoardPose> boardPose() const;

private:
    static RadialCalib fitted(const CalPoints& image, const CalPoints& pattern, std::uint8_t nCeiling,
                              std::uint8_t nRear, bool& bFitted);

    mutable std::mutex m_mutex;
    HomographyCalib m_homography;
    RadialCalib m_radial;
    // What mapSixteenPoint applies: the fitted model, or its emitter-plane
    // form.
    RadialCalib m_penPlane;
    double m_dEmitterHeightPx = 0.0;
    std::optional<BoardPose> m_pose;
};

}  // namespace slate
