#pragma once

// The settings window's language pickers: a bordered button showing the current language that
// opens a searchable list below it. The caller decides the entries, the pinned ones, the current
// one and what a choice does; the list only reports the choice (it never closes itself on one:
// the caller closes it with setPresented(false)). Escape, or a click outside, closes the list
// without a choice. Each opening builds a fresh list: the query starts empty and the highlight on
// the current entry. Main thread only; the button owns its list; names are drawn as plain text.

#include "settings/logic/LanguageChoice.h"

#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace quorvane {

class ElidedText;

// A language's own name and, after a dash in the secondary colour, its name in the user's
// language; once when both are equal. One line, cut at the end.
class LanguageNameLabel final : public QWidget {
    Q_OBJECT
public:
    explicit LanguageNameLabel(QWidget* parent = nullptr);
    void setNames(const QString& name, const QString& localizedName);
    // What it reads, for accessibility and tests.
    QString text() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {40, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    QString m_localizedName;
};

class LanguageSearchList final : public QWidget {
    Q_OBJECT
public:
    static constexpr int listWidth = 360;
    static constexpr int listHeight = 400;
    static constexpr int rowHeight = 28;

    using SelectHandler = std::function<void(const QString& id)>;

    LanguageSearchList(std::vector<LanguageChoice> pinned, std::vector<LanguageChoice> choices,
                       QString selectedID, SelectHandler onSelect, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return m_search; }
    void setQuery(const QString& query);
    const std::optional<QString>& highlightedID() const { return m_highlight; }
    QStringList visibleIDs() const { return m_visible; }
    bool showsDivider() const;
    bool showsEmptyPlaceholder() const;
    QLabel* emptyPlaceholder() const { return m_empty; }
    // The row of an id while it is visible.
    QWidget* row(const QString& id) const;
    QScrollArea* scrollArea() const { return m_scroll; }

Q_SIGNALS:
    void dismissed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void rebuild();
    void setHighlight(std::optional<QString> id, bool centre);
    void select(const QString& id);

    std::vector<LanguageChoice> m_pinned;
    std::vector<LanguageChoice> m_choices;
    QString m_selectedID;
    SelectHandler m_onSelect;
    QLineEdit* m_search = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_rows = nullptr;
    QVBoxLayout* m_rowLayout = nullptr;
    QLabel* m_empty = nullptr;
    QWidget* m_divider = nullptr;
    QStringList m_visible;
    std::optional<QString> m_highlight;
};

class LanguagePopUpButton final : public QPushButton {
    Q_OBJECT
public:
    LanguagePopUpButton(LanguageChoice choice, std::vector<LanguageChoice> pinned,
                        std::function<std::vector<LanguageChoice>()> choices,
                        LanguageSearchList::SelectHandler onSelect, QWidget* parent = nullptr);

    void setChoice(const LanguageChoice& choice);
    // With a title (the row's), assistive technology reads the title and the current language as
    // its description; without one, the current language is the button's name.
    void setAccessibleTitle(const QString& title);
    const LanguageChoice& choice() const { return m_choice; }
    void setPinned(std::vector<LanguageChoice> pinned) { m_pinned = std::move(pinned); }

    // Opens (a fresh list) or closes the list.
    void setPresented(bool presented);
    bool isPresented() const { return m_list != nullptr; }
    LanguageSearchList* list() const { return m_list; }
    LanguageNameLabel* label() const { return m_label; }

Q_SIGNALS:
    void presentedChanged(bool presented);

private:
    LanguageChoice m_choice;
    std::vector<LanguageChoice> m_pinned;
    std::function<std::vector<LanguageChoice>()> m_choices;
    LanguageSearchList::SelectHandler m_onSelect;
    QString m_accessibleTitle;
    LanguageNameLabel* m_label = nullptr;
    QPointer<LanguageSearchList> m_list;
};

} // namespace quorvane
