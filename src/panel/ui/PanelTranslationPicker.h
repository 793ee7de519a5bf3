#pragma once

// The translation target control at the left of a panel's action row, and its language menu.
// The picker shows a translate symbol, the short name of the chosen target (only when one is
// chosen) and a chevron; a click pops up the menu of the offered targets (the no-target entry
// first, a check mark on the current one, optionally "more languages" at the end). The menu is
// a window of our own that never takes the keyboard focus: it holds only the pointer while it
// is open (a click anywhere else closes it), so the application the user works in keeps its
// focus throughout. Language names come from the catalogue and the user: they are drawn as
// plain text.
//
// Main thread. Parent-owned widgets; the look-and-feel and the window support must outlive them.

#include "panel/ui/AnimatedWidgetValue.h"
#include "panel/ui/PanelButtons.h"

#include <QString>
#include <QWidget>
#include <vector>

namespace quorvane {

class FloatingWindowSupport;
struct TranslateTarget;

// One entry of the picker and its menu. The empty id stands for no translation target.
struct PanelLanguageOption {
    QString id;
    QString name;
    QString menuTitle;
    bool operator==(const PanelLanguageOption&) const = default;
};

// The no-target entry: "panel.translate.none" as name and menu title.
PanelLanguageOption noTranslationTargetOption();

// One entry per target, in order: the short badge as name, the catalogue name paired with its
// name in the current locale (English without a configured locale) as menu title.
std::vector<PanelLanguageOption> translationTargetOptions(const std::vector<TranslateTarget>& targets);

// The menu window. Built anew on every pop-up; hidden, not destroyed, when closed.
class LanguageMenuWindow final : public QWidget {
    Q_OBJECT
public:
    LanguageMenuWindow(LookAndFeel& look, FloatingWindowSupport& windowSupport);
    ~LanguageMenuWindow() override;

    // Shows the entries with their right edge on the right edge of `anchor` (global
    // coordinates) and the checked entry 4 points below it, kept on the screen.
    void popUp(const std::vector<PanelLanguageOption>& entries, const QString& selectedID,
               bool showsMoreLanguages, const QRect& anchor);
    void dismiss();
    bool isOpen() const { return m_open; }

Q_SIGNALS:
    void entryChosen(const QString& id);
    void moreLanguagesChosen();
    // Exactly once per real change.
    void presentationChanged(bool open);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    static constexpr int maximumGrabAttempts = 50;
    static constexpr int grabRetryMilliseconds = 10;

    void clearItems();
    void holdPointer();

    LookAndFeel& m_look;
    FloatingWindowSupport& m_windowSupport;
    std::vector<QWidget*> m_items;
    std::vector<int> m_separatorsY;
    bool m_open = false;
    int m_grabAttempts = 0;
};

// The picker with its menu.
class PanelTranslationPicker final : public PanelPaintedButton {
    Q_OBJECT
public:
    PanelTranslationPicker(LookAndFeel& look, FloatingWindowSupport& windowSupport,
                           QWidget* parent = nullptr);

    // Without the no-target entry, in menu order.
    void setLanguages(std::vector<PanelLanguageOption> languages);
    const std::vector<PanelLanguageOption>& languages() const { return m_languages; }
    void setSelectedLanguageID(const QString& id);
    QString selectedLanguageID() const { return m_selectedID; }
    void setShowsMoreLanguages(bool shows) { m_showsMoreLanguages = shows; }
    // The entry the label shows: the first matching id, else the no-target entry.
    PanelLanguageOption selectedOption() const;

    LanguageMenuWindow& menu() { return m_menu; }
    void closeMenu() { m_menu.dismiss(); }

Q_SIGNALS:
    // A menu entry was chosen (the empty id for the no-target entry), also the current one.
    void languageSelected(const QString& id);
    void moreLanguagesRequested();
    void menuPresentationChanged(bool open);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void openMenu();
    void updateAccessibleValue();

    FloatingWindowSupport& m_windowSupport;
    LanguageMenuWindow m_menu;
    std::vector<PanelLanguageOption> m_languages;
    QString m_selectedID;
    QString m_shownName;
    bool m_showsMoreLanguages = true;
    // 0: no name shown, 1: the name fully in.
    AnimatedWidgetValue m_nameAppearance;
};

// A language's own name next to its name in the user's language ("Deutsch — German"), the pair
// read left to right with each name isolated in its own direction; the name once when both are
// equal. Used by the settings window's language editors.
class LanguageLabel final : public QWidget {
    Q_OBJECT
public:
    LanguageLabel(LookAndFeel& look, QString name, QString localizedName, QWidget* parent = nullptr);
    // What the label reads (for accessibility and tests).
    QString text() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LookAndFeel& m_look;
    QString m_name;
    QString m_localizedName;
};

} // namespace quorvane
