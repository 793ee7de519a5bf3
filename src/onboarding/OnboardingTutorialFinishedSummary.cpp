/*
 * Builds the whole summary in the constructor as one column of seal, header and hot-key cards. The
 * key caps are created without a parent and then handed to their card, so Qt's parent tree
 * (summary, card column, card, key caps) owns them. The card column paints the shadows and the
 * cards paint their own faces on top, which works because Qt paints a parent before its children.
 */
#include "onboarding/OnboardingTutorialFinishedSummary.h"

#include "core/Localization.h"
#include "onboarding/OnboardingKeycaps.h"
#include "onboarding/OnboardingPalette.h"
#include "onboarding/OnboardingReveal.h"
#include "onboarding/OnboardingStageHeader.h"
#include "onboarding/OnboardingSymbolView.h"
#include "ui/LookAndFeel.h"
#include "ui/PanelFont.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace quorvane {

namespace {

const QString onboardingTable = QStringLiteral("MacOnboarding");
constexpr double cardRadius = 12;
// The cards' soft shadow: black at 0.05, blurred over 9 points, 6 points down.
constexpr double shadowRadius = 9;
constexpr double shadowOffsetY = 6;
constexpr double shadowOpacity = 0.05;

// One hot-key card: its label, room of at least 8 points, the key caps; on the surface colour.
class SummaryCard final : public QWidget {
public:
    SummaryCard(LookAndFeel& look, const QString& label, OnboardingKeycaps* keycaps, QWidget* parent)
        : QWidget(parent), m_look(look) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 13, 16, 13);
        row->setSpacing(12);
        auto* text = new OnboardingText(look, label, panelFont(13.5, QFont::DemiBold), OnboardingColor::ink,
                                        0.0, this);
        // Fixing the label at its ideal size keeps the row from squeezing or wrapping it; the
        // stretch takes the width left over.
        text->setFixedSize(text->sizeHint());
        row->addWidget(text, 0, Qt::AlignVCenter);
        row->addStretch(1);
        keycaps->setParent(this);
        row->addWidget(keycaps, 0, Qt::AlignVCenter);
        connect(&m_look, &LookAndFeel::appearanceChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The corners outside the rounded shape stay unpainted, so the column's shadow shows
        // through there.
        shape.addRoundedRect(QRectF(rect()), cardRadius, cardRadius);
        painter.fillPath(shape, OnboardingPalette::of(m_look).surface);
    }

private:
    LookAndFeel& m_look;
};

// The column of cards; it paints their shadows under them, inside its bottom margin.
class CardColumn final : public QWidget {
public:
    explicit CardColumn(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        for (const QObject* child : children()) {
            const auto* card = qobject_cast<const QWidget*>(child);
            // children() also holds the column's layout, for which the cast gives null.
            if (card == nullptr || !card->isVisible()) {
                continue;
            }
            // A blur drawn as rings fading outwards, enough for a faint card shadow.
            const QRectF base = QRectF(card->geometry()).translated(0, shadowOffsetY);
            constexpr int rings = 6;
            // Goes from the widest ring to the narrowest, each filled with black at 0.05 / 6,
            // about 0.008. The outermost edge gets one layer and the middle six, which build up to
            // nearly 0.05.
            for (int i = rings; i >= 1; --i) {
                // The spread runs from 9 down to 1.5 and half of it goes to each side, so the
                // widest ring reaches 4.5 beyond the card's outline and its corner radius grows to
                // 16.5 to match.
                const double spread = shadowRadius * i / rings;
                QPainterPath ring;
                ring.addRoundedRect(base.adjusted(-spread / 2, -spread / 2, spread / 2, spread / 2),
                                    cardRadius + spread / 2, cardRadius + spread / 2);
                painter.fillPath(ring, QColor::fromRgbF(0, 0, 0, shadowOpacity / rings));
            }
        }
    }
};

} // namespace

OnboardingTutorialFinishedSummary::OnboardingTutorialFinishedSummary(LookAndFeel& look,
                                                                     const QString& hotKeyText,
                                                                     const QString& voiceHotKeyText,
                                                                     QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The seal symbol at 30 points in the success colour.
    m_seal = new OnboardingSymbolView(look, 30, QStringLiteral("checkmark.seal.fill"),
                                      OnboardingColor::success, this);
    column->addWidget(m_seal, 0, Qt::AlignLeft);
    OnboardingReveal::apply(m_seal, look, 0, revealDelay);
    column->addSpacing(18);

    // The header reveals its own title and message, so it gets no reveal here. The seal enters
    // with the title because both use order 0 and a delay of 0.12; changing one delay alone would
    // part them.
    m_header = new OnboardingStageHeader(
        look, LT(onboardingTable, QStringLiteral("mac.onboarding.tutorial.finished.title")),
        LT(onboardingTable, QStringLiteral("mac.onboarding.tutorial.finished.message")), this);
    column->addWidget(m_header);
    column->addSpacing(28);

    m_rows = new CardColumn(this);
    auto* cards = new QVBoxLayout(m_rows);
    // Leaves 9 + 6 = 15 points below the last card. The lowest ring ends 6 + 4.5 = 10.5 under it,
    // so the column's edge does not clip the shadow.
    cards->setContentsMargins(0, 0, 0, static_cast<int>(shadowRadius + shadowOffsetY));
    cards->setSpacing(10);
    m_rewriteKeycaps = new OnboardingKeycaps(look, hotKeyText, false, false);
    m_voiceKeycaps = new OnboardingKeycaps(look, voiceHotKeyText, false, false);
    cards->addWidget(
        new SummaryCard(look, LT(onboardingTable, QStringLiteral("mac.onboarding.tutorial.finished.rewrite")),
                        m_rewriteKeycaps, m_rows));
    cards->addWidget(
        new SummaryCard(look, LT(onboardingTable, QStringLiteral("mac.onboarding.tutorial.finished.voice")),
                        m_voiceKeycaps, m_rows));
    column->addWidget(m_rows);
    // The reveal is on the column, not on each card, because the column paints the shadows and
    // they have to enter with the cards.
    OnboardingReveal::apply(m_rows, look, 2, revealDelay);
    column->addStretch(1);
}

} // namespace quorvane
