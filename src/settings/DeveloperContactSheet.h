#pragma once

// The developer contact sheet: a short introduction, the developer's contact code as a picture
// (our own placeholder picture for now), a button that copies the developer's contact id as
// plain text (its title turns to "copied" until the sheet closes) and Close (also Escape).
// A dialog shown over the settings window; each presentation is a new sheet. Main thread only.

#include <QDialog>

class QLabel;
class QPushButton;

namespace quorvane {

class DeveloperContactSheet final : public QDialog {
    Q_OBJECT
public:
    static inline const QString imageResource = QStringLiteral(":/quorvane/settings/images/Wechat.JPG");

    // `contactID`: what the copy button puts on the clipboard; `imagePath`: the contact code.
    explicit DeveloperContactSheet(QString contactID, QString imagePath = imageResource,
                                   QWidget* parent = nullptr);

    bool didCopyContactID() const { return m_didCopy; }
    QPushButton* copyButton() const { return m_copy; }
    QPushButton* closeButton() const { return m_close; }
    // Null when the picture could not be read (the failure text stands in its place).
    QLabel* codeImage() const { return m_image; }
    QLabel* imageFailureLabel() const { return m_imageFailure; }

    void copyContactID();

private:
    QString m_contactID;
    bool m_didCopy = false;
    QPushButton* m_copy = nullptr;
    QPushButton* m_close = nullptr;
    QLabel* m_image = nullptr;
    QLabel* m_imageFailure = nullptr;
};

} // namespace quorvane
