#pragma once
// What the camera sees, for aligning it with the screen: every complete grey
// frame or every spot-run frame becomes a QImage for the alignment view.
// The images handed out own their pixels, so the worker reuses its own.

#include <array>
#include <cstdint>
#include <optional>

#include <QImage>
#include <opencv2/core.hpp>

#include "settings-config-store.h"
#include "tracking-reception.h"

namespace slate {

// 8-bit images only: three channels (blue, green, red) give RGB888, one
// channel an indexed image with a grey table; anything else a null QImage
// and the warning "Image cannot be converted.".
QImage imageToQImage(const cv::Mat& image);

class AlignmentImager {
public:
    AlignmentImager() = default;

    // State entry: spot image and record parser cleared.
    void reset();

    // Grey-image handler of the alignment state: the picture when this call completed
    // an exact frame.
    std::optional<QImage> alignmentFrame(int nDevNum, const std::uint8_t* pData, int nLength,
                                         FrameAssembler& frame, const ReceptionState& reception);

    // Spot-run handler of the alignment state: the picture at every end-of-frame record.
    std::optional<QImage> alignmentByte(std::uint8_t nByte, int nDevNum);

    // The worker clears it when it switches to the spot-run output.
    RecordParser& parser() { return m_parser; }

private:
    RecordParser m_parser;
    std::array<cv::Mat, kCameraCount> m_colourImage;  // 640 x 480 x 3, made on first use
    cv::Mat m_spotImage;                              // runs of the current frame
};

}  // namespace slate
