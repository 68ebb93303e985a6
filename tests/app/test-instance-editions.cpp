// One running copy per edition: the editions that share a product share the
// lock, the others run beside each other.

#include <gtest/gtest.h>

#include "platform-single-instance.h"
#include "settings-edition.h"
#include "test-tempdir.h"

using namespace slate;

TEST(InstancePerEdition, EditionsSharingAKeyExcludeEachOtherOthersRunBeside)
{
    test::TempFolder run;
    auto lockFor = [&](Edition e) {
        return makeInstanceLockIn(run.path(), QString::fromLatin1(editionProfile(e).instanceKey));
    };
    auto tb72a = lockFor(Edition::TB72A);
    auto halvard = lockFor(Edition::HALVARD);
    auto ombra = lockFor(Edition::OMBRA);
    ASSERT_TRUE(tb72a->acquire());
    ASSERT_TRUE(halvard->acquire());
    ASSERT_TRUE(ombra->acquire());
    EXPECT_FALSE(lockFor(Edition::TB72B)->acquire());   // "Tracewell" too
    EXPECT_FALSE(lockFor(Edition::ZOL)->acquire());     // "Slatekit" too
    EXPECT_FALSE(lockFor(Edition::SKYLINE)->acquire());
    EXPECT_FALSE(lockFor(Edition::OMBRA)->acquire());
    tb72a.reset();
    EXPECT_TRUE(lockFor(Edition::TB72B)->acquire());
}
