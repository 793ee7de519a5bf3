#pragma once

// The favourite translation languages: an expandable section (its open state is the settings
// view's, so a reveal request from another window can open it) holding the list editor. Each
// row shows its position, a language button that replaces the row's language (a language that
// is already a favourite swaps places instead), and a handle. Rows reorder by dragging (from
// anywhere on the row, 3 pixels before a drag starts; half a row moves a slot; never past the
// ends), through the context menu (change, move up, move down) or the handle's accessible
// increase and decrease actions. The stored order is written once, when a drag ends; the number
// of favourites never changes here. Other rows slide with a spring unless the desktop asks for
// less motion.
//
// Main thread only; the settings store, the look and the expansion flag must outlive it.

#include "core/Published.h"
#include "ui/Animation.h"

#include <QPointer>
#include <QWidget>
#include <optional>
#include <vector>

class QLabel;
class QMenu;

namespace quorvane {

class AppSettings;
class LanguagePopUpButton;
class LookAndFeel;
class SettingsDisclosureSection;
class FavoriteLanguageRow;

class FavoriteTranslateLanguagesEditor final : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 38;
    static constexpr int dragStartDistance = 3;

    FavoriteTranslateLanguagesEditor(AppSettings& settings, LookAndFeel& look, QWidget* parent = nullptr);
    ~FavoriteTranslateLanguagesEditor() override;

    // Rows in stored order.
    QList<FavoriteLanguageRow*> rows() const { return m_rows; }
    QLabel* footer() const { return m_footer; }

    // The operations the rows run (public for the accessibility actions and tests).
    void replaceFavorite(int index, const QString& id);
    void moveFavorite(int index, int step);
    void dragChanged(int index, double dy);
    void dragEnded();
    // A drag that was cancelled: back to idle without writing.
    void resetDrag();

    const std::optional<QString>& draggingID() const { return m_draggingID; }
    const QStringList& draftIDs() const { return m_draftIDs; }
    double dragTranslation() const { return m_dragTranslation; }
    std::optional<QString> replacingID() const;
    // The context menu of a row, built afresh (for tests and the row's right click).
    QMenu* buildContextMenu(int index, QWidget* parent);

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void reload();
    void layoutRows(bool animated);
    Animation spring() const;

    AppSettings& m_settings;
    LookAndFeel& m_look;
    QWidget* m_rowArea = nullptr;
    QLabel* m_footer = nullptr;
    QList<FavoriteLanguageRow*> m_rows;
    std::optional<QString> m_draggingID;
    QStringList m_draftIDs;
    double m_dragTranslation = 0.0;
    std::vector<AnimatedValue> m_offsets;
    Subscription m_frames;
    Subscription m_subscription;
    bool m_reloadPending = false;
};

// One row of the editor (its number, language button and handle).
class FavoriteLanguageRow final : public QWidget {
    Q_OBJECT
public:
    FavoriteLanguageRow(FavoriteTranslateLanguagesEditor& editor, QWidget* parent);

    void setLanguage(int index, int count, const QString& id);
    void setDisplayIndex(int displayIndex);
    void setDragged(bool dragged);
    void setHovered(bool hovered);

    int index() const { return m_index; }
    const QString& id() const { return m_id; }
    bool isDragged() const { return m_dragged; }
    LanguagePopUpButton* button() const { return m_button; }
    QLabel* number() const { return m_number; }
    QWidget* handle() const { return m_handle; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    FavoriteTranslateLanguagesEditor& m_editor;
    int m_index = 0;
    int m_count = 0;
    QString m_id;
    bool m_dragged = false;
    bool m_hovered = false;
    QLabel* m_number = nullptr;
    LanguagePopUpButton* m_button = nullptr;
    QWidget* m_handle = nullptr;
    std::optional<QPointF> m_pressAt;
    bool m_dragging = false;
};

class FavoriteTranslateLanguagesSection final : public QWidget {
    Q_OBJECT
public:
    FavoriteTranslateLanguagesSection(AppSettings& settings, LookAndFeel& look, Published<bool>& expanded,
                                      QWidget* parent = nullptr);

    SettingsDisclosureSection* disclosure() const { return m_disclosure; }
    // The editor once the section has been opened.
    FavoriteTranslateLanguagesEditor* editor() const;

private:
    SettingsDisclosureSection* m_disclosure = nullptr;
};

} // namespace quorvane
