// The real run-time loader against two small libraries built for the purpose.

#include <string>

#include <QCoreApplication>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "link-projector.h"
#include "platform-library.h"
#include "recording-notifier.h"
#include "settings-config-store.h"
#include "test-tempdir.h"

using namespace slate;
using namespace slate::test;

TEST(LibraryLoader, ProgramFolderIsTheExecutablesFolder)
{
    EXPECT_EQ(QString::fromStdString(programFolder()), QCoreApplication::applicationDirPath());
}

TEST(LibraryLoader, FindsALibraryInTheProgramFolderByName)
{
    // The stub sits beside the test binary and nowhere on the search path.
    auto pLoader = makeLibraryLoader(SLATE_STUB_FULL_NAME);
    LibraryHandle hLibrary = pLoader->load();
    ASSERT_NE(hLibrary, nullptr);
    EXPECT_NE(pLoader->resolve(hLibrary, "FT_Open"), nullptr);
    // The binding relies on this null to notice an incomplete library.
    EXPECT_EQ(pLoader->resolve(hLibrary, "FT_NoSuchCall"), nullptr);
}

// Covers both ways of naming a library, by file name and by full path; each has to end in a null
// handle.
TEST(LibraryLoader, MissingLibraryGivesNoHandle)
{
    EXPECT_EQ(makeLibraryLoader("libslate-no-such-library.so")->load(), nullptr);
    EXPECT_EQ(makeLibraryLoaderForPath("/nonexistent/libftd2xx.so")->load(), nullptr);
}

TEST(LibraryLoader, LinkBindsALibraryGivenByPath)
{
    TempFolder folder;
    ConfigStore store(Edition::HALVARD, folder.path());
    RecordingNotifier notifier;
    ProjectorLink link(&store, &notifier, makeLibraryLoaderForPath(SLATE_STUB_FULL_PATH));
    // The binding happens inside the constructor, so a warning would already be here.
    EXPECT_TRUE(notifier.messages.empty());
    FT_DWORD nCount = 0;
    EXPECT_EQ(link.countDevices(&nCount), kLinkOk);
    EXPECT_EQ(nCount, 3u);
    // The stub counts three devices, but its FT_Open answers FT_DEVICE_NOT_FOUND.
    EXPECT_FALSE(link.openAll(1)) << "the stub has no devices";
}

TEST(LibraryLoader, IncompleteLibraryStopsAtItsFirstMissingEntryPoint)
{
    TempFolder folder;
    ConfigStore store(Edition::HALVARD, folder.path());
    RecordingNotifier notifier;
    // The partial stub exports only FT_Write and FT_Read, the first two names the link looks up,
    // so the binding stops at the third, FT_Open.
    ProjectorLink link(&store, &notifier, makeLibraryLoaderForPath(SLATE_STUB_PARTIAL_PATH));
    EXPECT_EQ(notifier.messages,
              std::vector<std::string>{"warning: The driver did not install correctly."});
    // What was bound before the stop stays bound; there is no rollback.
    EXPECT_NE(link.api().pWrite, nullptr);
    EXPECT_NE(link.api().pRead, nullptr);
    EXPECT_EQ(link.api().pOpen, nullptr);
    EXPECT_EQ(link.api().pWriteEE, nullptr);
}

// Expects the Linux name, so it passes only where d2xxLibraryName() returns that one.
TEST(LibraryLoader, D2xxNameOfThisPlatform)
{
    EXPECT_STREQ(d2xxLibraryName(), kD2xxLibraryLinux);
}
