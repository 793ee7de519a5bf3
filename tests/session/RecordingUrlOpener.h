#pragma once

#include "platform/UrlOpener.h"

#include <QList>
#include <QUrl>

namespace quorvane::test {

// A browser that records what it was asked to open; it can be told to refuse.
class RecordingUrlOpener final : public UrlOpener {
public:
    bool open(const QUrl& url) override {
        opened.append(url);
        return succeeds;
    }
    QList<QUrl> opened;
    bool succeeds = true;
};

} // namespace quorvane::test
