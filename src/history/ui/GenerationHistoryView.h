#pragma once

#include "history/GenerationHistoryViewModel.h"

#include <QDate>
#include <QLocale>
#include <QMap>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTimeZone>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QComboBox;
class QScrollArea;
class QVBoxLayout;

namespace quorvane {

class GenerationHistoryEmptyView;
class GenerationHistoryRow;

// The history page of the settings window: the signed-in account's records grouped by day,
// newest first, with copy, retry and delete per record, clear-all after a confirmation, and the
// retention choice. It creates its model the first time it is shown and re-reads the store every
// 3 s while its window is active (and whenever the window becomes active), off the GUI thread;
// the list renders again only when what was read differs.
//
// Why row widgets in a scroll area and not a Qt item view: every row is a small form of its own
// (selectable, wrapped text of any height; copy with its transient "copied" state, retry while
// the retry runs, delete), the days collapse with an animation, and each button must be a real,
// focusable, accessible control. A QListView paints delegates, so each of those would need an
// index widget or a hand-made editor with its own hit testing and accessibility, which is more
// code than the rows themselves. The cost is one widget tree per shown record; render() keys the
// rows by record id and reuses them, so the 3 s refresh rebuilds nothing that did not change.
// That holds for the hundreds of records a retention period keeps; should "never" make lists of
// thousands common, a view with a painting delegate and one live editor is the way.
class GenerationHistoryView final : public QWidget {
    Q_OBJECT
public:
    explicit GenerationHistoryView(GenerationHistoryStore& store, QWidget* parent = nullptr);
    ~GenerationHistoryView() override;

    // Which account is signed in; the settings window forwards the session's state. A change
    // restarts the refresh; signing out empties the list at once.
    void setSession(bool isLoggedIn, std::optional<QString> currentUserID);
    void setTimeZone(QTimeZone zone);
    void setDisplayLocale(QLocale locale);
    // The desktop's reduce-motion setting: collapsing and expanding a day then happens at once.
    void setReduceMotion(bool reduceMotion) { m_reduceMotion = reduceMotion; }
    // 3 s unless a test wants it quicker.
    void setRefreshInterval(int milliseconds) { m_refresh.setInterval(milliseconds); }
    bool isAnimating() const { return m_animation != nullptr; }

    // Null until the page is first shown.
    GenerationHistoryViewModel* model() const { return m_model.get(); }

    // For tests and the settings window's accessibility wiring.
    QComboBox* retentionPicker() const { return m_picker; }
    QAbstractButton* clearButton() const { return m_clearButton; }
    QList<QAbstractButton*> dayHeaders() const;
    QList<GenerationHistoryRow*> rows() const;
    GenerationHistoryEmptyView* emptyView() const { return m_emptyView; }
    QMessageBox* clearConfirmation() const { return m_confirmation; }
    QMessageBox* errorAlert() const { return m_alert; }
    const QSet<QDate>& collapsedDays() const { return m_collapsedDays; }
    void toggleDay(QDate day);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void ensureModel();
    void restartRefresh();
    void render();
    void showErrorIfNeeded();
    void confirmClear();
    QAbstractButton* makeDayHeader(QDate day, QDate today);
    void animateBody(QWidget* body, int from, int to, std::function<void()> done);
    void loadMoreIfNeeded();
    void dropRowsAndRender();

    struct Section {
        QDate day;
        bool collapsed = false;
        std::vector<QUuid> ids;
        bool operator==(const Section&) const = default;
    };

    GenerationHistoryStore& m_store;
    std::unique_ptr<GenerationHistoryViewModel> m_model;
    std::vector<Subscription> m_subscriptions;
    bool m_isLoggedIn = false;
    std::optional<QString> m_currentUserID;
    QTimeZone m_zone = QTimeZone::systemTimeZone();
    QLocale m_locale;
    QSet<QDate> m_collapsedDays;
    QTimer m_refresh;

    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_list = nullptr;
    QComboBox* m_picker = nullptr;
    QPushButton* m_clearButton = nullptr;
    GenerationHistoryEmptyView* m_emptyView = nullptr;
    bool m_reduceMotion = false;
    // Rows are made as the list is scrolled towards them, a batch at a time.
    int m_rowLimit = 0;
    bool m_truncated = false;
    std::vector<Section> m_sections;
    QDate m_sectionsToday;
    bool m_sectionsEmpty = true;
    QList<QAbstractButton*> m_headers;
    QMap<QDate, QWidget*> m_bodies;
    QMap<QUuid, GenerationHistoryRow*> m_rows;
    QList<GenerationHistoryRow*> m_orderedRows;
    QPointer<QVariantAnimation> m_animation;
    QPointer<QMessageBox> m_confirmation;
    QPointer<QMessageBox> m_alert;
};

} // namespace quorvane
