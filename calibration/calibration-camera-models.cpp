/*
 * Keeps the mappings from camera points to the screen: a lens-corrected homography fitted from
 * nine points, and a radial model fitted from sixteen. The radial model is held twice, once as
 * fitted and once as the pen plane that the mapping reads, which differs from the fit only while
 * an emitter height above zero is set. One mutex guards all of this state. The fits run on local
 * objects and take the lock only to store the result, so mapping calls don't wait for a fit.
 */
#include "calibration-camera-models.h"

#include "calibration-log.h"

namespace slate {

CameraModels::CameraModels()
{
    m_homography.setLensCoefficients();
}

void CameraModels::reset()
{
    HomographyCalib homography;
    homography.setLensCoefficients();
    const std::lock_guard lock(m_mutex);
    m_homography = std::move(homography);
    m_radial = RadialCalib();
    m_penPlane = m_radial;
    m_dEmitterHeightPx = 0.0;
    m_pose.reset();
}

void CameraModels::correctLens(double x, double y, double& xc, double& yc)
{
    const std::lock_guard lock(m_mutex);
    m_homography.correctLens(x, y, xc, yc);
}

// Both steps run under one lock, so a fit finishing on another thread can't replace the homography
// between the lens correction and the projection.
void CameraModels::mapNinePoint(double x, double y, double& X, double& Y)
{
    const std::lock_guard lock(m_mutex);
    double xc = 0.0;
    double yc = 0.0;
    m_homography.correctLens(x, y, xc, yc);
    m_homography.apply(xc, yc, X, Y);
}

void CameraModels::mapSixteenPoint(double x, double y, double& X, double& Y) const
{
    const std::lock_guard lock(m_mutex);
    m_penPlane.apply(x, y, X, Y);
}

// The height and pose belonged to the previous parameters, so both are cleared. An emitter height
// has to be set again after this call.
void CameraModels::setSixteenPointParameters(const RadialCalib::Parameters& params)
{
    const std::lock_guard lock(m_mutex);
    m_radial.setParameters(params);
    m_penPlane = m_radial;
    m_dEmitterHeightPx = 0.0;
    m_pose.reset();
}

// Starts from the fitted model and not from the current pen plane, so repeated calls don't add up:
// a height of 5 followed by 8 gives the plane for 8. On failure the mapping stays on the fitted
// plane with height 0.
bool CameraModels::setEmitterHeight(double dHeightPx, const LensDesign& lens)
{
    const std::lock_guard lock(m_mutex);
    m_penPlane = m_radial;
    m_dEmitterHeightPx = 0.0;
    m_pose = recoverBoardPose(m_radial.parameters(), lens);
    // Written as a negation so that NaN also counts as no height. This succeeds even when no pose
    // was recovered.
    if (!(dHeightPx > 0.0))
        return true;
    if (!m_pose)
        return false;
    const auto params = emitterPlaneParameters(m_radial.parameters(), *m_pose, dHeightPx);
    if (!params)
        return false;
    m_penPlane.setParameters(*params);
    m_dEmitterHeightPx = dHeightPx;
    return true;
}

double CameraModels::emitterHeightPx() const
{
    const std::lock_guard lock(m_mutex);
    return m_dEmitterHeightPx;
}

RadialCalib::Parameters CameraModels::fittedParameters() const
{
    const std::lock_guard lock(m_mutex);
    return m_radial.parameters();
}

std::optional<BoardPose> CameraModels::boardPose() const
{
    const std::lock_guard lock(m_mutex);
    return m_pose;
}

void CameraModels::fitNinePoint(const CalPoints& image, const CalPoints& pattern)
{
    HomographyCalib fitted;
    fitted.setLensCoefficients();
    for (int i = 0; i < HomographyCalib::kPointCount; ++i) {
        fitted.setImagePoint(i, image[i].x, image[i].y);
        fitted.setPatternPoint(i, pattern[i].x, pattern[i].y);
    }
    fitted.fit();
    const std::lock_guard lock(m_mutex);
    m_homography = std::move(fitted);
}

RadialCalib CameraModels::fitted(const CalPoints& image, const CalPoints& pattern, std::uint8_t nCeiling,
                                 std::uint8_t nRear, bool& bFitted)
{
    RadialCalib model;
    for (int i = 0; i < RadialCalib::kPointCount; ++i) {
        model.setImagePoint(i, image[i].x, image[i].y);
        model.setPatternPoint(i, pattern[i].x, pattern[i].y);
        qCDebug(lcCalibration).nospace() << "calibration point " << i + 1 << ": camera (" << image[i].x << ", "
                                         << image[i].y << ") on screen (" << pattern[i].x << ", " << pattern[i].y
                                         << ")";
    }
    bFitted = model.fitAndReport(nCeiling, nRear);
    return model;
}

// The new model replaces the old one even when the fit reports failure; the return value is all
// that tells the caller.
bool CameraModels::fitSixteenPoint(const CalPoints& image, const CalPoints& pattern,
                                   std::uint8_t nCeiling, std::uint8_t nRear)
{
    bool bFitted = false;
    const RadialCalib model = fitted(image, pattern, nCeiling, nRear, bFitted);
    const std::lock_guard lock(m_mutex);
    m_radial = model;
    m_penPlane = model;
    m_dEmitterHeightPx = 0.0;
    m_pose.reset();
    return bFitted;
}

// Unlike fitSixteenPoint, a failure at any step returns before the lock is taken and leaves the
// previous models, height and pose in force.
bool CameraModels::fitSixteenPointOnEmitterPlane(const CalPoints& image, const CalPoints& pattern,
                                                 std::uint8_t nCeiling, std::uint8_t nRear,
                                                 double dHeightPx, const LensDesign& lens)
{
    bool bFitted = false;
    const RadialCalib model = fitted(image, pattern, nCeiling, nRear, bFitted);
    if (!bFitted)
        return false;
    const std::optional<BoardPose> pose = recoverBoardPose(model.parameters(), lens);
    if (!pose)
        return false;
    const auto params = emitterPlaneParameters(model.parameters(), *pose, dHeightPx);
    if (!params)
        return false;
    RadialCalib penPlane = model;
    penPlane.setParameters(*params);
    const std::lock_guard lock(m_mutex);
    m_radial = model;
    m_penPlane = penPlane;
    m_dEmitterHeightPx = dHeightPx;
    m_pose = pose;
    return true;
}

}  // namespace slate
