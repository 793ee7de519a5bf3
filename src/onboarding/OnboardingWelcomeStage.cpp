/*
 * Builds the welcome column once, between two equal stretches, and leaves everything that depends
 * on the stage's size to one metrics pass. That pass runs at the end of construction and again on
 * every resize, so the logo, the gap below it and the bottom margin follow the current size. The
 * message and the button keep their own sizes.
 */
#include "onboarding/OnboardingWelcomeStage.h"

#include "core/Localization.h"
#include "onboarding/OnboardingButton.h"
#include "onboarding/OnboardingLogoAnimation.h"
#include "onboarding/OnboardingReveal.h"
#include "onboarding/OnboardingStageHeader.h"
#include "ui/PanelFont.h"

#include <QSpacerItem>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace quorvane {

namespace {
const QString onboardingTable = QStringLiteral("MacOnboarding");
} // namespace

double OnboardingWelcomeStage::logoWidthFor(double stageWidth) {
    // A width of 1000 gives 400; 800 would give 320 and is raised to 380; 2000 would give 800 and
    // is cut to 640.
    return std::clamp(stageWidth * 0.4, 380.0, 640.0);
}

OnboardingWelcomeStage::OnboardingWelcomeStage(LookAndFeel& look, VectorAnimationPlayer& animations,
                                               std::function<void()> onContinue, QWidget* parent)
    : QWidget(parent), m_onContinue(std::move(onContinue)) {
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_column->addStretch(1);

    m_logo = new OnboardingLogoAnimation(look, animations, logoWidthFor(width()), this);
    m_column->addWidget(m_logo, 0, Qt::AlignHCenter);
    m_logoGap = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_column->addItem(m_logoGap);

    m_message =
        new OnboardingText(look, LT(onboardingTable, QStringLiteral("mac.onboarding.welcome.message")),
                           panelFont(15), OnboardingColor::secondaryText, 5.0, this);
    m_message->setAlignment(Qt::AlignHCenter);
    m_message->setMaximumTextWidth(440);
    // Its ideal size, fixed: a centred item is laid out at its width but asked for its height
    // at the layout's full width, which would cut the wrapped lines.
    m_message->setFixedSize(m_message->sizeHint());
    m_column->addWidget(m_message, 0, Qt::AlignHCenter);
    OnboardingReveal::apply(m_message, look, 0, revealDelay);
    m_button = new OnboardingButton(look, OnboardingButton::Kind::primary, false,
                                    LT(onboardingTable, QStringLiteral("mac.onboarding.welcome.cta")), this);
    m_button->setTrailingSymbol(QStringLiteral("arrow.right"));
    // 36 points to the button itself; its widget reaches beyond it by the bleed of the pop.
    m_column->addSpacing(36 - m_button->bleed().top());
    m_button->setDefaultAction(true);
    connect(m_button, &OnboardingButton::clicked, this, [this] {
        if (m_onContinue) {
            // The call runs on a local copy, because deleting the stage from inside it would
            // destroy m_onContinue while it is still executing.
            auto handler = m_onContinue; // the flow may replace this stage
            handler();
        }
    });
    m_column->addWidget(m_button, 0, Qt::AlignHCenter);
    OnboardingReveal::apply(m_button, look, 1, revealDelay);
    m_column->addStretch(1);
    updateMetrics();
}

void OnboardingWelcomeStage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateMetrics();
}

void OnboardingWelcomeStage::updateMetrics() {
    const double logoWidth = logoWidthFor(width());
    m_logo->setLogoWidth(logoWidth);
    m_logoGap->changeSize(0, static_cast<int>(std::lround(logoWidth * 0.1)), QSizePolicy::Minimum,
                          QSizePolicy::Fixed);
    // The margin shortens the area the stretches share, so the group sits above the true middle: a
    // height of 800 gives a margin of 48 and lifts the centre by 24.
    m_column->setContentsMargins(0, 0, 0, static_cast<int>(std::lround(height() * 0.06)));
    // Changing a spacer's size does not tell its layout, so the cached geometry is dropped here
    // and the column is laid out again at once.
    m_column->invalidate();
    m_column->activate();
}

} // namespace quorvane
