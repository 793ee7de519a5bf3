#pragma once

#include "platform/Pasteboard.h"

#include <functional>
#include <optional>
#include <vector>

namespace quorvane::test {

// A clipboard in memory that records every write and lets a test play the other side: an
// application that copies, a target or a clipboard manager that asks for the lazy string.
class RecordingPasteboard final : public Pasteboard {
public:
    struct Write {
        std::vector<PasteboardItem> items;
        bool lazy = false;
        QString lazyText;
        // What a restore refuses (restoreItems).
        std::optional<PasteboardStaleRequests> stale;
    };

    std::int64_t changeCount() override { return m_changeCount; }
    QCoro::Task<std::vector<PasteboardItem>> readItems(PasteboardReadLimits limits) override;
    QCoro::Task<std::optional<QString>> readString(PasteboardSelection selection) override;
    std::optional<std::int64_t> ownerProcessIdentifier(PasteboardSelection selection) override;
    bool identifiesRequestors() const override { return namesRequestors; }
    bool identifiesOwners() const override { return namesOwners; }
    bool writeItems(const std::vector<PasteboardItem>& items) override;
    bool restoreItems(const std::vector<PasteboardItem>& items,
                      const PasteboardStaleRequests& stale) override;
    bool writeLazyString(const QString& text, const std::vector<PasteboardRepresentation>& markers,
                         std::function<void(const PasteboardDataRequest&)> onRequest) override;
    QCoro::Task<void> waitUntilOffered(std::chrono::milliseconds bound) override {
        offerWaits.push_back(bound);
        if (onOfferWait) {
            onOfferWait();
        }
        co_return;
    }

    // Another application takes the clipboard (none: an owner the window system does not name).
    void externalWrite(std::vector<PasteboardItem> items, std::optional<std::int64_t> ownerPid);
    // Somebody asks for the lazy string; false when there is none on the clipboard.
    bool request(std::optional<std::int64_t> requestorPid,
                 const QString& type = QStringLiteral("UTF8_STRING"));

    std::vector<PasteboardItem> items;
    std::optional<std::int64_t> clipboardOwner;
    std::optional<std::int64_t> primaryOwner;
    std::optional<QString> primaryText;
    std::int64_t ownPid = 1000;
    // False: a clipboard whose requests name nobody (Wayland's data-control).
    bool namesRequestors = true;
    // False: a clipboard that does not name the application behind every owner.
    bool namesOwners = true;
    // The owner hangs: every read times out.
    bool readsTimeOut = false;
    bool writesFail = false;
    // Runs right after a lazy write, before the service goes on (a manager fetching at once).
    std::function<void()> afterLazyWrite;
    // Runs while the whole clipboard is read (the user acting during the read).
    std::function<void()> onReadItems;

    // Runs while the service waits for its write to be offered (a relaying compositor).
    std::function<void()> onOfferWait;

    std::vector<Write> writes;
    std::vector<std::chrono::milliseconds> offerWaits;
    int itemReads = 0;
    int stringReads = 0;

private:
    std::int64_t m_changeCount = 1;
    std::function<void(const PasteboardDataRequest&)> m_onRequest;
};

// One item with the given (type, text) pairs.
PasteboardItem item(std::initializer_list<std::pair<const char*, QByteArray>> representations);

} // namespace quorvane::test
