/*
 * Gathers named height requests from widgets and publishes their sum to whoever sizes the window.
 * A reader watches its section and the section's ancestors, finds the nearest collector on each
 * refresh, and reports or withdraws one entry there. The collector stores entries per reporter,
 * merges them by name on demand and signals only when the merged map differs from the last
 * published one. Entries end by an explicit withdrawal or with their reporter.
 */
#include "OnboardingMinimumHeight.h"

#include <QEvent>
#include <QWidget>
#include <algorithm>

namespace quorvane {

OnboardingHeights mergeOnboardingHeights(OnboardingHeights into, const OnboardingHeights& other) {
    for (auto it = other.cbegin(); it != other.cend(); ++it) {
        auto existing = into.find(it.key());
        if (existing == into.end()) {
            into.insert(it.key(), it.value());
        } else {
            // Two reporters of "header" with 40 and 52 need 52 together, not 92; only different
            // names add up.
            existing.value() = std::max(existing.value(), it.value());
        }
    }
    return into;
}

double totalOnboardingHeight(const OnboardingHeights& heights) {
    double sum = 0.0;
    for (double height : heights) {
        sum += height;
    }
    return sum;
}

OnboardingMinimumHeights::OnboardingMinimumHeights(QWidget* host) : QObject(host) {
    setObjectName(QStringLiteral("OnboardingMinimumHeights"));
}

OnboardingMinimumHeights::~OnboardingMinimumHeights() {
    for (const auto& connection : std::as_const(m_watches)) {
        // QObject would drop these connections only after the maps are gone; cutting them here
        // keeps a dying reporter from calling withdrawAll on destroyed members.
        disconnect(connection);
    }
}

OnboardingMinimumHeights* OnboardingMinimumHeights::nearest(const QWidget* widget) {
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        // Direct children only: a recursive search could return a collector that sits in a
        // neighbouring branch and is not above the widget.
        if (auto* collector =
                w->findChild<OnboardingMinimumHeights*>(QString(), Qt::FindDirectChildrenOnly)) {
            return collector;
        }
    }
    return nullptr;
}

void OnboardingMinimumHeights::report(const QObject* reporter, const QString& name,
                                      std::optional<double> height) {
    if (reporter == nullptr) {
        return;
    }
    if (height) {
        m_entries[reporter].insert(name, std::max(0.0, *height));
        // One watch per reporter is enough however many names it uses, because withdrawAll drops
        // them all together.
        if (!m_watches.contains(reporter)) {
            m_watches.insert(reporter, connect(reporter, &QObject::destroyed, this,
                                               [this, reporter] { withdrawAll(reporter); }));
        }
    } else {
        auto entry = m_entries.find(reporter);
        if (entry == m_entries.end()) {
            return;
        }
        entry->remove(name);
        // The watch goes with the last name, so m_watches holds exactly the reporters that have
        // entries.
        if (entry->isEmpty()) {
            m_entries.erase(entry);
            disconnect(m_watches.take(reporter));
        }
    }
    publishIfChanged();
}

void OnboardingMinimumHeights::withdrawAll(const QObject* reporter) {
    if (m_entries.remove(reporter) == 0) {
        return;
    }
    disconnect(m_watches.take(reporter));
    publishIfChanged();
}

OnboardingHeights OnboardingMinimumHeights::heights() const {
    OnboardingHeights merged;
    for (const auto& entry : m_entries) {
        merged = mergeOnboardingHeights(std::move(merged), entry);
    }
    return merged;
}

void OnboardingMinimumHeights::publishIfChanged() {
    OnboardingHeights merged = heights();
    // Compares the maps, not the sums: going from 40 + 60 to 50 + 50 still signals, though the
    // total stays 100. A smaller duplicate of a name changes nothing and stays silent.
    if (merged == m_published) {
        return;
    }
    // Stored before the signal, so a listener that reports again is compared with the new state.
    m_published = std::move(merged);
    emit heightsChanged(totalOnboardingHeight(m_published));
}

void reportOnboardingMinimumHeight(QWidget* reporter, const QString& name, std::optional<double> height) {
    if (OnboardingMinimumHeights* collector = OnboardingMinimumHeights::nearest(reporter)) {
        collector->report(reporter, name, height);
    }
}

OnboardingHeightReader* OnboardingHeightReader::attach(QWidget* section, const QString& name) {
    auto* reader = new OnboardingHeightReader(section, name);
    reader->refresh();
    return reader;
}

OnboardingHeightReader::OnboardingHeightReader(QWidget* section, QString name)
    : QObject(section), m_section(section), m_name(std::move(name)) {
    watchAncestors();
}

OnboardingHeightReader::~OnboardingHeightReader() {
    // Null if the collector was destroyed first, which can happen when the whole host goes down.
    if (m_collector) {
        m_collector->report(this, m_name, std::nullopt);
    }
}

double OnboardingHeightReader::idealHeight(const QWidget* section) {
    const int width = section->width();
    // Before the first layout the width may be 0, and then the size hint stands in. A widget
    // without a hint returns −1, which becomes 0.
    if (width > 0 && section->hasHeightForWidth()) {
        return section->heightForWidth(width);
    }
    return std::max(0, section->sizeHint().height());
}

void OnboardingHeightReader::refresh() {
    OnboardingMinimumHeights* collector = OnboardingMinimumHeights::nearest(m_section);
    // After a move to another collector the old one would keep the entry, since this reader is
    // still alive; it must be withdrawn there first.
    if (m_collector && m_collector != collector) {
        m_collector->report(this, m_name, std::nullopt);
    }
    m_collector = collector;
    if (!collector) {
        return;
    }
    const auto* host = qobject_cast<QWidget*>(collector->parent());
    // isVisibleTo ignores whether the host itself is shown, so heights are already collected while
    // the window is still hidden.
    const bool shown = host == nullptr || m_section == host || m_section->isVisibleTo(host);
    collector->report(this, m_name, shown ? std::optional<double>(idealHeight(m_section)) : std::nullopt);
}

void OnboardingHeightReader::watchAncestors() {
    // The old chain is released first; otherwise former ancestors would go on triggering refreshes
    // after a move.
    for (const auto& watched : std::as_const(m_watchedAncestors)) {
        if (watched) {
            watched->removeEventFilter(this);
        }
    }
    m_watchedAncestors.clear();
    for (QWidget* w = m_section; w != nullptr; w = w->parentWidget()) {
        w->installEventFilter(this);
        m_watchedAncestors.append(w);
    }
}

bool OnboardingHeightReader::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ParentChange:
        watchAncestors();
        refresh();
        break;
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
        // Taken from any watched ancestor, because hiding a container between section and host
        // hides the section too.
        refresh();
        break;
    case QEvent::LayoutRequest:
    case QEvent::Resize:
    case QEvent::FontChange:
        // Size and layout matter for the section alone; an ancestor's resize counts once it
        // changes the section's own width.
        if (watched == m_section) {
            refresh();
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace quorvane
