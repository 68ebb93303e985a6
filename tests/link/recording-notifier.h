#pragma once
#include <string>
#include <vector>

#include "link-notifier.h"

namespace slate::test {

// Keeps every message the link would have shown, as "info: ..." or "warning: ...".
class RecordingNotifier final : public LinkNotifier {
public:
    void information(const QString& strText) override
    {
        messages.push_back("info: " + strText.toStdString());
    }
    void warning(const QString& strText) override
    {
        messages.push_back("warning: " + strText.toStdString());
    }

    std::vector<std::string> messages;
};

}  // namespace slate::test
