#pragma once

#include "core/Published.h"

#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>

namespace quorvane {

class AccountSession;

// The state of the display-name editor: whether it is shown, the typed name and the error
// shown in place of its standard message. One per account summary, main thread only. Owned
// through a shared_ptr so that a save still running when its summary goes away completes on
// its own.
class DisplayNameEditorModel : public std::enable_shared_from_this<DisplayNameEditorModel> {
public:
    Published<bool> isPresented{false};
    Published<QString> draftName{QString()};
    Published<std::optional<QString>> validationMessage{std::nullopt};

    // Opens the editor with `currentName` (empty when none) and the standard message.
    void present(const std::optional<QString>& currentName);
    // What the dialog writes when it is shown or dismissed: hiding also clears the error.
    void setPresented(bool presented);
    void cancel();

    // Trims the draft (the draft itself stays as typed). A blank name brings the editor back
    // with "mac.account.edit_display_name.error_empty" and sends nothing; otherwise the trimmed
    // name goes to the session and the editor closes when the update returns, whatever its
    // outcome (the session shows its own error). The session must outlive the call.
    QCoro::Task<void> save(AccountSession& session);
};

} // namespace quorvane
