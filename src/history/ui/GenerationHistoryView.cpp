/*
 * Shows the history as a scrolling list of day sections under a header with the retention choice
 * and the clear button. The model is made on the first show; changes of its records or retrying
 * IDs lead to render(), which filters by session, groups by day and either updates the rows in
 * place or lays the list out anew. User actions go to the model and come back as such changes. The
 * refresh timer is started by showing and stopped by hiding. m_sections, m_rows, m_bodies and
 * m_headers describe what is on screen, and a new layout must replace them together.
 */
#include "history/ui/GenerationHistoryView.h"

#include "history/GenerationHistoryPresentation.h"
#include "history/ui/GenerationHistoryEmptyView.h"
#include "history/ui/GenerationHistoryRow.h"
#include "history/ui/HistorySymbols.h"

#include "core/Localization.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cmath>

namespace quorvane {

namespace hp = historyPresentation;

namespace {
constexpr int refreshMilliseconds = 3000;
}

GenerationHistoryView::GenerationHistoryView(GenerationHistoryStore& store, QWidget* parent)
    : QWidget(parent), m_store(store) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    outer->addWidget(m_scroll);

    auto* content = new QWidget(m_scroll);
    // Index 0 is the header block for good. What follows it, the empty view or the days and a
    // final stretch, is replaced by render().
    m_list = new QVBoxLayout(content);
    m_list->setContentsMargins(26, 18, 26, 18);
    m_list->setSpacing(12);
    m_scroll->setWidget(content);

    // Header: retention and clear, then the privacy notice.
    auto* header = new QWidget(content);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(0, 0, 0, 0);
    headerColumn->setSpacing(4);
    auto* headerRow = new QHBoxLayout;
    headerRow->setContentsMargins(0, 8, 0, 8);
    headerRow->setSpacing(8);
    auto* icon = new QLabel(header);
    icon->setPixmap(hp::symbolPixmap(QStringLiteral("clock.arrow.circlepath"), 16));
    headerRow->addWidget(icon);
    auto* title = new QLabel(L(QStringLiteral("history.retention")), header);
    title->setTextFormat(Qt::PlainText);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    headerRow->addWidget(title);
    headerRow->addStretch(1);
    m_picker = new QComboBox(header);
    m_picker->setAccessibleName(L(QStringLiteral("history.retention")));
    for (auto retention : allGenerationHistoryRetentions) {
        // The enum value travels as item data, so the slot below and findData() do not depend on
        // the position in the box.
        m_picker->addItem(hp::retentionTitle(retention), static_cast<int>(retention));
    }
    // Shown until the model reports its own value. Here the enum value serves as the index, so the
    // retentions must be listed in the order of their values, from 0.
    m_picker->setCurrentIndex(static_cast<int>(defaultGenerationHistoryRetention));
    // activated comes from a choice by the user and not from setCurrentIndex(), so a value set by
    // the model is not sent back to it.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        if (m_model) {
            m_model->setRetention(static_cast<GenerationHistoryRetention>(m_picker->itemData(index).toInt()));
        }
    });
    headerRow->addWidget(m_picker);
    m_clearButton =
        new QPushButton(hp::symbol(QStringLiteral("trash")), L(QStringLiteral("history.clear")), header);
    QPalette red = m_clearButton->palette();
    red.setColor(QPalette::ButtonText, QColor(255, 59, 48));
    m_clearButton->setPalette(red);
    // render() enables it once there are visible records.
    m_clearButton->setEnabled(false);
    connect(m_clearButton, &QPushButton::clicked, this, &GenerationHistoryView::confirmClear);
    headerRow->addWidget(m_clearButton);
    headerColumn->addLayout(headerRow);
    auto* notice = new QLabel(L(QStringLiteral("history.privacy_notice")), header);
    notice->setTextFormat(Qt::PlainText);
    notice->setWordWrap(true);
    notice->setForegroundRole(QPalette::PlaceholderText);
    headerColumn->addWidget(notice);
    m_list->addWidget(header);

    m_emptyView = new GenerationHistoryEmptyView(content);
    m_list->addWidget(m_emptyView);
    m_list->addStretch(1);

    m_refresh.setInterval(refreshMilliseconds);
    connect(&m_refresh, &QTimer::timeout, this, [this] {
        // An inactive window keeps its timer but does not read.
        if (m_model && window()->isActiveWindow()) {
            m_model->refresh();
        }
    });
}

GenerationHistoryView::~GenerationHistoryView() = default;

// Called on each show, but builds the model just once, so a view that is not opened reads nothing.
// It stays through hiding, and the next show can start from the records already loaded.
void GenerationHistoryView::ensureModel() {
    if (m_model) {
        return;
    }
    m_model = std::make_unique<GenerationHistoryViewModel>(m_store);
    // Only changes are asked for, because showEvent() renders the present records itself. The
    // retention below has no such later step and asks for its current value first.
    m_subscriptions.push_back(m_model->records.subscribe([this](const auto&) { render(); },
                                                         decltype(m_model->records)::Delivery::ChangesOnly));
    m_subscriptions.push_back(m_model->retryingIDs.subscribe(
        [this](const auto&) { render(); }, decltype(m_model->retryingIDs)::Delivery::ChangesOnly));
    m_subscriptions.push_back(m_model->retention.subscribe(
        [this](GenerationHistoryRetention retention) {
            const QSignalBlocker block(m_picker);
            m_picker->setCurrentIndex(m_picker->findData(static_cast<int>(retention)));
        },
        decltype(m_model->retention)::Delivery::CurrentFirst));
    m_subscriptions.push_back(m_model->error.subscribe([this](const auto&) { showErrorIfNeeded(); },
                                                       decltype(m_model->error)::Delivery::ChangesOnly));
}

// Reads now and starts the interval again, so the next tick is a full three seconds away. Before
// the first show there is no model and nothing happens.
void GenerationHistoryView::restartRefresh() {
    if (!m_model) {
        return;
    }
    m_model->refresh();
    m_refresh.start();
}

void GenerationHistoryView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The model must exist before restartRefresh(), which would otherwise return without starting
    // the timer.
    ensureModel();
    restartRefresh();
    // Needed even if the refresh brings no change: the session or the date may be different since
    // the view was last shown.
    render();
}

void GenerationHistoryView::hideEvent(QHideEvent* event) {
    m_refresh.stop();
    QWidget::hideEvent(event);
}

void GenerationHistoryView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Makes up for the ticks skipped while the window was inactive. The timer keeps its rhythm, so
    // the next read may follow sooner than three seconds.
    if (event->type() == QEvent::ActivationChange && m_model && isVisible() && isActiveWindow()) {
        m_model->refresh();
    }
}

void GenerationHistoryView::setSession(bool isLoggedIn, std::optional<QString> currentUserID) {
    // The old and the new identity are both worked out before the members are overwritten. A user
    // ID counts only while logged in: if it goes from absent to "A" while logged out, the view
    // renders again but both identities are absent and nothing is reloaded; logging in as "A" then
    // reloads.
    const std::optional<QString> identity = isLoggedIn ? currentUserID : std::nullopt;
    const std::optional<QString> previous = m_isLoggedIn ? m_currentUserID : std::nullopt;
    const bool changedState = isLoggedIn != m_isLoggedIn || currentUserID != m_currentUserID;
    m_isLoggedIn = isLoggedIn;
    m_currentUserID = std::move(currentUserID);
    if (changedState) {
        render();
    }
    // A hidden view needs no reload here, since showEvent() does one.
    if (identity != previous && isVisible()) {
        restartRefresh();
    }
}

void GenerationHistoryView::setTimeZone(QTimeZone zone) {
    m_zone = std::move(zone);
    dropRowsAndRender();
}

void GenerationHistoryView::setDisplayLocale(QLocale locale) {
    m_locale = std::move(locale);
    dropRowsAndRender();
}

// Titles and times change: build the list anew.
void GenerationHistoryView::dropRowsAndRender() {
    // A row takes its locale and time zone at construction only, so setRecord() could not bring it
    // up to date. Emptying m_rows makes render() create new ones.
    for (auto* row : std::as_const(m_rows)) {
        row->hide();
        row->deleteLater();
    }
    m_rows.clear();
    // An invalid date differs from today, so render() cannot take its shortcut even though the
    // sections are the same.
    m_sectionsToday = QDate();
    render();
}

QList<QAbstractButton*> GenerationHistoryView::dayHeaders() const {
    return m_headers;
}

QList<GenerationHistoryRow*> GenerationHistoryView::rows() const {
    // m_rows is keyed by UUID and says nothing about position; this list has the order on screen,
    // without the rows of collapsed days.
    return m_orderedRows;
}

namespace {

// The number of rows made at first, and added each time scrolling nears the end.
constexpr int rowBatch = 100;
constexpr int animationMilliseconds = 400;

// A critically damped spring with a response of 0.28 s, over the animation's 0.4 s (it has
// settled to within 0.2 % by then), scaled to end exactly at 1.
qreal springCurve(qreal progress) {
    constexpr double omega = 2.0 * 3.14159265358979323846 / 0.28;
    constexpr double span = animationMilliseconds / 1000.0;
    auto x = [](double t) { return 1.0 - (1.0 + omega * t) * std::exp(-omega * t); };
    // Most of the way is covered early: at half time omega * t is about 4.49, what remains is (1 +
    // 4.49) * e^-4.49, about 0.06, and the curve stands at about 0.94.
    return x(progress * span) / x(span);
}

} // namespace

void GenerationHistoryView::animateBody(QWidget* body, int from, int to, std::function<void()> done) {
    if (m_animation) {
        m_animation->stop(); // finishes the running one at once (its end handler runs)
    }
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(animationMilliseconds);
    QEasingCurve curve;
    curve.setCustomType(springCurve);
    animation->setEasingCurve(curve);
    animation->setStartValue(from);
    animation->setEndValue(to);
    // A render() during the animation may replace and delete the body, so the frames must not hold
    // a plain pointer.
    QPointer<QWidget> target(body);
    // Applied before the first frame, or a body about to open could be painted at full height.
    body->setMaximumHeight(from);
    connect(animation, &QVariantAnimation::valueChanged, this, [target](const QVariant& value) {
        if (target) {
            target->setMaximumHeight(value.toInt());
        }
    });
    auto finish = [this, animation, done = std::move(done)] {
        // Clears the pointer only while it still names this animation, so that a newer one is not
        // forgotten, and does so before done() runs.
        if (m_animation == animation) {
            m_animation.clear();
        }
        animation->deleteLater();
        done();
    };
    connect(animation, &QVariantAnimation::finished, this, finish);
    m_animation = animation;
    animation->start();
}

void GenerationHistoryView::toggleDay(QDate day) {
    if (m_animation) {
        m_animation->stop();
    }
    const bool collapsing = !m_collapsedDays.contains(day);
    QWidget* body = m_bodies.value(day);
    // Switches without animation when motion is reduced, or when an open day has no body that
    // could shrink.
    if (m_reduceMotion || (collapsing && !body)) {
        if (collapsing) {
            m_collapsedDays.insert(day);
        } else {
            m_collapsedDays.remove(day);
        }
        render();
        return;
    }
    if (collapsing) {
        // The day is marked as collapsed only at the end, because render() makes no body for a
        // collapsed day and the shrinking widget would be gone at once.
        animateBody(body, body->height(), 0, [this, day] {
            m_collapsedDays.insert(day);
            render();
        });
        return;
    }
    // Opening goes the other way round: render() has to create the body first, and only then is
    // there a height to grow to.
    m_collapsedDays.remove(day);
    render();
    if (QWidget* opened = m_bodies.value(day)) {
        QPointer<QWidget> target(opened);
        animateBody(opened, 0, opened->sizeHint().height(), [target] {
            if (target) {
                // The animation leaves the maximum at the height measured when it began. Lifting
                // it lets the body grow when texts wrap anew or a record gets longer.
                target->setMaximumHeight(QWIDGETSIZE_MAX);
            }
        });
    }
}

QAbstractButton* GenerationHistoryView::makeDayHeader(QDate day, QDate today) {
    const bool collapsed = m_collapsedDays.contains(day);
    auto* button = new QPushButton(m_scroll->widget());
    button->setFlat(true);
    button->setMinimumHeight(44);
    button->setObjectName(QStringLiteral("historyDayHeader"));
    button->setProperty("day", day);
    const QString title = hp::dayTitle(day, today, m_locale, m_zone);
    button->setAccessibleName(title);
    // Tells what a click will do, not the present state.
    button->setAccessibleDescription(
        L(collapsed ? QStringLiteral("history.expand") : QStringLiteral("history.collapse")));
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(title, button);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    // The labels cover the button, so the mouse has to pass through them to reach it.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(label);
    row->addStretch(1);
    auto* chevron = new QLabel(button);
    chevron->setPixmap(
        hp::symbolPixmap(collapsed ? QStringLiteral("chevron.right") : QStringLiteral("chevron.down"), 12));
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(chevron);
    connect(button, &QPushButton::clicked, this, [this, day] { toggleDay(day); });
    return button;
}

void GenerationHistoryView::loadMoreIfNeeded() {
    QScrollBar* bar = m_scroll->verticalScrollBar();
    // Starts two viewport heights before the end, so rows are there before the user arrives: with
    // a maximum of 5000 and a viewport of 600, from 3800 on. Once nothing is cut off, m_truncated
    // ends the growth.
    if (m_truncated && bar->value() >= bar->maximum() - 2 * m_scroll->viewport()->height()) {
        m_rowLimit += rowBatch;
        render();
    }
}

void GenerationHistoryView::render() {
    // Zero marks the first call, which makes the connection a single one; a second would raise the
    // limit twice for one scroll step.
    if (m_rowLimit == 0) {
        m_rowLimit = rowBatch;
        connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
                &GenerationHistoryView::loadMoreIfNeeded);
    }
    const std::vector<GenerationHistoryRecord> none;
    const auto& all = m_model ? m_model->records.get() : none;
    const auto visible = hp::visibleRecords(all, m_isLoggedIn, m_currentUserID);
    m_clearButton->setEnabled(!visible.empty());
    const QSet<QUuid> retrying = m_model ? m_model->retryingIDs.get() : QSet<QUuid>();
    const QDate today = QDateTime::currentDateTime().toTimeZone(m_zone).date();

    // What the list should hold, up to the rows made so far.
    const auto groups = hp::dayGroups(visible, m_zone);
    std::vector<Section> sections;
    QHash<QUuid, const GenerationHistoryRecord*> byId;
    // Counts rows, not days. With a limit of 100 and open days of 60, 70 and 10 records, the first
    // gives 60 rows, the second 40, and the third is left out with its header. A collapsed day
    // costs nothing, so its header appears as long as any budget is left.
    int budget = m_rowLimit;
    bool truncated = false;
    for (const auto& group : groups) {
        if (budget <= 0) {
            truncated = true;
            break;
        }
        Section section{group.day, m_collapsedDays.contains(group.day), {}};
        if (!section.collapsed) {
            for (const auto& record : group.records) {
                if (budget <= 0) {
                    truncated = true;
                    break;
                }
                section.ids.push_back(record.id);
                // Points into groups, which lives until render() returns; these pointers must not
                // be stored beyond that.
                byId.insert(record.id, &record);
                --budget;
            }
        }
        sections.push_back(std::move(section));
    }

    auto updateRow = [&](GenerationHistoryRow* row, const GenerationHistoryRecord& record) {
        const bool isRetrying = retrying.contains(record.id);
        // setRecord() replaces the widgets in the row, which would lose a text selection and the
        // focus every few seconds, so equal records are passed over.
        if (row->isRetrying() != isRetrying || row->record() != record) {
            row->setRecord(record, isRetrying);
        }
    };

    // The same shape as before (the usual 3-second refresh): update the rows in place.
    if (sections == m_sections && today == m_sectionsToday && visible.empty() == m_sectionsEmpty) {
        for (auto it = byId.cbegin(); it != byId.cend(); ++it) {
            if (auto* row = m_rows.value(it.key())) {
                updateRow(row, *it.value());
            }
        }
        // Records beyond the limit can come or go without changing the sections, so this is set
        // here as well.
        m_truncated = truncated;
        return;
    }

    QWidget* content = m_scroll->widget();
    // Take everything but the header block out of the list; rows that stay are reused so they
    // keep their copy feedback.
    for (auto* row : std::as_const(m_rows)) {
        row->hide();
        // The bodies are deleted below and would take their child rows with them.
        row->setParent(content);
    }
    while (m_list->count() > 1) {
        // Frees the layout item only; the widget it held stays, which is what lets m_emptyView be
        // added again.
        delete m_list->takeAt(1);
    }
    for (auto* header : std::as_const(m_headers)) {
        header->hide();
        // Deferred, because the click on this very header may have led here through toggleDay().
        header->deleteLater();
    }
    for (auto* body : std::as_const(m_bodies)) {
        body->hide();
        body->deleteLater();
    }
    m_headers.clear();
    m_bodies.clear();
    m_orderedRows.clear();

    m_emptyView->setVisible(visible.empty());
    if (visible.empty()) {
        m_list->addWidget(m_emptyView);
    }
    // Rows move from m_rows to here as they find their place, so what is left in m_rows at the end
    // is no longer shown.
    QMap<QUuid, GenerationHistoryRow*> kept;
    for (const auto& section : sections) {
        auto* header = makeDayHeader(section.day, today);
        m_headers.append(header);
        m_list->addWidget(header);
        if (section.collapsed || section.ids.empty()) {
            continue;
        }
        auto* body = new QWidget(content);
        auto* bodyLayout = new QVBoxLayout(body);
        bodyLayout->setContentsMargins(0, 0, 0, 0);
        bodyLayout->setSpacing(12);
        for (const QUuid& id : section.ids) {
            const auto& record = *byId.value(id);
            GenerationHistoryRow* row = m_rows.take(id);
            if (row) {
                updateRow(row, record);
                row->setParent(body);
            } else {
                // A row can outlive many calls of render(), so its callbacks hold the record's ID
                // and not the record, which belongs to this call only.
                QPointer<GenerationHistoryView> self(this);
                row = new GenerationHistoryRow(
                    record, retrying.contains(id),
                    [self, id] {
                        if (self && self->m_model) {
                            self->m_model->retry(id);
                        }
                    },
                    [self, id] {
                        // After the current click has been handled: deleting reloads, which may
                        // destroy the row whose button is being clicked.
                        QTimer::singleShot(0, self, [self, id] {
                            if (self && self->m_model) {
                                self->m_model->deleteRecord(id);
                            }
                        });
                    },
                    m_locale, m_zone, body);
            }
            bodyLayout->addWidget(row);
            // Reused rows were hidden above, and a child added to a parent already on screen also
            // stays hidden until shown.
            row->show();
            kept.insert(id, row);
            m_orderedRows.append(row);
        }
        m_bodies.insert(section.day, body);
        m_list->addWidget(body);
        body->show();
    }
    for (auto* gone : std::as_const(m_rows)) {
        // Includes the rows of a day just collapsed, so opening it again makes new rows without
        // their copy feedback.
        gone->deleteLater();
    }
    m_rows = kept;
    // The old stretch went with the other items; without one, spare height would be spread over
    // the list.
    m_list->addStretch(1);
    m_sections = std::move(sections);
    m_sectionsToday = today;
    m_sectionsEmpty = visible.empty();
    m_truncated = truncated;
}

void GenerationHistoryView::showErrorIfNeeded() {
    if (!m_model) {
        return;
    }
    const auto& message = m_model->error.get();
    if (!message) {
        if (m_alert) {
            QPointer<QMessageBox> alert = m_alert;
            // Cleared before close(), which sends finished: the handler below then finds another
            // value and does not dismiss an error that is already gone.
            m_alert.clear();
            alert->close();
            alert->deleteLater();
        }
        return;
    }
    if (m_alert) {
        // A further error while the alert is open replaces its text, so alerts do not pile up.
        m_alert->setText(*message);
        return;
    }
    auto* alert = new QMessageBox(QMessageBox::Information, L(QStringLiteral("common.notice")), *message,
                                  QMessageBox::NoButton, this);
    alert->setTextFormat(Qt::PlainText);
    alert->addButton(L(QStringLiteral("common.ok")), QMessageBox::AcceptRole);
    connect(alert, &QMessageBox::finished, this, [this, alert] {
        // However the alert was closed, the message is dismissed.
        if (m_alert == alert) {
            // Cleared before dismissError(), whose change may come straight back to
            // showErrorIfNeeded(); with no alert set, that call has nothing to close.
            m_alert.clear();
            alert->deleteLater();
            if (m_model) {
                m_model->dismissError();
            }
        }
    });
    m_alert = alert;
    // Returns at once, unlike exec(), so refreshes and later errors still arrive while the alert
    // is up.
    alert->open();
}

void GenerationHistoryView::confirmClear() {
    // A further request while the question is open adds no second box.
    if (m_confirmation) {
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, L(QStringLiteral("history.clear_confirmation")),
                                L(QStringLiteral("history.clear_confirmation")), QMessageBox::NoButton, this);
    box->setTextFormat(Qt::PlainText);
    QAbstractButton* clear = box->addButton(L(QStringLiteral("history.clear")), QMessageBox::DestructiveRole);
    box->addButton(L(QStringLiteral("history.cancel")), QMessageBox::RejectRole);
    connect(box, &QMessageBox::buttonClicked, this, [this, clear](QAbstractButton* pressed) {
        // Only the clear button itself counts; cancelling or closing the box leaves the records
        // alone.
        if (pressed == clear && m_model) {
            // Runs after the box has finished with the click, so the list, and an alert if
            // clearing fails, do not change in the middle of it. With this as context the call is
            // dropped if the view is gone by then.
            QTimer::singleShot(0, this, [this] {
                if (m_model) {
                    m_model->clearAll();
                }
            });
        }
    });
    connect(box, &QMessageBox::finished, box, &QObject::deleteLater);
    m_confirmation = box;
    box->open();
}

} // namespace quorvane
