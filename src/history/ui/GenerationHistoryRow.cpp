/*
 * Shows one history record in a frame and makes its inner widgets anew whenever the record or its
 * retrying state is set. rebuild() fills a fresh m_content, picks the processing, failed or result
 * form, then puts back the copy marks and the opacity of the action buttons. Deleting and retrying
 * go to the callbacks given at construction, while copying is done here through the clipboard. The
 * feedback timer and m_copiedOriginal outlive a rebuild; the button and label pointers do not, so
 * callers must fetch those again after setRecord().
 */
#include "history/ui/GenerationHistoryRow.h"

#include "history/GenerationHistoryPresentation.h"
#include "history/ui/HistorySymbols.h"

#include "core/Localization.h"

#include <QAccessible>
#include <QClipboard>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvane {

namespace hp = historyPresentation;

namespace {

constexpr int feedbackMilliseconds = 2000;

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText); // record texts are the user's, never markup
    label->setText(text);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return label;
}

QLabel* iconLabel(const QString& symbolName, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(hp::symbolPixmap(symbolName, size));
    return label;
}

} // namespace

GenerationHistoryRow::GenerationHistoryRow(GenerationHistoryRecord record, bool isRetrying,
                                           std::function<void()> retry, std::function<void()> remove,
                                           QLocale locale, QTimeZone zone, QWidget* parent)
    : QFrame(parent), m_record(std::move(record)), m_isRetrying(isRetrying), m_retry(std::move(retry)),
      m_remove(std::move(remove)), m_locale(locale), m_zone(zone) {
    setFrameShape(QFrame::StyledPanel);
    setObjectName(QStringLiteral("historyRow"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(16, 12, 16, 16);
    m_feedback.setSingleShot(true);
    // Runs once the last copy is two seconds old and gives the marked button its idle icon and
    // label back.
    connect(&m_feedback, &QTimer::timeout, this, [this] {
        m_copiedOriginal.reset();
        updateCopyButtons();
    });
    rebuild();
}

// Makes no comparison and rebuilds even for an equal record. Both members must be set before
// rebuild(), which reads them to choose the form.
void GenerationHistoryRow::setRecord(GenerationHistoryRecord record, bool isRetrying) {
    m_record = std::move(record);
    m_isRetrying = isRetrying;
    rebuild();
}

// Makes a button that takes part in the row's fading: updateActionVisibility() drives the opacity
// effect set here, and the event filter counts the button's focus. The parent is the current
// m_content, so the button goes away with the next rebuild().
QAbstractButton* GenerationHistoryRow::makeActionButton(const QString& symbolName, const QString& label) {
    auto* button = new QToolButton(m_content);
    button->setIcon(hp::symbol(symbolName));
    button->setAutoRaise(true);
    button->setToolTip(label);
    button->setAccessibleName(label);
    button->setFixedSize(24, 28);
    button->setGraphicsEffect(new QGraphicsOpacityEffect(button));
    button->installEventFilter(this);
    m_actions.push_back(button);
    return button;
}

void GenerationHistoryRow::rebuild() {
    // The count and the list refer to buttons of the old content. Left in place, the list would
    // make updateActionVisibility() reach into deleted widgets.
    m_focusedActions = 0;
    m_actions.clear();
    if (m_content) {
        // Not deleted at once, because a rebuild may be set off from within the click of one of
        // these buttons, for instance when a retry changes the record's state.
        m_content->deleteLater();
        m_layout->removeWidget(m_content);
    }
    m_content = new QWidget(this);
    m_layout->addWidget(m_content);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    const auto kind = hp::kindOf(m_record);

    // Kind, time and delete.
    auto* first = new QHBoxLayout;
    first->setSpacing(8);
    m_kindLabel =
        iconLabel(hp::isTranslate(kind) ? QStringLiteral("translate") : QStringLiteral("slider.vertical.3"),
                  14, m_content);
    // The label holds only a picture, so screen readers need the kind as text.
    m_kindLabel->setAccessibleName(hp::kindTitle(kind));
    first->addWidget(m_kindLabel);
    auto* time = plainLabel(hp::timeText(m_record.createdAt, m_locale, m_zone), m_content);
    // plainLabel() asks for all the width it can get; Preferred leaves the spare width to the
    // stretch, which pushes the delete button to the right edge.
    time->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    time->setForegroundRole(QPalette::PlaceholderText);
    first->addWidget(time);
    first->addStretch(1);
    m_deleteButton = makeActionButton(QStringLiteral("trash"), L(QStringLiteral("history.delete")));
    connect(m_deleteButton, &QAbstractButton::clicked, this, [this] {
        if (m_remove) {
            m_remove();
        }
    });
    first->addWidget(m_deleteButton);
    column->addLayout(first);

    // Input, arrow and result column.
    auto* second = new QHBoxLayout;
    second->setSpacing(12);
    // These still point into the old content. Each form below sets only the ones it makes, and the
    // getters return null for the others.
    m_inputCopyButton = nullptr;
    m_resultCopyButton = nullptr;
    m_retryButton = nullptr;
    m_resultLabel = nullptr;
    const bool text = hp::isText(kind);
    if (text) {
        auto* block = new QHBoxLayout;
        block->setSpacing(4);
        // Dereferencing the optional input rests on isText(): a kind that counts as text must come
        // with an input.
        block->addWidget(plainLabel(*m_record.input, m_content), 1);
        m_inputCopyButton =
            makeActionButton(QStringLiteral("doc.on.doc"), L(QStringLiteral("history.copy_original")));
        m_inputCopyButton->setEnabled(!m_record.input->isEmpty());
        connect(m_inputCopyButton, &QAbstractButton::clicked, this, &GenerationHistoryRow::copyInput);
        block->addWidget(m_inputCopyButton);
        second->addLayout(block, 1);
        auto* arrow = iconLabel(QStringLiteral("arrow.right"), 12, m_content);
        arrow->setAccessibleName(QString());
        second->addWidget(arrow);
    }
    auto* result = new QHBoxLayout;
    using Status = GenerationHistoryRecord::Status;
    // Tested before failed, because a record being retried may still carry its failed status; in
    // the other order it would go on offering the retry button.
    if (m_record.status == Status::processing || m_isRetrying) {
        result->setSpacing(8);
        auto* spinner = new QProgressBar(m_content);
        // An empty range puts QProgressBar into its busy mode, as there is no progress figure to
        // show.
        spinner->setRange(0, 0);
        spinner->setFixedSize(16, 16);
        spinner->setTextVisible(false);
        result->addWidget(spinner);
        auto* label = plainLabel(L(QStringLiteral("history.processing")), m_content);
        label->setForegroundRole(QPalette::PlaceholderText);
        result->addWidget(label, 1);
    } else if (m_record.status == Status::failed) {
        result->setSpacing(6);
        if (text) {
            result->addSpacing(28);
        }
        result->addWidget(iconLabel(QStringLiteral("exclamationmark.triangle.fill"), 14, m_content));
        auto* failed = plainLabel(L(QStringLiteral("history.failed")), m_content);
        failed->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        QPalette palette = failed->palette();
        palette.setColor(QPalette::WindowText, QColor(255, 149, 0));
        failed->setPalette(palette);
        result->addWidget(failed);
        // Made by hand because it shows text and has no fixed size. It needs the same effect,
        // event filter and entry in m_actions as the buttons from makeActionButton(), or it would
        // not fade with them.
        auto* retry = new QToolButton(m_content);
        retry->setIcon(hp::symbol(QStringLiteral("arrow.clockwise")));
        retry->setText(L(QStringLiteral("history.retry")));
        retry->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        retry->setAutoRaise(true);
        retry->setAccessibleName(L(QStringLiteral("history.retry")));
        retry->setGraphicsEffect(new QGraphicsOpacityEffect(retry));
        retry->installEventFilter(this);
        // A record without an action still gets the button, but its click cannot reach m_retry.
        retry->setEnabled(m_record.action.has_value());
        connect(retry, &QAbstractButton::clicked, this, [this] {
            if (m_retry) {
                m_retry();
            }
        });
        m_actions.push_back(retry);
        m_retryButton = retry;
        result->addWidget(retry);
        result->addStretch(1);
    } else {
        result->setSpacing(4);
        if (text) {
            result->addSpacing(24);
        }
        m_resultLabel = plainLabel(hp::statusText(m_record), m_content);
        result->addWidget(m_resultLabel, 1);
        m_resultCopyButton =
            makeActionButton(QStringLiteral("doc.on.doc"), L(QStringLiteral("history.copy")));
        connect(m_resultCopyButton, &QAbstractButton::clicked, this, &GenerationHistoryRow::copyResult);
        result->addWidget(m_resultCopyButton);
    }
    second->addLayout(result, 1);
    column->addLayout(second);
    // The fresh buttons carry idle icons; this puts a checkmark that has not expired back and
    // decides whether the result can be copied.
    updateCopyButtons();
    // A new QGraphicsOpacityEffect starts at 0.7, so the fresh buttons need the row's present 0 or
    // 1.
    updateActionVisibility();
}

void GenerationHistoryRow::copyInput() {
    if (m_record.input) {
        copy(*m_record.input, true);
    }
}

void GenerationHistoryRow::copyResult() {
    // The method is public and can be called without the button, so the disabled state of the
    // button is not enough.
    if (m_record.status == GenerationHistoryRecord::Status::processing || m_isRetrying) {
        return;
    }
    copy(m_record.result, false); // the result itself, never the "Done" placeholder
}

void GenerationHistoryRow::copy(const QString& text, bool original) {
    if (text.isEmpty()) {
        return;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
    // Reading back shows whether the clipboard took the text. If it did not, no checkmark appears
    // and an earlier one runs out as before.
    if (clipboard->text() != text) {
        return;
    }
    m_copiedOriginal = original;
    m_copyFeedbackID = QUuid::createUuid();
    m_feedback.start(feedbackMilliseconds); // a newer copy restarts the wait
    updateCopyButtons();
}

void GenerationHistoryRow::updateCopyButtons() {
    auto apply = [&](QAbstractButton* button, bool original, const QString& idleKey) {
        if (!button) {
            return;
        }
        // An absent value equals neither true nor false, so without feedback both buttons are
        // idle. With true, only the input button gets the checkmark, and a copy of the result then
        // moves it over.
        const bool copied = m_copiedOriginal == original;
        const QString label = L(copied ? QStringLiteral("history.copied") : idleKey);
        button->setIcon(hp::symbol(copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc")));
        button->setToolTip(label);
        button->setAccessibleName(label);
    };
    apply(m_inputCopyButton, true, QStringLiteral("history.copy_original"));
    apply(m_resultCopyButton, false, QStringLiteral("history.copy"));
    // A finished record with an empty result still shows a status text, but there is nothing to
    // copy.
    if (m_resultCopyButton) {
        m_resultCopyButton->setEnabled(!m_record.result.isEmpty() &&
                                       m_record.status != GenerationHistoryRecord::Status::processing &&
                                       !m_isRetrying);
    }
}

bool GenerationHistoryRow::actionsVisible() const {
    // No change of QAccessible::isActive() is watched here, so a screen reader started later takes
    // effect at the next hover, focus change or rebuild.
    return m_isHovered || m_focusedActions > 0 || QAccessible::isActive();
}

void GenerationHistoryRow::updateActionVisibility() {
    // Opacity instead of hide() keeps the layout still and lets the Tab key reach a button that is
    // not seen; its focus then brings the buttons up.
    const qreal opacity = actionsVisible() ? 1.0 : 0.0;
    for (auto* button : m_actions) {
        if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(button->graphicsEffect())) {
            effect->setOpacity(opacity);
        }
    }
}

void GenerationHistoryRow::enterEvent(QEnterEvent* event) {
    m_isHovered = true;
    updateActionVisibility();
    QFrame::enterEvent(event);
}

void GenerationHistoryRow::leaveEvent(QEvent* event) {
    m_isHovered = false;
    updateActionVisibility();
    QFrame::leaveEvent(event);
}

// Watches the action buttons. When focus moves from one to the next the count goes 1, 0, 1, and
// the base class returns false, so the button still handles the event.
bool GenerationHistoryRow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        ++m_focusedActions;
        updateActionVisibility();
    } else if (event->type() == QEvent::FocusOut) {
        // Content replaced by rebuild() may still report a lost focus after the count was set to
        // 0; the bound keeps it from becoming -1.
        m_focusedActions = std::max(0, m_focusedActions - 1);
        updateActionVisibility();
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace quorvane
