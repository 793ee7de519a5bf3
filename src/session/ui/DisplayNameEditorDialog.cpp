/*
 * Binds a small modal form to the editor model in both directions. Typing writes the draft to the
 * model, while three subscriptions bring the draft, the message and the shown state back to the
 * widgets. The buttons do not hide the window themselves: they change the model, and its
 * isPresented value shows or hides the dialog.
 */
#include "session/ui/DisplayNameEditorDialog.h"

#include "core/Localization.h"
#include "session/AccountSession.h"
#include "session/DisplayNameEditorModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvane {

DisplayNameEditorDialog::DisplayNameEditorDialog(std::shared_ptr<DisplayNameEditorModel> model,
                                                 AccountSession& session, QWidget* parent)
    : QDialog(parent), m_model(std::move(model)), m_session(session) {
    setWindowTitle(L(QStringLiteral("mac.account.edit_display_name.title")));
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(L(QStringLiteral("mac.account.edit_display_name.title")), this);
    title->setTextFormat(Qt::PlainText);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    title->setFont(titleFont);
    layout->addWidget(title);

    m_message = new QLabel(this);
    // Plain text keeps an error message that contains markup characters readable as written.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    layout->addWidget(m_message);

    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(L(QStringLiteral("mac.account.edit_display_name.placeholder")));
    layout->addWidget(m_field);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    m_cancel = new QPushButton(L(QStringLiteral("mac.account.edit_display_name.cancel")), this);
    m_save = new QPushButton(L(QStringLiteral("mac.account.edit_display_name.save")), this);
    // Enter in the text field presses Save.
    m_save->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    layout->addLayout(buttons);

    // textEdited fires for the user's edits but not for setText(), so a draft that comes from the
    // model is not written back to it.
    connect(m_field, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_model->draftName.set(text); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_model->cancel(); });
    connect(m_save, &QPushButton::clicked, this, [this] {
        // The press dismisses the alert first; the save runs after it, so an error it sets
        // brings the alert back with that message.
        m_model->setPresented(false);
        // The queued save does not keep the model alive, and with this dialog as its context it is
        // dropped if the dialog goes first. The session is held by plain pointer, so it must
        // outlive the dialog.
        std::weak_ptr<DisplayNameEditorModel> weakModel = m_model;
        AccountSession* account = &m_session;
        QTimer::singleShot(0, this, [weakModel, account] {
            if (auto editor = weakModel.lock()) {
                editor->save(*account);
            }
        });
    });

    m_draft = m_model->draftName.subscribe([this](const QString& text) {
        // Each keystroke comes back here through the model. Setting the same text again would move
        // the cursor to the end, which would disturb typing in the middle of a name.
        if (m_field->text() != text) {
            m_field->setText(text);
        }
    });
    m_validation = m_model->validationMessage.subscribe([this](const std::optional<QString>& message) {
        m_message->setText(message ? *message : L(QStringLiteral("mac.account.edit_display_name.message")));
    });
    m_presented = m_model->isPresented.subscribe([this](bool presented) {
        // The visibility checks make a repeated value harmless: an open dialog does not have its
        // text selected again while the user types.
        if (presented && !isVisible()) {
            show();
            m_field->setFocus();
            m_field->selectAll();
        } else if (!presented && isVisible()) {
            hide();
        }
    });
}

DisplayNameEditorDialog::~DisplayNameEditorDialog() = default;

void DisplayNameEditorDialog::done(int result) {
    // Escape or the window's close button: the same dismissal as the binding writing false.
    QDialog::done(result);
    // The window is already hidden here, so the isPresented subscription finds nothing left to
    // hide. After a dismissal that began in the model the value is already false and is not
    // written again.
    if (m_model->isPresented.get()) {
        m_model->setPresented(false);
    }
}

} // namespace quorvane
