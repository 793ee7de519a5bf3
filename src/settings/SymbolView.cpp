/*
 * Draws a tinted, optionally rotated symbol in the middle of a fixed box. The setters store state
 * and ask for a repaint; paintEvent then resolves the tint to a colour, has pixmap render the
 * symbol and draws it around the centre. The static functions use no view state, so other code can
 * get a symbol's pixmap or colour without making a widget.
 */
#include "settings/SymbolView.h"

#include "settings/SettingsLook.h"

#include "ui/SymbolImages.h"

#include <QPainter>

namespace quorvane {

SymbolView::SymbolView(QString name, Tint tint, QSize box, int symbolSize, QWidget* parent)
    : QWidget(parent), m_name(std::move(name)), m_tint(tint), m_symbolSize(symbolSize) {
    setFixedSize(box);
    // Clicks and hovering pass through to the widget underneath, so a symbol laid over a control
    // does not block it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolView::setName(const QString& name) {
    if (name != m_name) {
        m_name = name;
        update();
    }
}

void SymbolView::setTint(Tint tint) {
    if (tint != m_tint) {
        m_tint = tint;
        update();
    }
}

void SymbolView::setRotation(double degrees) {
    m_rotation = degrees;
    update();
}

namespace {
// The shared set first, then the few symbols only this window uses.
const SymbolImages& sharedSymbols() {
    // Made at the first call and then shared by all views.
    static const SymbolImages images;
    return images;
}
const SymbolImages& ownSymbols() {
    static const SymbolImages images(QStringLiteral(":/quorvane/settings/symbols/"));
    return images;
}
} // namespace

bool SymbolView::exists(const QString& name) {
    return sharedSymbols().contains(name) || ownSymbols().contains(name);
}

QPixmap SymbolView::pixmap(const QString& name, const QColor& color, int size, qreal devicePixelRatio) {
    const SymbolImages& images = sharedSymbols().contains(name) ? sharedSymbols() : ownSymbols();
    QImage image = images.image(name, size, color, devicePixelRatio);
    if (image.isNull()) {
        // An unknown name gives a transparent pixmap of the usual size instead of a null one. With
        // size 16 and ratio 1.5 it has 24 by 24 pixels and still measures 16 once the ratio is
        // set.
        image = QImage(qRound(size * devicePixelRatio), qRound(size * devicePixelRatio),
                       QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        image.setDevicePixelRatio(devicePixelRatio);
    }
    return QPixmap::fromImage(image);
}

QColor SymbolView::color(const SettingsLook& look, Tint tint) {
    switch (tint) {
    case Tint::primary:
        return look.primary;
    case Tint::secondary:
        return look.secondary;
    case Tint::tertiary:
        return look.tertiary;
    case Tint::accent:
        return look.accent;
    case Tint::warning:
        return look.warning;
    case Tint::destructive:
        return look.destructive;
    }
    return look.primary;
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The look is read at each paint and never stored, so a repaint after a theme change uses the
    // new colours.
    QColor tint = color(SettingsLook::of(this), m_tint);
    if (!isEnabled()) {
        tint = SettingsLook::of(this).tertiary;
    }
    const QPixmap image = pixmap(m_name, tint, m_symbolSize, devicePixelRatioF());
    // Moving the origin to the centre makes the rotation turn the symbol in place. In a 24 pixel
    // box a 16 pixel symbol is drawn from -8 around the origin at 12, so unrotated it covers 4 to
    // 20.
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(m_rotation);
    painter.drawPixmap(QPointF(-m_symbolSize / 2.0, -m_symbolSize / 2.0), image);
}

} // namespace quorvane
