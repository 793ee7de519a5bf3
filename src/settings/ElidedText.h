#pragma once

// One line of text that is cut with an ellipsis when it has less room than it needs, drawn in
// one of the window's text colours. Painted with QPainter::drawText, so the text is never
// markup, whatever it holds (backend names, the user's own words). Main thread only.

#include "settings/SymbolView.h"

#include <QWidget>

namespace quorvane {

class ElidedText final : public QWidget {
    Q_OBJECT
public:
    ElidedText(QString text, QFont font, SymbolView::Tint tint = SymbolView::Tint::primary,
               Qt::TextElideMode elide = Qt::ElideRight, QWidget* parent = nullptr);

    void setText(const QString& text);
    // The whole text, also when it is shown cut.
    const QString& text() const { return m_text; }
    // What is drawn at the current width.
    QString shownText() const;
    void setTint(SymbolView::Tint tint);
    SymbolView::Tint tint() const { return m_tint; }
    void setAlignment(Qt::Alignment alignment);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    SymbolView::Tint m_tint;
    Qt::TextElideMode m_elide;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

} // namespace quorvane
