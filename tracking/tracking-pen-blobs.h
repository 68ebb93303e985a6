#pragma once
// The lit blobs of a spot image that are shaped like a pen tip, and their
// centroids. Works only on the part of the image that spots reached: the
// contour search runs on that window of a kept work image, with a contour
// storage that is cleared and reused, so a frame allocates (almost) nothing.

#include <opencv2/core.hpp>

struct CvMemStorage;

namespace slate {

// Why a contour is or is not taken for a pen tip, tested in this order.
enum class BlobVerdict {
    Pen,
    BoxTooSmall,   // neither side of the bounding box reaches 2
    BoxTooLarge,   // a side above 50
    Aspect,        // long side / short side above 4
    Area,          // absolute contour area outside 1 .. 2000
    Circularity,   // area above 4 and 400 pi area / perimeter^2 below 10
};

BlobVerdict classifyBlob(const cv::Rect& box, double dArea, double dPerimeter);

struct PenBlob {
    cv::Rect box;  // bounding box of the outer contour
    double dX = 0.0;  // mean column and row of the lit pixels in the box
    double dY = 0.0;
};

class PenBlobFinder {
public:
    PenBlobFinder();
    ~PenBlobFinder();
    PenBlobFinder(const PenBlobFinder&) = delete;
    PenBlobFinder& operator=(const PenBlobFinder&) = delete;

    // The first nMax pen blobs of a 640 x 480 spot image (0 or 255), in the
    // order of the outer contour list. lit must hold every lit pixel; the
    // whole image will do and gives the same blobs. spotImage is not changed.
    int find(const cv::Mat& spotImage, const cv::Rect& lit, PenBlob* pBlobs, int nMax);

private:
    cv::Mat m_contourImage;  // the contour search writes into its input
    CvMemStorage* m_pStorage = nullptr;
};

}  // namespace slate
