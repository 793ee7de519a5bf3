#pragma once

// The title block of an onboarding stage, and the wrapped text it is made of.
//
// OnboardingText: one plain text (never markup) in a given font and palette colour, wrapped to
// as many lines as it needs with extra space between lines, aligned leading or centred, never
// cut off. It reports its ideal size: heightForWidth gives the height of all its lines at a
// width, sizeHint the width of the longest line (at most `maximumTextWidth`) with that height.
// Its accessible name is its text.
//
// OnboardingStageHeader: a column aligned leading, 12 points between title and message, filling
// the width: the title (28-point bold, line spacing 2, entering with an OnboardingReveal of order
// 0 and delay 0.12 s) and, when there is one, the message (14 points in secondaryText, line
// spacing 3, order 1, delay 0.12 s). Its height for a width is the ideal height of both texts.
//
// Thread: main thread. The look must outlive the widgets.

#include "onboarding/OnboardingPalette.h"

#include <QFont>
#include <QWidget>
#include <optional>

namespace quorvane {

class LookAndFeel;

class OnboardingText final : public QWidget {
    Q_OBJECT
public:
    OnboardingText(LookAndFeel& look, const QString& text, QFont font, OnboardingColor color,
                   double lineSpacing = 0.0, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return m_text; }
    // The colour, times `opacity`.
    void setColor(OnboardingColor color, double opacity = 1.0);
    OnboardingColor color() const { return m_color; }
    void setAlignment(Qt::Alignment horizontal);
    Qt::Alignment alignment() const { return m_alignment; }
    double lineSpacing() const { return m_lineSpacing; }
    // The widest the text's lines may be in the ideal size (QWIDGETSIZE_MAX: no limit).
    void setMaximumTextWidth(int width);

    // The lines the text breaks into at `width`.
    int lineCountForWidth(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Lays out the text at `width`; returns its height and, when asked, each line's rectangle.
    double layoutHeight(double width, int* lines = nullptr) const;

    LookAndFeel& m_look;
    QString m_text;
    QFont m_font;
    OnboardingColor m_color;
    double m_opacity = 1.0;
    double m_lineSpacing;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    int m_maximumTextWidth = QWIDGETSIZE_MAX;
};

class OnboardingStageHeader final : public QWidget {
    Q_OBJECT
public:
    static constexpr double titleSize = 28.0;
    static constexpr double titleLineSpacing = 2.0;
    static constexpr double messageSize = 14.0;
    static constexpr double messageLineSpacing = 3.0;
    static constexpr int spacing = 12;
    static constexpr double revealDelay = 0.12;

    OnboardingStageHeader(LookAndFeel& look, const QString& title, const std::optional<QString>& message,
                          QWidget* parent = nullptr);

    OnboardingText* title() const { return m_title; }
    // Null without a message.
    OnboardingText* message() const { return m_message; }

private:
    OnboardingText* m_title;
    OnboardingText* m_message = nullptr;
};

} // namespace quorvane
