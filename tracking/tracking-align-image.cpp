/*
 * Turns camera data into pictures for Qt: whole grey frames leave alignmentFrame as colour images,
 * while runs sent as records are painted into one spot image that alignmentByte returns at each
 * end-of-frame record. Both paths go through imageToQImage, whose result owns its pixels.
 */
#include "tracking-align-image.h"

#include <QDebug>

namespace slate {

namespace {

constexpr int kGreyLevels = 256;

const QList<QRgb>& greyTable()
{
    static const QList<QRgb> table = [] {
        QList<QRgb> colours;
        colours.reserve(kGreyLevels);
        for (int v = 0; v < kGreyLevels; ++v)
            colours.append(qRgb(v, v, v));
        return colours;
    }();
    return table;
}

}  // namespace

QImage imageToQImage(const cv::Mat& image)
{
    if (image.depth() == CV_8U && image.channels() == 3) {
        // The row stride is passed explicitly because OpenCV rows may be longer than their pixels.
        const QImage view(image.data, image.cols, image.rows, int(image.step), QImage::Format_RGB888);
        return view.rgbSwapped();  // a copy: the image holds blue, green, red
    }
    if (image.depth() == CV_8U && image.channels() == 1) {
        QImage view(image.data, image.cols, image.rows, int(image.step), QImage::Format_Indexed8);
        view.setColorTable(greyTable());
        // The view borrows the OpenCV buffer; without the copy, the spot picture would go black
        // when alignmentByte clears that buffer.
        return view.copy();
    }
    qWarning("Image cannot be converted.");
    return QImage();
}

void AlignmentImager::reset()
{
    m_parser.reset();
    if (m_spotImage.empty())
        m_spotImage.create(kFrameHeight, kFrameWidth, CV_8UC1);
    m_spotImage.setTo(0);
}

std::optional<QImage> AlignmentImager::alignmentFrame(int nDevNum, const std::uint8_t* pData,
                                                      int nLength, FrameAssembler& frame,
                                                      const ReceptionState& reception)
{
    // Pieces yield no picture until one completes a frame.
    if (!acceptGreyPiece(frame, reception, pData, nLength))
        return std::nullopt;
    frame.toColourImage(m_colourImage[nDevNum]);
    return imageToQImage(m_colourImage[nDevNum]);
}

std::optional<QImage> AlignmentImager::alignmentByte(std::uint8_t nByte, int)
{
    // Must come before the feed, since reset() also resets the parser and would discard the byte.
    if (m_spotImage.empty())
        reset();
    switch (feedRecordByte(m_parser, nByte)) {
    case RecordKind::Run:
        paintRunRecord(m_parser, m_spotImage);
        return std::nullopt;
    case RecordKind::EndOfFrame: {
        QImage image = imageToQImage(m_spotImage);
        m_spotImage.setTo(0);
        return image;
    }
    case RecordKind::None:
        break;
    }
    return std::nullopt;
}

}  // namespace slate
