// End to end: the program's ProjectorLink binds the virtual projector's
// libftd2xx.so by path and discovers, opens, checks and drives the module,
// with the real waits of the protocol.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "link-notifier.h"
#include "link-projector.h"
#include "platform-library.h"
#include "settings-config-store.h"
#include "sim-library-process.h"
#include "test-tempdir.h"

namespace slate {
namespace {

// Must equal the Serial of Module0 in the scenario below, since discover() compares it with what
// the link reports.
constexpr char kSerial[] = "LINKVP01";
// A camera module and, beside it, another FTDI product that must be refused;
// ideal optics and sensor, so only the pen crosses the threshold.
constexpr char kScenario[] =
    "[VirtualProjector]\nCapture = 0\nIdeal = 1\n"
    "[Module0]\nSerial = LINKVP01\nNoise = 1\n"
    "[Module1]\nSerial = OTHERFT1\nProductId = 0x6001\n";

// Keeps information and warnings in one list in order of arrival, so a test can check that nothing
// at all was reported.
class Notes final : public LinkNotifier {
public:
    void information(const QString& strText) override { messages.push_back(strText.toStdString()); }
    void warning(const QString& strText) override { messages.push_back(strText.toStdString()); }
    std::vector<std::string> messages;
};

// The static is built on first use and then serves every test in this process. A change made
// through its commands can outlast the test that made it, which is why the unplug test plugs the
// module in again.
test::VirtualProjectorProcess& vp()
{
    static test::VirtualProjectorProcess process(kScenario);
    return process;
}

class SimLinkEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(vp().pCommand, nullptr);
        m_pStore = std::make_unique<ConfigStore>(buildEdition(), m_config.path());
        m_pLink = std::make_unique<ProjectorLink>(m_pStore.get(), &m_notes,
                                                  makeLibraryLoaderForPath(SLATE_VP_LIBRARY));
    }

    void TearDown() override
    {
        // The projector is shared between tests, so handles left open here would still be held
        // when the next test runs its own discovery.
        for (int i = 0; i < ProjectorLink::kHandleSlots; ++i)
            if (m_pLink->deviceHandle(i))
                m_pLink->close(m_pLink->deviceHandle(i));
    }

    // Discovery as the controller does it: count, open, check, record.
    void discover()
    {
        FT_DWORD nCount = 0;
        ASSERT_EQ(m_pLink->countDevices(&nCount), kLinkOk);
        ASSERT_EQ(nCount, 2u);
        ASSERT_TRUE(m_pLink->openAll(static_cast<std::uint16_t>(nCount)));
        // The identity getters take no device index, so device 0 is compared and stored before
        // device 1 is checked.
        ASSERT_TRUE(m_pLink->checkDevice(0));
        EXPECT_EQ(m_pLink->vendorId(), 0x0403);
        EXPECT_EQ(m_pLink->productId(), 0x6014);
        EXPECT_STREQ(m_pLink->serialBuffer().data(), kSerial);
        m_pStore->setDeviceHandle(0, m_pLink->deviceHandle(0));
        m_pStore->setDeviceSerial(0, m_pLink->serialBuffer().data());
        m_pStore->setOpened(0, true);
        // Two devices were counted, but only the one that passed the check is recorded as a
        // camera.
        m_pStore->setCount(1);
        EXPECT_FALSE(m_pLink->checkDevice(1));  // FTDI, but not the camera's bridge
    }

    std::vector<std::uint8_t> readBytes(std::size_t nWanted, FT_DWORD nPiece, int nMostReads)
    {
        std::vector<std::uint8_t> stream;
        std::vector<std::uint8_t> buffer(nPiece);
        // Bounded by reads as well as bytes, because a read may succeed with few or no bytes. The
        // result can be shorter than nWanted, or longer by up to nPiece - 1. The handle comes from
        // the store, so discover() must have run.
        for (int i = 0; i < nMostReads && stream.size() < nWanted; ++i) {
            FT_DWORD nRead = 0;
            if (m_pLink->read(m_pStore->camera(0).hDevice, buffer.data(), nPiece, &nRead) != kLinkOk)
                break;
            stream.insert(stream.end(), buffer.begin(), buffer.begin() + nRead);
        }
        return stream;
    }

    test::TempFolder m_config;
    Notes m_notes;
    std::unique_ptr<ConfigStore> m_pStore;
    std::unique_ptr<ProjectorLink> m_pLink;
};

TEST_F(SimLinkEndToEnd, DiscoversChecksAndDrivesTheModule)
{
    discover();
    EXPECT_TRUE(m_notes.messages.empty());
    EXPECT_EQ(m_pLink->readFirmwareVersion(0), "1.23");

    // Full initialisation after connection: the mode-0 lens group lands.
    m_pLink->setModuleMode(0, ModuleMode::Connect);
    const std::string strRegs = vp().command("truth registers 0");
    ASSERT_EQ(strRegs.size(), 2u + 256u * 3u);
    // The reply is "ok" followed by a space and two hex digits per register, hence 2 + 256 * 3 =
    // 770 characters. Register 0x47 is 71, so its digits start at 3 + 71 * 3 = 216.
    auto reg = [&](int nAddress) { return std::stoi(strRegs.substr(3 + nAddress * 3, 2), nullptr, 16); };
    EXPECT_EQ(reg(0x47), 0x18);
    EXPECT_EQ(reg(0x49), 0x60);
    EXPECT_EQ(reg(0x9C), 0x20);
    EXPECT_EQ(reg(0x13), 0x88);

    // Threshold learning: grey frames of exactly 307200 bytes between markers.
    m_pLink->setModuleMode(0, ModuleMode::Learning);
    // A marker and its frame take 8 + 640 * 480 = 307208 bytes. Three times that holds two whole
    // markers wherever in a frame the reading begins. It needs at least 1441 reads of 640 bytes;
    // the limit of 20000 leaves room for short ones.
    const std::vector<std::uint8_t> grey = readBytes(3 * 307208, 640, 20000);
    const std::uint8_t marker[8] = {0x24, 0x26, 0x24, 0x26, 0x24, 0x26, 0x24, 0x26};
    auto first = std::search(grey.begin(), grey.end(), marker, marker + 8);
    ASSERT_NE(first, grey.end());
    auto second = std::search(first + 8, grey.end(), marker, marker + 8);
    ASSERT_NE(second, grey.end());
    EXPECT_EQ(second - first, 307208);

    // The threshold table message, sent in one write as the program sends it.
    std::vector<std::uint8_t> message;
    for (int b = 0; b < 80; ++b) {
        const std::uint8_t header[6] = {0x24, 0x10, 0, 0, static_cast<std::uint8_t>(b), 0x26};
        message.insert(message.end(), header, header + 6);
        for (int r = 0; r < 121; ++r) {
            const std::uint8_t cell[6] = {0x24, 0x11, static_cast<std::uint8_t>(r), 120, 120, 0x26};
            message.insert(message.end(), cell, cell + 6);
        }
    }
    ASSERT_EQ(message.size(), 58560u);
    FT_DWORD nWritten = 0;
    ASSERT_EQ(m_pLink->write(m_pStore->camera(0).hDevice, message.data(), 58560, &nWritten), kLinkOk);
    // The message carries 80 * 121 * 2 = 19360 values, while the module counts 19200, which is 160
    // * 120.
    EXPECT_EQ(vp().command("truth map 0"), "ok enabled=19200");

    // Pen tracking: spot runs where the pose puts the pen.
    m_pLink->setModuleMode(0, ModuleMode::PenTracking);
    EXPECT_EQ(vp().command("pen down 1 960 540"), "ok");
    double dCx = 0.0;
    double dCy = 0.0;
    // The module's own answer for where this screen point falls in the camera picture; the runs
    // below are measured against it.
    ASSERT_EQ(std::sscanf(vp().command("truth camera 0 960 540").c_str(), "ok %lf %lf", &dCx, &dCy), 2);
    readBytes(10 * 65536, 65536, 10);  // the program's drain after a state entry
    // Wherever the reading starts within a record, 400 bytes hold at least 39 whole records of ten
    // bytes.
    const std::vector<std::uint8_t> spots = readBytes(400, 1, 2000);
    EXPECT_EQ(vp().command("pen up 1"), "ok");
    int nRuns = 0;
    int nEnds = 0;
    // Slides byte by byte until the start byte and both end bytes fit, then skips the whole
    // record: 9 here and 1 from the loop. This finds the record boundary even if the first record
    // is cut.
    for (std::size_t i = 0; i + 10 <= spots.size(); ++i) {
        if (spots[i] != 0x24 || spots[i + 8] != 0x25 || spots[i + 9] != 0x26)
            continue;
        if (spots[i + 1] == 0x38) {
            ++nEnds;
        } else if (spots[i + 1] == 0x37) {
            const int nX0 = ((spots[i + 2] << 8) | spots[i + 3]) + 1;
            const int nY = ((spots[i + 4] << 8) | spots[i + 5]) - 1;
            const int nLength = (spots[i + 6] << 8) | spots[i + 7];
            EXPECT_LE(std::abs(nY - dCy), 4.0);
            // Together with the next check, the run must cover the pen's column, with one column
            // of slack on the left. For dCx = 300.4, a run from 298 of length 5 passes: 298 <=
            // 301.4 and 303 >= 300.4.
            EXPECT_LE(nX0, dCx + 1);
            EXPECT_GE(nX0 + nLength, dCx);
            ++nRuns;
        }
        i += 9;
    }
    EXPECT_GT(nEnds, 2);
    // More runs than end records means that frames carry more than one run on average, so the pen
    // shows as a spot several rows high.
    EXPECT_GT(nRuns, nEnds);
    m_pLink->setModuleMode(0, ModuleMode::Stop);

    // The calibration block travels in the module's user area.
    m_pStore->setLensSelect(2);
    m_pStore->setCalibAction(3);
    m_pStore->setCornerCount(0, 16);
    // A 4 x 4 grid: point 5 lies at (170, 50) and point 15 at (210, 110). These two are compared
    // after the round trip.
    for (int k = 0; k < 16; ++k)
        m_pStore->setImagePoint(0, k, 150.0f + 20 * (k % 4), 20.0f + 30 * (k / 4));
    m_pStore->setRoiRect(0, 130, 5, 340, 140);
    ASSERT_EQ(m_pLink->writeCalibrationToModule(), kLinkOk);
    ConfigStore fresh(buildEdition(), m_config.path());
    // The second store is handed only the open handle, and the second link reads through it
    // without a discovery of its own.
    fresh.setDeviceHandle(0, m_pStore->camera(0).hDevice);
    ProjectorLink other(&fresh, &m_notes, makeLibraryLoaderForPath(SLATE_VP_LIBRARY));
    ASSERT_EQ(other.readCalibrationFromModule(), kLinkOk);
    EXPECT_EQ(fresh.calibAction(), 3);
    EXPECT_EQ(fresh.lensSelect(), 2);
    // The comparison is exact, so the coordinates must come back without any rounding.
    EXPECT_EQ(fresh.imagePoint(0, 5).x, m_pStore->imagePoint(0, 5).x);
    EXPECT_EQ(fresh.imagePoint(0, 15).y, m_pStore->imagePoint(0, 15).y);
    EXPECT_EQ(fresh.roiRect(0), m_pStore->roiRect(0));
}

TEST_F(SimLinkEndToEnd, RepairsAWrongBridgeChecksum)
{
    EXPECT_EQ(vp().command("fault bad-checksum 0"), "ok");
    FT_DWORD nCount = 0;
    ASSERT_EQ(m_pLink->countDevices(&nCount), kLinkOk);
    // The first pass meets the bad checksum, fails and reports it once. The same call then
    // succeeds with the message count still at 1, so the repair itself must have happened during
    // the failed pass.
    EXPECT_FALSE(m_pLink->openAll(1));
    ASSERT_EQ(m_notes.messages.size(), 1u);
    // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
    // rest of the text free.
    EXPECT_EQ(m_notes.messages[0].rfind("A projector was not able to be detected.", 0), 0u);
    // The repaired word stuck: the next discovery passes.
    EXPECT_TRUE(m_pLink->openAll(1));
    EXPECT_EQ(m_notes.messages.size(), 1u);
}

TEST_F(SimLinkEndToEnd, UnplugFailsTheHandleUntilRediscovery)
{
    discover();
    // Copied before the unplugging, to show that a handle opened earlier fails on read once the
    // device is gone.
    FT_HANDLE hOld = m_pStore->camera(0).hDevice;
    EXPECT_EQ(vp().command("unplug 0"), "ok");
    std::uint8_t buffer[640];
    FT_DWORD nRead = 0;
    EXPECT_NE(m_pLink->read(hOld, buffer, 640, &nRead), kLinkOk);
    EXPECT_FALSE(m_pLink->sendCommand(0, 0x01, 0, 0, 1, 0));
    FT_DWORD nCount = 0;
    ASSERT_EQ(m_pLink->countDevices(&nCount), kLinkOk);
    EXPECT_EQ(nCount, 1u);  // only the other FTDI device is left
    EXPECT_FALSE(m_pLink->checkDevice(0));

    // Needed before discover(), which expects two devices again and stores the newly opened handle
    // in place of the old one.
    EXPECT_EQ(vp().command("plug 0"), "ok");
    discover();
    EXPECT_EQ(m_pLink->readFirmwareVersion(0), "1.23");
}

}  // namespace
}  // namespace slate
