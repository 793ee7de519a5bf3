/*
 * Keeps clipboard contents, owner and change count in memory and logs writes before deciding
 * whether they succeed. A successful write or an external one replaces the contents and raises the
 * change count; a failed one leaves all of that as it was. The request callback lives only as long
 * as the lazy string it belongs to, and request() plays the application that asks for it.
 */
#include "textio/RecordingPasteboard.h"

namespace quorvane::test {

PasteboardItem item(std::initializer_list<std::pair<const char*, QByteArray>> representations) {
    PasteboardItem result;
    for (const auto& [type, data] : representations) {
        result.representations.push_back({QString::fromLatin1(type), data});
    }
    return result;
}

QCoro::Task<std::vector<PasteboardItem>> RecordingPasteboard::readItems(PasteboardReadLimits) {
    // Counted before the time-out check, so failed attempts show in the count too.
    ++itemReads;
    if (readsTimeOut) {
        throw PasteboardError(PasteboardError::Kind::timedOut);
    }
    // The hook runs before the copy is taken, so a clipboard change it makes is what this read
    // returns.
    if (onReadItems) {
        onReadItems();
    }
    // A copy: QCoro moves what co_return names, and the contents must stay.
    std::vector<PasteboardItem> copy = items;
    co_return copy;
}

QCoro::Task<std::optional<QString>> RecordingPasteboard::readString(PasteboardSelection selection) {
    ++stringReads;
    if (readsTimeOut) {
        throw PasteboardError(PasteboardError::Kind::timedOut);
    }
    // The primary selection has its own text and never looks at the items.
    if (selection == PasteboardSelection::primary) {
        std::optional<QString> copy = primaryText;
        co_return copy;
    }
    // The first representation of either type wins, in stored order, even if its data is empty.
    for (const PasteboardItem& entry : items) {
        for (const PasteboardRepresentation& representation : entry.representations) {
            if (representation.type == QStringLiteral("text/plain") ||
                representation.type == QStringLiteral("UTF8_STRING")) {
                co_return QString::fromUtf8(representation.data);
            }
        }
    }
    co_return std::nullopt;
}

std::optional<std::int64_t> RecordingPasteboard::ownerProcessIdentifier(PasteboardSelection selection) {
    return selection == PasteboardSelection::clipboard ? clipboardOwner : primaryOwner;
}

bool RecordingPasteboard::writeItems(const std::vector<PasteboardItem>& newItems) {
    writes.push_back({newItems, false, {}, std::nullopt});
    if (writesFail) {
        return false;
    }
    // Plain contents replace any lazy string, so request() must find no callback from now on.
    m_onRequest = nullptr;
    items = newItems;
    // Writing no items clears the clipboard, which then has no owner.
    clipboardOwner = items.empty() ? std::nullopt : std::optional<std::int64_t>(ownPid);
    ++m_changeCount;
    return true;
}

bool RecordingPasteboard::restoreItems(const std::vector<PasteboardItem>& newItems,
                                       const PasteboardStaleRequests& stale) {
    const bool written = writeItems(newItems);
    // writeItems logs an entry even when it fails, so the last entry is always this restore.
    writes.back().stale = stale;
    return written;
}

bool RecordingPasteboard::writeLazyString(const QString& text,
                                          const std::vector<PasteboardRepresentation>& markers,
                                          std::function<void(const PasteboardDataRequest&)> onRequest) {
    PasteboardItem lazy;
    lazy.representations.push_back({QStringLiteral("text/plain"), text.toUtf8()});
    for (const auto& marker : markers) {
        lazy.representations.push_back(marker);
    }
    writes.push_back({{lazy}, true, text, std::nullopt});
    if (writesFail) {
        return false;
    }
    items = {lazy};
    clipboardOwner = ownPid;
    ++m_changeCount;
    // Must be in place before afterLazyWrite runs, since that hook may call request() at once.
    m_onRequest = std::move(onRequest);
    if (afterLazyWrite) {
        afterLazyWrite();
    }
    return true;
}

void RecordingPasteboard::externalWrite(std::vector<PasteboardItem> newItems,
                                        std::optional<std::int64_t> ownerPid) {
    m_onRequest = nullptr;
    items = std::move(newItems);
    clipboardOwner = ownerPid;
    ++m_changeCount;
}

bool RecordingPasteboard::request(std::optional<std::int64_t> requestorPid, const QString& type) {
    if (!m_onRequest) {
        return false;
    }
    // Called through a copy because the callback may write to the clipboard, which would reset
    // m_onRequest while it is still running.
    auto callback = m_onRequest;
    callback(PasteboardDataRequest{type, requestorPid});
    return true;
}

} // namespace quorvane::test
