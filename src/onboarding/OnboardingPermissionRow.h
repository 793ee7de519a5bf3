#pragma once

// One permission of the onboarding permission stage: a card with the permission's symbol, its
// title and explanation, and at its end either the action button that asks for it (none when the
// content has no action title: a permission nothing can grant) or, once granted, a green check mark that pops
// in (scale from 0.4 and fade, on the pop spring; a plain fade with reduce motion). A button that comes back
// (the permission was revoked) fades in.
//
// The card is drawn in the onboarding surface colour with rounded corners; its soft shadow falls
// outside the row, so the container paints it (`paintShadow`) before its children.
//
// Main thread. The look must outlive the row. Nothing throws.

#include "ui/Animation.h"
#include "ui/PaintedWidget.h"

#include <QString>
#include <functional>

class QAbstractButton;
class QLabel;

namespace quorvane {

class OnboardingPermissionFade;

class OnboardingPermissionRow final : public PaintedWidget {
    Q_OBJECT
public:
    static constexpr qreal cornerRadius = 16;
    static constexpr qreal padding = 16;
    static constexpr qreal shadowOpacity = 0.05;
    static constexpr qreal shadowRadius = 9;
    static constexpr qreal shadowOffsetY = 6;

    struct Content {
        QString systemImage;
        QString title;
        QString detail;
        QString actionTitle;
    };

    OnboardingPermissionRow(LookAndFeel& look, Content content, bool granted, std::function<void()> action,
                            QWidget* parent = nullptr);

    bool isGranted() const { return m_granted; }
    // A change pops the check mark in (or brings the button back at once).
    void setGranted(bool granted);

    bool hasAction() const { return !m_content.actionTitle.isEmpty(); }
    QAbstractButton* actionButton() const { return m_button; }
    QWidget* checkMark() const { return m_check; }
    OnboardingPermissionFade* buttonFade() const { return m_buttonFade; }
    const Content& content() const { return m_content; }

    // The card's shadow for a row occupying `rect` in the painter's coordinates.
    static void paintShadow(QPainter& painter, const QRectF& rect);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Content m_content;
    bool m_granted;
    QAbstractButton* m_button = nullptr;
    QWidget* m_check = nullptr;
    OnboardingPermissionFade* m_buttonFade = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_detail = nullptr;
};

} // namespace quorvane
