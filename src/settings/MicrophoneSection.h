#pragma once

// The microphone row of the general group: a menu button showing the chosen microphone, whose
// menu lists the system default, a checked "disconnected" entry while the chosen device is
// absent, and every current input device. It owns its selection model and follows device
// changes only while it is shown. Device names are shown as they are (a "&" stays a "&"). With
// no input device at all the button says that no microphone works; a device that cannot be heard
// (MicrophoneCondition) is named as not working, on the button when voice input would record
// from it, with the reason in its tool tip, and in the menu.
// Main thread only; the device list and the database must outlive the section.

#include "settings/logic/MicrophoneSelectionModel.h"

#include <QWidget>
#include <memory>

class QAction;
class QMenu;
class QPushButton;

namespace quorvane {

class ElidedText;

class MicrophoneSection final : public QWidget {
    Q_OBJECT
public:
    static constexpr int menuWidth = 240;

    MicrophoneSection(MicrophoneDevices& devices, DefaultsDatabase& defaults, QWidget* parent = nullptr);
    ~MicrophoneSection() override;

    MicrophoneSelectionModel& model() { return *m_model; }
    QPushButton* menuButton() const { return m_button; }
    QMenu* menu() const { return m_menu; }
    // The button's text (the model's current label).
    QString buttonText() const;
    // The menu entries in order: their texts as shown, the id each stands for, which is checked.
    struct Entry {
        QString text;
        QString uid;
        bool checked = false;
        bool operator==(const Entry&) const = default;
    };
    std::vector<Entry> entries() const;
    // Chooses the entry standing for `uid`, as a click on it would.
    void choose(const QString& uid);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuildMenu();

    std::unique_ptr<MicrophoneSelectionModel> m_model;
    QPushButton* m_button = nullptr;
    ElidedText* m_label = nullptr;
    QMenu* m_menu = nullptr;
    // Whether the device list has been read (at the first showing).
    bool m_listed = false;
    std::vector<Subscription> m_subscriptions;
};

} // namespace quorvane
