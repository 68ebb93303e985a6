#pragma once
// The nine-point model: a fixed lens correction, then a 3 x 3 homography
// fitted to nine point pairs by the direct linear transform.

#include <array>

#include <opencv2/core.hpp>

namespace slate {

class HomographyCalib {
public:
    static constexpr int kPointCount = 9;

    HomographyCalib() = default;
    // cv::Mat copies share their buffer; a model is moved, never shared.
    HomographyCalib(const HomographyCalib&) = delete;
    HomographyCalib& operator=(const HomographyCalib&) = delete;
    HomographyCalib(HomographyCalib&&) = default;
    HomographyCalib& operator=(HomographyCalib&&) = default;

    void setLensCoefficients();
    void correctLens(double x, double y, double& xc, double& yc);

    void setImagePoint(int i, float x, float y) { m_imagePoints[i] = {x, y}; }
    void setPatternPoint(int i, float X, float Y) { m_patternPoints[i] = {X, Y}; }
    void fit();
    void apply(double x, double y, double& X, double& Y) const;

    // h0 ... h8, row-major.
    const std::array<double, 9>& homography() const { return m_h; }
    int pointCount() const { return m_nPointCount; }

private:
    struct FloatPair {
        float a = 0.0f;
        float b = 0.0f;
    };

    std::array<FloatPair, kPointCount> m_patternPoints{};
    std::array<FloatPair, kPointCount> m_imagePoints{};
    int m_nPointCount = 0;
    // -k1, -k2, p1, p2 as last read from the coefficient matrix.
    std::array<double, 4> m_lensTerms{};
    double m_dLastXn = 0.0;
    double m_dLastYn = 0.0;
    // Identity until the first fit, so an unfitted model maps 1:1.
    std::array<double, 9> m_h{1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
    cv::Mat m_coefficients;  // 4 x 1 CV_64FC1: k1, k2, p1, p2
};

}  // namespace slate
