#pragma once

// How content anywhere inside the onboarding flow asks the window for a minimum height: by name.
// The flow hosts one `OnboardingMinimumHeights` collector; a widget below it reports a height
// under a name, the collector keeps the larger height when two reporters use the same name and
// adds up different names, and tells its listener the sum whenever it changes. The split layout
// reports "insets" while its side panel shows; the tutorial sidebar reports its sections
// "header", "steps", "illustration" and "footer".
//
// Reporting: a section reserves its own ideal height with a reader (the usual way):
//
//     OnboardingHeightReader::attach(headerSection, QStringLiteral("header"));
//
// The reader reports the section's ideal height for its current width (heightForWidth when the
// layout has one, else the size hint; never the laid-out height, so a window squeezed below the
// sum still asks for the full height) whenever the section's layout, width, visibility or parent
// changes, and withdraws it when the section is hidden or destroyed. A fixed height goes
// through the free function, with any widget below the collector as the reporter:
//
//     reportOnboardingMinimumHeight(sidebar, QStringLiteral("illustration"), 224 + 12);
//     reportOnboardingMinimumHeight(sidebar, QStringLiteral("illustration"), std::nullopt); // withdraw
//
// Both find the nearest collector up the reporter's parent chain when they report, so a widget
// built before it is placed in the flow reports once it arrives (readers re-report on a parent
// change; the free function must be called again). Without a collector above, nothing happens.
// An entry also ends when its reporter is destroyed.
//
// Thread: main thread. Ownership: the collector is a child of its host widget. Nothing throws.

#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

class QWidget;

namespace quorvane {

using OnboardingHeights = QMap<QString, double>;

// Merges two collections: a name in both keeps the larger height.
OnboardingHeights mergeOnboardingHeights(OnboardingHeights into, const OnboardingHeights& other);
// The sum of all heights.
double totalOnboardingHeight(const OnboardingHeights& heights);

class OnboardingMinimumHeights final : public QObject {
    Q_OBJECT
public:
    // Collects for everything below `host`.
    explicit OnboardingMinimumHeights(QWidget* host);
    ~OnboardingMinimumHeights() override;

    // The collector nearest above `widget` (the widget's own included), or null.
    static OnboardingMinimumHeights* nearest(const QWidget* widget);

    // Sets (a height) or removes (none) `reporter`'s entry under `name`.
    void report(const QObject* reporter, const QString& name, std::optional<double> height);
    // Removes every entry of `reporter`.
    void withdrawAll(const QObject* reporter);

    OnboardingHeights heights() const;
    double total() const { return totalOnboardingHeight(heights()); }

signals:
    // The merged collection changed; `total` is its new sum.
    void heightsChanged(double total);

private:
    void publishIfChanged();

    QHash<const QObject*, OnboardingHeights> m_entries;
    QHash<const QObject*, QMetaObject::Connection> m_watches;
    OnboardingHeights m_published;
};

// Reports through the nearest collector above `reporter` (see the header comment).
void reportOnboardingMinimumHeight(QWidget* reporter, const QString& name, std::optional<double> height);

// Reports a section's ideal height under a name, kept current (see the header comment).
class OnboardingHeightReader final : public QObject {
    Q_OBJECT
public:
    static OnboardingHeightReader* attach(QWidget* section, const QString& name);

    // The height the section reports now: its ideal height for its width.
    static double idealHeight(const QWidget* section);
    // Reports again at once (the reader does so on its own on layout, size, visibility and
    // parent changes).
    void refresh();

private:
    OnboardingHeightReader(QWidget* section, QString name);
    ~OnboardingHeightReader() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void watchAncestors();

    QWidget* m_section;
    QString m_name;
    QPointer<OnboardingMinimumHeights> m_collector;
    QList<QPointer<QObject>> m_watchedAncestors;
};

} // namespace quorvane
