/*
 * Keeps the name editor's visibility, draft and error in step, and sends the trimmed name to the
 * session on save. An error lasts until the editor is opened again, hidden or saved with a name.
 */
#include "session/DisplayNameEditorModel.h"

#include "core/Localization.h"
#include "session/AccountSession.h"

namespace quorvane {

void DisplayNameEditorModel::present(const std::optional<QString>& currentName) {
    draftName.set(currentName.value_or(QString()));
    validationMessage.set(std::nullopt);
    isPresented.set(true);
}

void DisplayNameEditorModel::setPresented(bool presented) {
    if (!presented) {
        validationMessage.set(std::nullopt);
    }
    isPresented.set(presented);
}

void DisplayNameEditorModel::cancel() {
    validationMessage.set(std::nullopt);
    isPresented.set(false);
}

QCoro::Task<void> DisplayNameEditorModel::save(AccountSession& session) {
    const QString trimmed = draftName.get().trimmed();
    if (trimmed.isEmpty()) {
        validationMessage.set(L(QStringLiteral("mac.account.edit_display_name.error_empty")));
        isPresented.set(true);
        co_return;
    }
    validationMessage.set(std::nullopt);
    // Keeps the model alive across the wait, so the isPresented write below is valid even if its
    // owner has let go.
    const auto self = shared_from_this();
    co_await session.updateDisplayName(trimmed);
    isPresented.set(false);
}

} // namespace quorvane
