/*
 * Checks that six pictures compiled into the resources exist, hold the expected format and
 * compression, and decode to the expected size.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QResource>

TEST(ResourceBundle, SixPicturesWithTheirFormatsAndSizes)
{
    struct Row {
        const char* path;
        const char* magic;
        int w, h, nDepth;
        bool bZlib;
    };
    const Row rows[] = {
        {":/images/icon", "\x89PNG", 16, 16, 32, false},
        {":/images/splash", "BM", 627, 346, 24, false},
        {":/images/about", "\x89PNG", 128, 128, 32, false},
        {":/images/vis", "BM", 558, 81, 24, false},
        {":/images/pen1", "BM", 113, 113, 8, true},
        {":/images/irpen", "BM", 1024, 768, 8, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.path);
        QResource res(QString::fromLatin1(r.path));
        ASSERT_TRUE(res.isValid());
        EXPECT_EQ(res.compressionAlgorithm(),
                  r.bZlib ? QResource::ZlibCompression : QResource::NoCompression);
        const QByteArray bytes = res.uncompressedData();
        // P is no hex digit, so the escape in the table ends at 0x89 and the literal is the four
        // bytes that open a PNG.
        EXPECT_TRUE(bytes.startsWith(r.magic));
        // A BMP stores its depth little-endian at bytes 28 and 29: 0x18, 0x00 gives 24. For the
        // PNG rows nDepth is not compared.
        if (bytes.startsWith("BM")) {
            // bits per pixel in the BMP info header
            const int nBpp = static_cast<unsigned char>(bytes[28]) |
                             (static_cast<unsigned char>(bytes[29]) << 8);
            EXPECT_EQ(nBpp, r.nDepth);
        }
        const QImage img(QString::fromLatin1(r.path));
        ASSERT_FALSE(img.isNull());
        EXPECT_EQ(img.size(), QSize(r.w, r.h));
    }
}
