/*
 * Edits the custom prompt in a text field whose height is worked out from its text, with Reset and
 * Save below it. Typing writes to the view model, and the model's published values come back
 * through render(), which brings the controls in line with them. m_applyingModel marks the moments
 * when render() itself fills the editor, so that such a fill is not sent back to the model. Reset
 * reloads the prompt, and Save runs as a coroutine that may outlast the section.
 */
#include "settings/CustomPromptsSection.h"

#include "core/Localization.h"
#include "settings/SettingsLook.h"
#include "settings/SettingsSectionGroup.h"
#include "settings/logic/CustomPromptRules.h"
#include "ui/BusyIndicator.h"

#include <QAbstractTextDocumentLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>

namespace quorvane {

namespace rules = customPromptRules;

PromptEditor::PromptEditor(QWidget* parent) : ExactTextEdit(parent) {
    setObjectName(QStringLiteral("PromptEditor"));
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    document()->setDocumentMargin(0);
    setFont(SettingsLook::font(SettingsLook::Text::body));
    setTabChangesFocus(true);
    // The group's card shows through.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    markSettingsControl(this);
}

QString PromptEditor::exactText() const {
    // toPlainText() would turn non-breaking spaces into spaces and line separators into line
    // breaks; the raw text keeps them, with U+2029 between blocks.
    QString text = document()->toRawText();
    // Two paragraphs a and b arrive as a, U+2029, b and leave as a, line feed, b, the form in
    // which render() compares them with the model's text.
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

// Rounds up so that a fraction of a pixel does not cut the last line: 50.2 gives 51. The result
// holds for the text width set last, so updateEditorHeight() sets that first.
int PromptEditor::contentHeight() const {
    return qCeil(document()->documentLayout()->documentSize().height());
}

bool PromptEditor::canInsertFromMimeData(const QMimeData* source) const {
    // Accepts what a plain QTextEdit accepts (rich text too), not only ExactTextEdit's text.
    return source && QTextEdit::canInsertFromMimeData(source); // NOLINT(bugprone-parent-virtual-call)
}

void PromptEditor::insertFromMimeData(const QMimeData* source) {
    if (!source) {
        return;
    }
    // Takes the text without its formatting. textCursor() returns a copy, but a copy still edits
    // the same document and replaces the selection.
    if (source->hasText()) {
        textCursor().insertText(source->text());
    }
}

CustomPromptsSection::CustomPromptsSection(ProSettingsViewModel& model, LookAndFeel& look, QWidget* parent)
    : QWidget(parent), m_model(model) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(10);

    m_editor = new PromptEditor(content);
    m_editor->setAccessibleName(L(QStringLiteral("pro_settings.custom_prompts.section_title")));
    m_editor->setContentsMargins(0, 0, 0, 0);
    auto* editorFrame = new QWidget(content);
    m_placeholder = new QLabel(
        LT(QStringLiteral("MacSettings"), QStringLiteral("mac.settings.custom_prompts.placeholder")),
        editorFrame);
    m_placeholder->setTextFormat(Qt::PlainText);
    m_placeholder->setFont(SettingsLook::font(SettingsLook::Text::body));
    m_placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_placeholder->setContentsMargins(5, 0, 0, 0);
    setTextRole(m_placeholder, textRole::tertiary);
    // The placeholder lies over the editor's top-leading corner and lets clicks through to it.
    auto* editorFrameLayout = new QGridLayout(editorFrame);
    editorFrameLayout->setContentsMargins(6, 6, 6, 6);
    editorFrameLayout->addWidget(m_editor, 0, 0);
    editorFrameLayout->addWidget(m_placeholder, 0, 0, Qt::AlignTop | Qt::AlignLeft);
    m_placeholder->raise();
    column->addWidget(editorFrame);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(10);
    m_status = new QLabel(content);
    // Confirmation and error texts may carry the backend's words: plain text only.
    m_status->setTextFormat(Qt::PlainText);
    m_status->setFont(SettingsLook::font(SettingsLook::Text::caption));
    m_status->setWordWrap(true);
    footer->addWidget(m_status, 1);
    m_reset = new QPushButton(L(QStringLiteral("mac.common.reset")), content);
    markSettingsControl(m_reset);
    footer->addWidget(m_reset);
    m_save = new QPushButton(content);
    m_save->setProperty("buttonRole", QStringLiteral("prominent"));
    // Keeps the button from collapsing while render() clears its text and shows the spinner during
    // a save.
    m_save->setMinimumWidth(72);
    markSettingsControl(m_save);
    auto* saveInner = new QHBoxLayout(m_save);
    saveInner->setContentsMargins(0, 0, 0, 0);
    m_busy = new BusyIndicator(
        look, 14, [](const QWidget&) { return QColor(255, 255, 255); }, m_save);
    saveInner->addWidget(m_busy, 0, Qt::AlignCenter);
    footer->addWidget(m_save);
    column->addLayout(footer);

    outer->addWidget(new SettingsSectionGroup(L(QStringLiteral("pro_settings.custom_prompts.section_title")),
                                              content, this));

    // Runs for typing and for render()'s own setPlainText(); the latter is kept from the model,
    // but both can change the height.
    connect(m_editor, &QTextEdit::textChanged, this, [this] {
        if (!m_applyingModel) {
            m_model.setCustomPrompts(m_editor->exactText());
        }
        updateEditorHeight();
    });
    connect(m_reset, &QPushButton::clicked, this, &CustomPromptsSection::resetPrompt);
    connect(m_save, &QPushButton::clicked, this, &CustomPromptsSection::savePrompt);

    // Subscribed last, as render() touches widgets made above. It reads the model afresh and
    // ignores the value passed, so one generic lambda fits the differing types. The first fill
    // rests on the customPrompts subscription, the one not limited to changes.
    auto rerender = [this](const auto&) { render(); };
    m_subscriptions.push_back(m_model.customPrompts.subscribe(rerender));
    m_subscriptions.push_back(m_model.isSaving.subscribe(rerender, Published<bool>::Delivery::ChangesOnly));
    m_subscriptions.push_back(
        m_model.saveMessage.subscribe(rerender, Published<std::optional<QString>>::Delivery::ChangesOnly));
    m_subscriptions.push_back(
        m_model.errorMessage.subscribe(rerender, Published<std::optional<QString>>::Delivery::ChangesOnly));
}

CustomPromptsSection::~CustomPromptsSection() = default;

void CustomPromptsSection::resetPrompt() {
    m_model.loadCustomPrompts();
    m_model.saveMessage.setIfChanged(std::nullopt);
    m_model.errorMessage.setIfChanged(std::nullopt);
    // render() also reads savedCustomPrompts(), which has no subscription here, so the Save button
    // is brought up to date by this direct call.
    render();
}

void CustomPromptsSection::savePrompt() {
    // A QCoro task starts when it is called and goes on after its handle is dropped, so the click
    // handler returns at the first real wait.
    auto save = runSave();
    Q_UNUSED(save);
}

QCoro::Task<void> CustomPromptsSection::runSave() {
    // The section may be destroyed during the wait. The QPointer lives in the coroutine, turns
    // null in that case and keeps the code after the wait from touching a dead object.
    QPointer<CustomPromptsSection> self(this);
    auto saving = m_model.saveCustomPrompts();
    co_await saving;
    if (self) {
        self->render();
    }
}

void CustomPromptsSection::render() {
    const QString& text = m_model.customPrompts.get();
    // While the user types, the two texts match once the model has taken the change. Filling the
    // editor then would throw away the caret position and the undo history.
    if (m_editor->exactText() != text) {
        // setPlainText() emits textChanged before it returns, so the flag has to be set around the
        // call.
        m_applyingModel = true;
        m_editor->setPlainText(text);
        m_applyingModel = false;
    }
    const bool saving = m_model.isSaving.get();
    m_placeholder->setVisible(rules::showsPlaceholder(text));
    m_editor->setEnabled(!saving);
    m_reset->setEnabled(rules::isResetEnabled(saving));
    m_save->setEnabled(rules::isSaveEnabled(saving, text, m_model.savedCustomPrompts()));
    m_save->setText(saving ? QString() : L(QStringLiteral("pro_settings.custom_prompts.save_button")));
    m_busy->setVisible(saving);
    const auto status = rules::statusLine(m_model.saveMessage.get(), m_model.errorMessage.get());
    m_status->setText(status ? status->text : QString());
    setTextRole(m_status, status && status->isError ? textRole::warning : textRole::secondary);
    updateEditorHeight();
}

void CustomPromptsSection::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateEditorHeight();
}

void CustomPromptsSection::updateEditorHeight() {
    // The text must be wrapped at the current width before it is measured: a narrower viewport
    // gives more lines and a greater height. That is also why resizeEvent() comes here.
    m_editor->document()->setTextWidth(m_editor->viewport()->width());
    const int height = rules::editorHeight(m_editor->contentHeight());
    // An unchanged height is not set again, since setting one can cause another resize and lead
    // back here.
    if (height != m_editorHeight || m_editor->height() != height) {
        m_editorHeight = height;
        m_editor->setFixedHeight(height);
    }
}

} // namespace quorvane
