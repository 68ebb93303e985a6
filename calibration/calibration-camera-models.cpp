/*
 * Holds a nine-point and a sixteen-point model behind one mutex, so points can be mapped while a
 * new calibration is stored. A fit works on a local model and takes the lock only to put it in
 * place, so a mapping uses either the old model or the new one and does not wait for the fit. The
 * nine-point path corrects the lens before its homography, while the sixteen-point path gives the
 * raw point to its radial model.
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
}

void CameraModels::correctLens(double x, double y, double& xc, double& yc)
{
    const std::lock_guard lock(m_mutex);
    m_homography.correctLens(x, y, xc, yc);
}

void CameraModels::mapNinePoint(double x, double y, double& X, double& Y)
{
    const std::lock_guard lock(m_mutex);
    double xc = 0.0;
    double yc = 0.0;
    // Goes to the homography directly because correctLens of this class would take the lock again.
    // One lock over both steps also keeps them on the same model.
    m_homography.correctLens(x, y, xc, yc);
    m_homography.apply(xc, yc, X, Y);
}

void CameraModels::mapSixteenPoint(double x, double y, double& X, double& Y) const
{
    const std::lock_guard lock(m_mutex);
    m_radial.apply(x, y, X, Y);
}

void CameraModels::setSixteenPointParameters(const RadialCalib::Parameters& params)
{
    const std::lock_guard lock(m_mutex);
    m_radial.setParameters(params);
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

bool CameraModels::fitSixteenPoint(const CalPoints& image, const CalPoints& pattern,
                                   std::uint8_t nCeiling, std::uint8_t nRear)
{
    RadialCalib fitted;
    for (int i = 0; i < RadialCalib::kPointCount; ++i) {
        fitted.setImagePoint(i, image[i].x, image[i].y);
        fitted.setPatternPoint(i, pattern[i].x, pattern[i].y);
        qCDebug(lcCalibration).nospace()
            << "image coordi x : " << image[i].x << "image coordi y : " << image[i].y;
        qCDebug(lcCalibration).nospace()
            << "windows coordi x : " << pattern[i].x << "windows coordi y : " << pattern[i].y;
    }
    const bool bFitted = fitted.fitAndReport(nCeiling, nRear);
    const std::lock_guard lock(m_mutex);
    // The new model is stored whatever the fit reports; the caller learns the outcome from the
    // return value.
    m_radial = fitted;
    return bFitted;
}

}  // namespace slate
