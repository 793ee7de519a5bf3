/*
 * Shows a captioned reasoning switch whose state is worked out from the model's reasoning mode and
 * a stored flag, and explains some modes in a note that fades in above it. setState() is the entry
 * point and decides whether a hover area lies over the switch. The pointer entering that area
 * starts a delay, after which showNote() places the note and fades it in; leaving, hiding the
 * control or a new mode fades it out. The note is a child of the window, not of the control, so it
 * can reach beyond the control's bounds but must be hidden and deleted by hand.
 */
#include "settings/ModelThinkingControl.h"

#include "core/Localization.h"
#include "settings/SettingsLook.h"
#include "settings/SettingsSwitch.h"
#include "ui/LookAndFeel.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

namespace quorvane {
namespace {

// Lies over the switch (which is disabled, and so sees no pointer) and reports the pointer.
class HoverArea final : public QWidget {
public:
    explicit HoverArea(ModelThinkingControl* control, QWidget* parent) : QWidget(parent), m_control(control) {
        setAttribute(Qt::WA_Hover);
        setMouseTracking(true);
    }

protected:
    void enterEvent(QEnterEvent*) override { m_control->pointerEntered(); }
    void leaveEvent(QEvent*) override { m_control->pointerLeft(); }

private:
    ModelThinkingControl* m_control;
};

} // namespace

ReasoningHelpNote::ReasoningHelpNote(QWidget* parent) : QWidget(parent) {
    // Near the window's top edge the note can lie over the switch. Letting the mouse through keeps
    // it from taking the pointer from the hover area, which would end the hover that opened it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedWidth(noteWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 7, 10, 7);
    m_label = new QLabel(this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_label->setFont(SettingsLook::font(SettingsLook::Text::callout));
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(m_label);
}

void ReasoningHelpNote::setText(const QString& text) {
    m_label->setText(text);
    // Wrapped text: its height follows from the fixed width (4 more for the shadow below).
    const int textWidth = noteWidth - 20;
    // 20 is the left and right margin of 10 each, 14 the top and bottom margin of 7 each. A text
    // 32 pixels high gives a note of 32 + 14 + 4 = 50.
    setFixedHeight(m_label->heightForWidth(textWidth) + 14 + 4);
}

QString ReasoningHelpNote::text() const {
    return m_label->text();
}

void ReasoningHelpNote::setOpacity(double opacity) {
    m_opacity = opacity;
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
    // At full opacity the effect is removed, and Qt deletes it, so the note is painted directly.
    // The next fade makes a new one.
    if (opacity >= 0.999) {
        setGraphicsEffect(nullptr);
    } else {
        if (!effect) {
            effect = new QGraphicsOpacityEffect(this);
            setGraphicsEffect(effect);
        }
        effect->setOpacity(opacity);
    }
    update();
}

void ReasoningHelpNote::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const SettingsLook& look = SettingsLook::of(this);
    // Leaves 1 pixel at the top and sides for the edge and 4 below for the shadow: in a note 50
    // high the card runs from 1 to 46.
    const QRectF card = QRectF(rect()).adjusted(1, 1, -1, -4);
    // A soft shadow a little below the card.
    for (int i = 3; i >= 1; --i) {
        // Painted from the widest and faintest layer inwards: a quarter of the shadow's alpha 3
        // pixels down, a third 2 down, half 1 down. Where the layers overlap they add up, so the
        // shadow is darkest close to the card.
        QColor shade = look.shadow;
        shade.setAlphaF(shade.alphaF() / (i + 1));
        QPainterPath spread;
        spread.addRoundedRect(card.adjusted(-i * 0.5, i, i * 0.5, i), 8 + i, 8 + i);
        painter.fillPath(spread, shade);
    }
    QPainterPath path;
    path.addRoundedRect(card, 8, 8);
    painter.fillPath(path, look.noteFill);
    painter.setPen(QPen(look.noteEdge, 1));
    painter.drawPath(path);
}

ModelThinkingControl::ModelThinkingControl(LookAndFeel& look, QWidget* parent)
    : QWidget(parent), m_look(look) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_caption = new QLabel(L(QStringLiteral("keyboard.settings.reasoning_toggle")), this);
    m_caption->setTextFormat(Qt::PlainText);
    m_caption->setFont(SettingsLook::font(SettingsLook::Text::body));
    layout->addWidget(m_caption);
    m_switch = new SettingsSwitch(this);
    m_switch->setAccessibleName(L(QStringLiteral("keyboard.settings.reasoning_toggle")));
    layout->addWidget(m_switch);
    // Not part of the layout: it is laid over the switch by hand in setState() and resizeEvent().
    m_hover = new HoverArea(this, this);
    m_hover->hide();
    // clicked comes from the user only, so the setChecked() in setState() does not call the
    // writer.
    connect(m_switch, &QAbstractButton::clicked, this, [this](bool checked) {
        if (m_write) {
            m_write(checked);
        }
    });
}

// The delay and the frame requests are dropped before the note they work on. Deleting the note is
// needed because the window owns it; if the window has already destroyed it, the pointer is null
// and the delete does nothing.
ModelThinkingControl::~ModelThinkingControl() {
    m_hoverTask.reset();
    m_noteFrames.reset();
    delete m_note.data();
}

QWidget* ModelThinkingControl::hoverArea() const {
    return m_presentation.showsHelpOnHover ? m_hover : nullptr;
}

void ModelThinkingControl::setState(ModelReasoningMode mode, bool storedFlag, Writer write) {
    // The first call counts as a change. Later calls with the same mode must leave the note alone,
    // since the owner may call this on each render while the pointer rests on the switch.
    const bool modeChanged = !m_hasState || mode != m_mode;
    m_hasState = true;
    m_mode = mode;
    m_write = std::move(write);
    m_presentation = reasoningControlPresentation(mode, storedFlag);
    m_switch->setChecked(m_presentation.isOn);
    m_switch->setEnabled(m_presentation.isEnabled);
    m_switch->setAccessibleDescription(m_presentation.accessibilityHint);
    setTextRole(m_caption, m_presentation.captionIsTertiary ? textRole::tertiary : textRole::secondary);
    if (modeChanged) {
        // A new mode ends whatever the pointer started.
        hideNote();
    }
    if (m_presentation.showsHelpOnHover) {
        m_hover->setGeometry(m_switch->geometry());
        m_hover->show();
        m_hover->raise();
    } else {
        m_hover->hide();
    }
}

void ModelThinkingControl::pointerEntered() {
    // Entering again starts the delay anew.
    m_hoverTask.reset();
    if (!m_presentation.showsHelpOnHover) {
        return;
    }
    QPointer<ModelThinkingControl> self(this);
    m_hoverTask = m_look.ticker().schedule(reasoningHelpDelaySeconds, [self] {
        // The control may be gone by now: then there is nothing to show.
        if (!self) {
            return;
        }
        self->m_hoverTask = Subscription();
        self->showNote();
    });
}

// Leaving before the delay is over means that the note does not appear at all.
void ModelThinkingControl::pointerLeft() {
    m_hoverTask.reset();
    hideNote();
}

void ModelThinkingControl::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_hoverTask.reset();
    // The window owns the note, so it would stay on screen when only this control is hidden.
    hideNote();
}

void ModelThinkingControl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_hover->setGeometry(m_switch->geometry());
}

void ModelThinkingControl::showNote() {
    if (!m_presentation.helpNoteKey || !window()) {
        return;
    }
    // Made at the first use and kept for later ones; made again if the window took the earlier one
    // with it.
    if (!m_note) {
        m_note = new ReasoningHelpNote(window());
    }
    // The text comes before the placing, because it sets the note's height and the position is
    // measured from the lower edge.
    m_note->setText(LT(QStringLiteral("MacSettings"), *m_presentation.helpNoteKey));
    placeNote();
    m_note->show();
    m_note->raise();
    m_noteVisible = true;
    const Animation animation = m_look.reduceMotion() ? Animation::none() : Animation::easeOut(0.15);
    m_noteOpacity.animateTo(1.0, animation, m_look.now());
    QPointer<ModelThinkingControl> self(this);
    // Applied now rather than at the first frame, so the note does not flash at an old opacity.
    m_note->setOpacity(m_noteOpacity.value(m_look.now()));
    // Replaces the frame request of a fade-out still running. The callback returns true while it
    // needs more frames.
    m_noteFrames = m_look.ticker().requestFrames([self](double now) {
        if (!self || !self->m_note) {
            return false;
        }
        self->m_note->setOpacity(self->m_noteOpacity.value(now));
        return self->m_noteOpacity.isAnimating(now);
    });
}

void ModelThinkingControl::hideNote() {
    // Cleared first, because the step below hides the note only if this is still false when the
    // fade ends.
    m_noteVisible = false;
    if (!m_note) {
        return;
    }
    const Animation animation = m_look.reduceMotion() ? Animation::none() : Animation::easeOut(0.12);
    m_noteOpacity.animateTo(0.0, animation, m_look.now());
    QPointer<ModelThinkingControl> self(this);
    auto apply = [self](double now) {
        if (!self || !self->m_note) {
            return false;
        }
        const double opacity = self->m_noteOpacity.value(now);
        self->m_note->setOpacity(opacity);
        const bool moving = self->m_noteOpacity.isAnimating(now);
        if (!moving && !self->m_noteVisible) {
            self->m_note->hide();
        }
        return moving;
    };
    // The first step runs at once. If the fade is already over, the note is hidden here and no
    // frames are requested.
    if (apply(m_look.now())) {
        m_noteFrames = m_look.ticker().requestFrames(apply);
    } else {
        m_noteFrames.reset();
    }
}

// Lines up the right edges of note and switch. With the switch's top at 200 and a note 50 high, y
// is 200 - 6 - 46 = 148 and the card ends at 194. Negative positions become 0, which keeps the
// note's top left corner inside the window.
void ModelThinkingControl::placeNote() {
    QWidget* host = window();
    const QPoint switchTopRight = m_switch->mapTo(host, QPoint(m_switch->width(), 0));
    // The card's lower edge (the widget keeps 4 pixels of shadow below it) sits 6 above the switch.
    const int x = switchTopRight.x() - m_note->width();
    const int y = switchTopRight.y() - 6 - (m_note->height() - 4);
    m_note->move(qMax(0, x), qMax(0, y));
}

} // namespace quorvane
