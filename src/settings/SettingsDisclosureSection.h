#pragma once

// A settings row that opens and closes the rows below it: a header with a symbol, the title and
// a chevron that turns a quarter while open; while open, a separator and the content. Given a
// published flag it shows and writes that flag (its owner, or anyone else, may open it);
// without one it keeps its own, closed at first. The chevron turns with a spring unless the
// desktop asks for less motion. Main thread only; it owns its content, which it builds the
// first time it opens; the flag and the look must outlive it.

#include "core/Published.h"
#include "ui/Animation.h"

#include <QAbstractButton>
#include <QString>
#include <functional>

namespace quorvane {

class LookAndFeel;
class SymbolView;

class SettingsDisclosureSection final : public QWidget {
    Q_OBJECT
public:
    using ContentFactory = std::function<QWidget*()>;

    SettingsDisclosureSection(const QString& title, const QString& systemImage, ContentFactory content,
                              Published<bool>* externalExpanded, LookAndFeel* look,
                              QWidget* parent = nullptr);
    ~SettingsDisclosureSection() override;

    bool isExpanded() const;
    void toggleExpansion();
    QAbstractButton* header() const { return m_header; }
    QWidget* content() const { return m_content; }
    double chevronRotation() const;

private:
    void render(bool animated);

    Published<bool>* m_external;
    LookAndFeel* m_look;
    ContentFactory m_factory;
    bool m_localExpanded = false;
    QAbstractButton* m_header = nullptr;
    SymbolView* m_chevron = nullptr;
    QWidget* m_body = nullptr;
    QWidget* m_content = nullptr;
    AnimatedValue m_rotation{0.0};
    Subscription m_frames;
    Subscription m_externalSubscription;
};

} // namespace quorvane
