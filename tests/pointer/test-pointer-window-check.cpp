// The press-and-hold opt-out under the pointer, cached per window.

#include <gtest/gtest.h>

#include "pointer-recording-platform.h"
#include "pointer-window-check.h"

using namespace slate;
using namespace slate::test;

namespace {

// Two distinct handles; the fake probe uses them as keys for its properties.
constexpr WindowHandle kWindowA = 0x600001;
constexpr WindowHandle kWindowB = 0x600002;

// The answer is bit 0 of the property value: 0x3 has it set and disables press-and-hold, 0x2 does
// not. Before the first check(), and for a window without the property, the result is false.
TEST(MousePointWindowCheck, PropertyBitOneDisablesPressAndHold)
{
    struct Row {
        const char* pName;
        bool bHasProperty;
        std::uint32_t nValue;
        bool bResult;
    };
    const Row rows[] = {
        {"no property", false, 0, false}, {"zero", true, 0x0, false}, {"bit 1 only", true, 0x2, false},
        {"bit 0", true, 0x1, true},       {"bits 0 and 1", true, 0x3, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.pName);
        FakeWindowProbe probe;
        probe.m_hUnder = kWindowA;
        if (r.bHasProperty)
            probe.m_properties[kWindowA] = r.nValue;
        MousePointWindowCheck check(&probe);
        EXPECT_FALSE(check.result());
        check.check();
        EXPECT_EQ(check.result(), r.bResult);
    }
}

// The cache remembers a single window. Going from A to B and back to A reads A again and picks up
// its changed value, so the count reaches 3.
TEST(MousePointWindowCheck, ReadsAgainOnlyWhenTheWindowChanges)
{
    FakeWindowProbe probe;
    probe.m_properties[kWindowA] = 0x1;
    MousePointWindowCheck check(&probe);

    probe.m_hUnder = kWindowA;
    check.check();
    EXPECT_TRUE(check.result());
    probe.m_properties[kWindowA] = 0x0;  // changed while the pointer stays
    check.check();
    check.check();
    EXPECT_TRUE(check.result());
    // Three checks over the same window cost one read, and the changed property goes unnoticed.
    EXPECT_EQ(probe.m_nReads, 1);

    probe.m_hUnder = kWindowB;
    check.check();
    EXPECT_FALSE(check.result());
    probe.m_hUnder = kWindowA;
    check.check();
    EXPECT_FALSE(check.result());
    EXPECT_EQ(probe.m_nReads, 3);

    // No window under the pointer: the last answer stays.
    probe.m_properties[kWindowB] = 0x1;
    probe.m_hUnder = kWindowB;
    check.check();
    probe.m_hUnder = kNoWindow;
    check.check();
    EXPECT_TRUE(check.result());
    // The fourth read was for window B; the check without a window added none.
    EXPECT_EQ(probe.m_nReads, 4);
}

}  // namespace
