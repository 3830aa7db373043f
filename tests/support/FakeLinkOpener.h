#pragma once
// A link opener for tests: records every link that passed the web-link check, and answers `answer`.
#include "platform/LinkOpener.h"

#include <QStringList>

namespace testing_support {

class FakeLinkOpener final : public LinkOpener {
public:
    QStringList opened;
    bool answer = true;

protected:
    bool openUrl(const QUrl& url) override {
        opened << url.toString();
        return answer;
    }
};

} // namespace testing_support
