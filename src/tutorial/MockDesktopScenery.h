#pragma once

// The scenery of the practice workbench's mock applications: a window title bar with its three
// window buttons, bordered toolbar buttons, a filled send button, a search field, a bottom action
// bar and a floating capsule bar of toolbar symbols, chat contact rows and chat bubbles. They only
// draw: none is a control, none takes the focus or reacts to the pointer, and every piece except
// the title bar and the chat bubble is hidden from assistive tools (a screen reader meets the
// window's title, the conversation and the practice text, not a row of dead buttons).
//
// Each piece is built from its fields alone and keeps them; none reads settings. Colours come from
// `MockDesktopColors` (stand-ins for the desktop's own system colours, which the mock windows
// imitate) and the onboarding accent. Lengths are logical pixels.
//
// Thread: main thread only. Ownership: pieces belong to their parent widget; the LookAndFeel must
// outlive them. Nothing here fails.

#include "ui/PaintedWidget.h"

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QString>
#include <optional>
#include <vector>

namespace quorvane {

// The system colours the mock windows imitate, for the light and the dark appearance.
struct MockDesktopColors {
    QColor controlBackground;
    QColor textBackground;
    QColor windowBackground;
    QColor separator;
    QColor incomingBubble;
    QColor outgoingBubble;
    QColor red;
    QColor yellow;
    QColor green;
    QColor blue;
    QColor purple;
    QColor orange;
    QColor primary;
    QColor secondary;
    QColor tertiary;
    QColor accent;

    static const MockDesktopColors& forScheme(ColorScheme scheme);
    static const MockDesktopColors& of(const LookAndFeel& look);
};

// The desktop's text styles, as the mock windows use them.
namespace mockDesktopText {
QFont body(QFont::Weight weight = QFont::Normal);
QFont callout(QFont::Weight weight = QFont::Normal);
QFont caption(QFont::Weight weight = QFont::Normal);
QFont caption2(QFont::Weight weight = QFont::Normal);
QFont title2(QFont::Weight weight = QFont::Normal);
} // namespace mockDesktopText

// A rectangle 0.5 thick in the separator colour at `opacity`.
void paintHairline(QPainter& painter, const QRectF& rect, const QColor& separator, qreal opacity);
// Marks a widget as scenery that assistive tools skip.
void hideFromAccessibility(QWidget* widget);
bool isHiddenFromAccessibility(const QWidget* widget);

struct MockToolbarItem {
    QString symbol;
    QString label;
    bool operator==(const MockToolbarItem&) const = default;
};

enum class OnboardingChatBubbleKind { incoming, outgoing };

// Three circles 11 across, 8 apart: close, minimise, zoom.
class OnboardingTrafficLights final : public PaintedWidget {
    Q_OBJECT
public:
    explicit OnboardingTrafficLights(LookAndFeel& look, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {49, 11}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Traffic lights, `leading`, a flexible space of at least 8, `trailing`; 46 high. The bar takes
// both parts as children. Assistive tools see it as the window's title bar named by `title`.
class OnboardingDesktopTitleBar final : public PaintedWidget {
    Q_OBJECT
public:
    OnboardingDesktopTitleBar(LookAndFeel& look, QWidget* leading, QWidget* trailing, const QString& title,
                              QWidget* parent = nullptr);
    static constexpr int barHeight = 46;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A symbol in a square or circle `size` across, on text background with a faint edge.
class OnboardingChromeButton final : public PaintedWidget {
    Q_OBJECT
public:
    OnboardingChromeButton(LookAndFeel& look, QString systemImage, int size, bool isCircle,
                           QWidget* parent = nullptr);
    // The corner radius of the square shape: the smaller of 9 and half the size; none for a circle.
    static std::optional<qreal> cornerRadius(int size, bool isCircle);
    QString systemImage() const { return m_systemImage; }
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_systemImage;
    int m_size;
    bool m_isCircle;
};

// A white symbol on an accent circle `size` across (the send buttons).
class OnboardingPrimaryCircleButton final : public PaintedWidget {
    Q_OBJECT
public:
    OnboardingPrimaryCircleButton(LookAndFeel& look, QString systemImage, int size,
                                  QWidget* parent = nullptr);
    QString systemImage() const { return m_systemImage; }
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_systemImage;
    int m_size;
};

// A magnifying glass in an empty rounded field, 28 high, as wide as it is given.
class OnboardingMockSearchField final : public PaintedWidget {
    Q_OBJECT
public:
    explicit OnboardingMockSearchField(LookAndFeel& look, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {120, 28}; }
    QSize minimumSizeHint() const override { return {57, 28}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One toolbar symbol centred in 28 × 28; the label is not drawn.
class ToolbarMockButton final : public PaintedWidget {
    Q_OBJECT
public:
    ToolbarMockButton(LookAndFeel& look, MockToolbarItem item, QWidget* parent = nullptr);
    const MockToolbarItem& item() const { return m_item; }
    QSize sizeHint() const override { return {28, 28}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MockToolbarItem m_item;
};

// The mail's bottom bar: its symbols at the right end, 42 high, a hairline along the top.
class OnboardingMockActionBar final : public PaintedWidget {
    Q_OBJECT
public:
    OnboardingMockActionBar(LookAndFeel& look, std::vector<MockToolbarItem> items, QWidget* parent = nullptr);
    // The buttons in display order (one per item, equal items included).
    std::vector<ToolbarMockButton*> buttons() const;
    static constexpr int barHeight = 42;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The note's floating bar: its symbols on a capsule with a soft shadow. The widget keeps
// `shadowMargin` around the capsule for the shadow; `capsuleRect` is the capsule itself.
class OnboardingFloatingCapsuleActionBar final : public PaintedWidget {
    Q_OBJECT
public:
    OnboardingFloatingCapsuleActionBar(LookAndFeel& look, std::vector<MockToolbarItem> items,
                                       QWidget* parent = nullptr);
    std::vector<ToolbarMockButton*> buttons() const;
    QRect capsuleRect() const;
    static constexpr int shadowMargin = 12;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A contact of the chat's list: avatar with the initial, name and optional subtitle; 44 high;
// an accent wash when selected.
class OnboardingChatContactRow final : public PaintedWidget {
    Q_OBJECT
public:
    OnboardingChatContactRow(LookAndFeel& look, QString initial, QString name,
                             std::optional<QString> subtitle, QColor accent, bool isSelected,
                             QWidget* parent = nullptr);
    static constexpr int rowHeight = 44;
    // Where the name and the subtitle (empty without one) are drawn in a row `width` wide.
    QRectF nameRect(int width) const;
    QRectF subtitleRect(int width) const;
    QRectF avatarRect() const;
    QSize sizeHint() const override { return {128, rowHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_initial;
    QString m_name;
    std::optional<QString> m_subtitle;
    QColor m_accent;
    bool m_isSelected;
};

// One message of the conversation: the localized text of `textKey` on a bubble whose small
// corner is the bottom corner on the sender's side; outgoing ones sit at the right edge,
// incoming ones at the left, and a long one wraps before it comes within 48 (plus the row's
// spacing) of the other edge. Assistive tools read the message.
class OnboardingChatBubble final : public PaintedWidget {
    Q_OBJECT
public:
    OnboardingChatBubble(LookAndFeel& look, QString textKey, OnboardingChatBubbleKind kind,
                         QWidget* parent = nullptr);

    static constexpr int freeSpace = 48;
    static constexpr int spacing = 8;
    static constexpr int horizontalPadding = 12;
    static constexpr int verticalPadding = 8;

    QString text() const { return m_text; }
    OnboardingChatBubbleKind kind() const { return m_kind; }
    // The bubble inside a row `width` wide.
    QRectF bubbleRect(int width) const;
    // The bubble's outline: radius 16 everywhere but 4 at the sender's bottom corner.
    static QPainterPath bubbleShape(const QRectF& rect, OnboardingChatBubbleKind kind);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSizeF textSize(int width) const;

    QString m_text;
    OnboardingChatBubbleKind m_kind;
};

} // namespace quorvane
