#pragma once

// Layout pieces the permission stage and its microphone check share: a centred column block
// that grows up to a maximum width, and the plain-text labels of both views (outside text never
// becomes markup). Main thread; the look must outlive what is made with it.

#include "onboarding/OnboardingPalette.h"
#include "ui/PanelFont.h"

#include <QBoxLayout>
#include <QLabel>
#include <QWidget>

namespace quorvane {

class LookAndFeel;

namespace onboarding_permission_layout {

// `content` centred in a row of its own, as wide as the space allows up to `maximumWidth`.
inline QWidget* centred(QWidget* content, int maximumWidth, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    content->setMaximumWidth(maximumWidth);
    // Only the horizontal part changes: a wrapping label's policy carries its height-for-width.
    QSizePolicy policy = content->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Expanding);
    content->setSizePolicy(policy);
    layout->addStretch(0);
    layout->addWidget(content, 1);
    layout->addStretch(0);
    return row;
}

// A wrapping, centred text in `color`.
inline QLabel* text(LookAndFeel& look, const QString& value, qreal size, QFont::Weight weight,
                    OnboardingColor color, QWidget* parent) {
    auto* label = new QLabel(value, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setFont(panelFont(size, weight));
    followOnboardingColor(label, look, QPalette::WindowText, color);
    return label;
}

} // namespace onboarding_permission_layout
} // namespace quorvane
