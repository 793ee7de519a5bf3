#pragma once

#include "core/Published.h"

#include <QDialog>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quorvane {

class AccountSession;
class DisplayNameEditorModel;

// The alert of the display-name editor: title, message (the model's error in place of the
// standard text), one text field and Cancel / Save. It shows and hides with the model's
// `isPresented`; pressing a button or closing it dismisses it through the model.
class DisplayNameEditorDialog : public QDialog {
    Q_OBJECT
public:
    DisplayNameEditorDialog(std::shared_ptr<DisplayNameEditorModel> model, AccountSession& session,
                            QWidget* parent = nullptr);
    ~DisplayNameEditorDialog() override;

    QLineEdit* nameField() const { return m_field; }
    QLabel* messageLabel() const { return m_message; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }

protected:
    void done(int result) override;

private:
    std::shared_ptr<DisplayNameEditorModel> m_model;
    AccountSession& m_session;
    QLabel* m_message = nullptr;
    QLineEdit* m_field = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_save = nullptr;
    Subscription m_presented;
    Subscription m_draft;
    Subscription m_validation;
};

} // namespace quorvane
