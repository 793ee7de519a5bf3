/*
 * Builds a centred column of icon, bold title and hint once, in the constructor, and keeps no
 * state; GenerationHistoryView shows or hides it as a whole. The labels are children of the
 * widget, so Qt deletes them with it.
 */
#include "history/ui/GenerationHistoryEmptyView.h"

#include "history/GenerationHistoryPresentation.h"
#include "history/ui/HistorySymbols.h"

#include "core/Localization.h"

#include <QLabel>
#include <QVBoxLayout>

namespace quorvane {

GenerationHistoryEmptyView::GenerationHistoryEmptyView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);
    layout->setAlignment(Qt::AlignCenter);
    setMinimumHeight(200);

    auto* icon = new QLabel(this);
    icon->setPixmap(historyPresentation::symbolPixmap(QStringLiteral("clock.arrow.circlepath"), 34));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);

    auto* title = new QLabel(L(QStringLiteral("history.empty")), this);
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignCenter);
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title);

    auto* hint = new QLabel(L(QStringLiteral("history.empty_hint")), this);
    hint->setTextFormat(Qt::PlainText);
    hint->setAlignment(Qt::AlignCenter);
    // Lets a long translation break into lines instead of widening the list.
    hint->setWordWrap(true);
    // A palette role instead of a fixed colour, so the hint follows the theme.
    hint->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(hint);
}

} // namespace quorvane
