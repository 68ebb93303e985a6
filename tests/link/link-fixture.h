#pragma once
// A link bound to the fake D2XX table, over a fresh store whose camera 0 (and
// 1) carry the fake's handles. The link is made on first use, so a test can
// take entry points away before the binding.

#include <memory>

#include <gtest/gtest.h>

#include "fake-d2xx.h"
#include "link-projector.h"
#include "recording-notifier.h"
#include "settings-config-store.h"
#include "test-tempdir.h"

namespace slate::test {

class LinkFixture : public ::testing::Test {
protected:
    LinkFixture()
    {
        fake.devices.resize(2);
        fake.devices[1].strSerial = "FK000002";
        store.setDeviceHandle(0, fake.handle(0));
        store.setDeviceHandle(1, fake.handle(1));
    }

    ProjectorLink& link()
    {
        if (!m_pLink)
            m_pLink = std::make_unique<ProjectorLink>(&store, &notifier, fake.loader(), fake.sleeper());
        return *m_pLink;
    }

    FakeD2xx fake;
    RecordingNotifier notifier;
    TempFolder folder;
    ConfigStore store{Edition::HALVARD, folder.path()};

private:
    std::unique_ptr<ProjectorLink> m_pLink;
};

}  // namespace slate::test
