/*
 * Puts a clickable header above a collapsible body and keeps the chevron, the body's visibility
 * and the accessible description in step with one open or closed value. A click runs
 * toggleExpansion, which flips the external flag if there is one and the local flag otherwise.
 * With an external flag the redraw comes back through the subscription; with the local one it is
 * called directly, so both paths end in render. The constructor must create the header, chevron
 * and body before its last call, because render uses all three without checking them.
 */
#include "settings/SettingsDisclosureSection.h"

#include "core/Localization.h"
#include "settings/ElidedText.h"
#include "settings/SettingsLook.h"
#include "settings/SettingsSeparator.h"
#include "settings/SymbolView.h"
#include "ui/LookAndFeel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace quorvane {
namespace {

// The header row: the whole row takes clicks; a faint fill under the pointer.
class DisclosureHeader final : public QAbstractButton {
public:
    explicit DisclosureHeader(QWidget* parent) : QAbstractButton(parent) {
        setFixedHeight(48);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Makes Qt repaint the row when the pointer enters or leaves; paintEvent depends on that
        // to draw and clear its fill.
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!underMouse()) {
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // Looked up on each paint, so after a scheme change a plain repaint is enough.
        painter.setBrush(SettingsLook::of(this).hoverFill);
        painter.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), 7, 7);
    }
};

} // namespace

SettingsDisclosureSection::SettingsDisclosureSection(const QString& title, const QString& systemImage,
                                                     ContentFactory content,
                                                     Published<bool>* externalExpanded, LookAndFeel* look,
                                                     QWidget* parent)
    : QWidget(parent), m_external(externalExpanded), m_look(look), m_factory(std::move(content)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_header = new DisclosureHeader(this);
    m_header->setAccessibleName(title);
    auto* row = new QHBoxLayout(m_header);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(12);
    row->addWidget(new SymbolView(systemImage, SymbolView::Tint::secondary, QSize(18, 18), 17, m_header));
    row->addWidget(new ElidedText(title, SettingsLook::font(SettingsLook::Text::body),
                                  SymbolView::Tint::primary, Qt::ElideRight, m_header));
    row->addSpacerItem(new QSpacerItem(12, 0, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum));
    m_chevron = new SymbolView(QStringLiteral("chevron.right"), SymbolView::Tint::tertiary, QSize(14, 14), 12,
                               m_header);
    row->addWidget(m_chevron);
    layout->addWidget(m_header);
    connect(m_header, &QAbstractButton::clicked, this, &SettingsDisclosureSection::toggleExpansion);

    m_body = new QWidget(this);
    auto* bodyLayout = new QVBoxLayout(m_body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(0);
    // Sits inside the body, so it disappears together with the content when the section closes.
    bodyLayout->addWidget(new SettingsSeparator(m_body));
    layout->addWidget(m_body);

    if (m_external) {
        m_externalSubscription =
            m_external->subscribe([this](bool) { render(true); }, Published<bool>::Delivery::ChangesOnly);
    }
    // Puts the starting state in place without animation; later changes go through render(true).
    render(false);
}

SettingsDisclosureSection::~SettingsDisclosureSection() = default;

bool SettingsDisclosureSection::isExpanded() const {
    return m_external ? m_external->get() : m_localExpanded;
}

void SettingsDisclosureSection::toggleExpansion() {
    // No render call here: the constructor's subscription does it, so a change made elsewhere to
    // the flag takes the same path as a click.
    if (m_external) {
        m_external->set(!m_external->get());
        return;
    }
    m_localExpanded = !m_localExpanded;
    render(true);
}

double SettingsDisclosureSection::chevronRotation() const {
    // Without a look there is no clock to sample the spring with. render then sets the angle
    // directly, so the target is also the angle shown.
    return m_look ? m_rotation.value(m_look->now()) : m_rotation.target();
}

void SettingsDisclosureSection::render(bool animated) {
    const bool expanded = isExpanded();
    m_header->setAccessibleDescription(
        LT(QStringLiteral("MacSettings"), expanded ? QStringLiteral("mac.settings.disclosure.expanded")
                                                   : QStringLiteral("mac.settings.disclosure.collapsed")));
    // Built on the first opening and then kept, so closing only hides it. A factory that returns
    // null is asked again the next time render finds the section open.
    if (expanded && !m_content && m_factory) {
        m_content = m_factory();
        if (m_content) {
            m_body->layout()->addWidget(m_content);
        }
    }
    m_body->setVisible(expanded);

    const double target = expanded ? 90.0 : 0.0;
    if (!animated || !m_look || m_look->reduceMotion()) {
        // Drops the frames of a turn still running before the final angle is set, so an older
        // callback cannot go on turning the chevron.
        m_frames.reset();
        m_rotation.set(target);
        m_chevron->setRotation(target);
        return;
    }
    m_rotation.animateTo(target, Animation::spring(Spring(0.25, 0.85)), m_look->now());
    // Becomes null when the section is destroyed, so a late frame returns early instead of
    // touching a deleted object.
    QPointer<SettingsDisclosureSection> self(this);
    m_frames = m_look->ticker().requestFrames([self](double now) {
        if (!self) {
            return false;
        }
        self->m_chevron->setRotation(self->m_rotation.value(now));
        // Evaluated after the angle is written, so the frame that finds the spring at rest has
        // already drawn its last position.
        return self->m_rotation.isAnimating(now);
    });
}

} // namespace quorvane
