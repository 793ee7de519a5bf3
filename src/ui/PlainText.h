#pragma once

// Texts from the backend or the user never become markup. Our painted controls draw text with
// QPainter::drawText, which never interprets markup; Qt's own tooltips and labels do (they
// guess with Qt::mightBeRichText), so text handed to them goes through these helpers.

#include <QString>
#include <QTextDocument>

namespace quorvane {

// A tooltip that shows `text` literally: text Qt would take for markup is escaped and wrapped
// so that Qt renders the escaped form (keeping line breaks and spaces).
inline QString plainToolTip(const QString& text) {
    if (!Qt::mightBeRichText(text)) {
        return text;
    }
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

} // namespace quorvane
