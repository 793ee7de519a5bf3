/*
 * Shows the stored generations as a scrolling page: a header with the retention picker, the clear
 * button and a privacy notice, then a collapsible block of rows for each day. The first show
 * builds the model, whose published values drive the page: changed records or running retries call
 * render, which rebuilds the list below the header, and an error opens an alert. User actions go
 * to the model, which writes to the store, reads it again and publishes. New reads are also asked
 * for on show, by a timer, on window activation and on a change of account.
 */
#include "GenerationHistoryView.h"

#include "history/GenerationHistoryEmptyView.h"
#include "history/GenerationHistoryPresentation.h"
#include "history/GenerationHistoryRow.h"

#include "core/Localization.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTransform>
#include <QVBoxLayout>

namespace quorvane {

namespace hp = historyPresentation;

namespace {
// The pause between two periodic reads: three seconds, counted anew whenever restartRefresh starts
// the timer.
constexpr int refreshMilliseconds = 3000;
}

// Builds the fixed widgets only. There is no model yet, so the clear button starts disabled and
// the picker shows the default retention until ensureModel subscribes to the real one.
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
    icon->setPixmap(hp::symbol(QStringLiteral("clock.arrow.circlepath")).pixmap(16, 16));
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
        m_picker->addItem(hp::retentionTitle(retention), static_cast<int>(retention));
    }
    m_picker->setCurrentIndex(static_cast<int>(defaultGenerationHistoryRetention));
    // Qt emits activated only when the user picks an entry, so setting the index from code does
    // not write the retention back to the store. The item's data, not its position, carries the
    // enum value.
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
    m_clearButton->setEnabled(false);
    connect(m_clearButton, &QPushButton::clicked, this, &GenerationHistoryView::confirmClear);
    headerRow->addWidget(m_clearButton);
    headerColumn->addLayout(headerRow);
    auto* notice = new QLabel(L(QStringLiteral("history.privacy_notice")), header);
    notice->setTextFormat(Qt::PlainText);
    notice->setWordWrap(true);
    notice->setForegroundRole(QPalette::PlaceholderText);
    headerColumn->addWidget(notice);
    // The header stays at index 0 of m_list for good; render relies on this and removes everything
    // from index 1 on.
    m_list->addWidget(header);

    // One empty view serves the page for its whole life. render takes it out of the layout and
    // puts it back only when there is nothing to list; in between it stays a hidden child of the
    // content widget.
    m_emptyView = new GenerationHistoryEmptyView(content);
    m_list->addWidget(m_emptyView);
    m_list->addStretch(1);

    m_refresh.setInterval(refreshMilliseconds);
    connect(&m_refresh, &QTimer::timeout, this, [this] {
        // An inactive window keeps its timer but does not read.
        if (m_model && window()->isActiveWindow()) {
            m_model->reload();
        }
    });
}

GenerationHistoryView::~GenerationHistoryView() = default;

// Creates the model once, on the first show, so a page that is never opened reads nothing. Later
// calls return at once, which keeps each subscription from being made twice.
void GenerationHistoryView::ensureModel() {
    if (m_model) {
        return;
    }
    m_model = std::make_unique<GenerationHistoryViewModel>(m_store);
    m_subscriptions.push_back(m_model->records.subscribe([this](const auto&) { render(); },
                                                         decltype(m_model->records)::Delivery::ChangesOnly));
    m_subscriptions.push_back(m_model->retryingIDs.subscribe(
        [this](const auto&) { render(); }, decltype(m_model->retryingIDs)::Delivery::ChangesOnly));
    // CurrentFirst delivers the present value during the subscription, so the picker matches the
    // model straight away. The other subscriptions wait for changes, because showEvent renders
    // after this anyway.
    m_subscriptions.push_back(m_model->retention.subscribe(
        [this](GenerationHistoryRetention retention) {
            const QSignalBlocker block(m_picker);
            m_picker->setCurrentIndex(m_picker->findData(static_cast<int>(retention)));
        },
        decltype(m_model->retention)::Delivery::CurrentFirst));
    m_subscriptions.push_back(m_model->error.subscribe([this](const auto&) { showErrorIfNeeded(); },
                                                       decltype(m_model->error)::Delivery::ChangesOnly));
}

// Reads now and starts the interval over, so the next tick comes a full period after this read.
// Does nothing before the first show.
void GenerationHistoryView::restartRefresh() {
    if (!m_model) {
        return;
    }
    m_model->reload();
    m_refresh.start();
}

// The order matters: restartRefresh needs the model. The render at the end is needed even after a
// read, since an unchanged list publishes nothing, while the current day may have moved on since
// the page was last shown.
void GenerationHistoryView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    ensureModel();
    restartRefresh();
    render();
}

// A hidden page does not poll; showEvent starts the timer again.
void GenerationHistoryView::hideEvent(QHideEvent* event) {
    m_refresh.stop();
    QWidget::hideEvent(event);
}

void GenerationHistoryView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Timer ticks are skipped while the window is inactive, so the list may be out of date when
    // the user comes back. This reads at once instead of waiting for the next tick.
    if (event->type() == QEvent::ActivationChange && m_model && isVisible() && isActiveWindow()) {
        m_model->reload();
    }
}

// Any change of the session renders, but only a change of the effective account reads again. For
// example, going from logged out to logged in as A changes the identity from none to A and
// refreshes; a new user ID while logged out leaves it at none and only renders. A hidden page
// skips the read because showEvent does it.
void GenerationHistoryView::setSession(bool isLoggedIn, std::optional<QString> currentUserID) {
    // Both identities must be taken before the members are overwritten and currentUserID is moved
    // from.
    const std::optional<QString> identity = isLoggedIn ? currentUserID : std::nullopt;
    const std::optional<QString> previous = m_isLoggedIn ? m_currentUserID : std::nullopt;
    const bool changedState = isLoggedIn != m_isLoggedIn || currentUserID != m_currentUserID;
    m_isLoggedIn = isLoggedIn;
    m_currentUserID = std::move(currentUserID);
    if (changedState) {
        render();
    }
    if (identity != previous && isVisible()) {
        restartRefresh();
    }
}

void GenerationHistoryView::setTimeZone(QTimeZone zone) {
    m_zone = std::move(zone);
    render();
}

void GenerationHistoryView::setDisplayLocale(QLocale locale) {
    m_locale = std::move(locale);
    render();
}

QList<QAbstractButton*> GenerationHistoryView::dayHeaders() const {
    return m_headers;
}

// Walks the layout rather than m_rows, because the map is ordered by record ID and the layout by
// position on the page. Headers and stretches fail the cast and are skipped; rows of collapsed
// days are not in the layout.
QList<GenerationHistoryRow*> GenerationHistoryView::rows() const {
    QList<GenerationHistoryRow*> ordered;
    for (int i = 0; i < m_list->count(); ++i) {
        if (auto* row = qobject_cast<GenerationHistoryRow*>(m_list->itemAt(i)->widget())) {
            ordered.append(row);
        }
    }
    return ordered;
}

void GenerationHistoryView::toggleDay(QDate day) {
    // remove returns true when the day was collapsed, which expands it; otherwise nothing was
    // removed and the day is added to the collapsed ones.
    if (!m_collapsedDays.remove(day)) {
        m_collapsedDays.insert(day);
    }
    render();
}

QAbstractButton* GenerationHistoryView::makeDayHeader(QDate day, QDate today) {
    const bool collapsed = m_collapsedDays.contains(day);
    auto* button = new QPushButton(m_scroll->widget());
    button->setFlat(true);
    button->setMinimumHeight(44);
    button->setObjectName(QStringLiteral("historyDayHeader"));
    button->setProperty("day", day);
    const QString title = hp::dayTitle(day, today, m_locale, m_zone);
    // The button has no text of its own, only child labels, so assistive tools need the title set
    // here and the action in the description.
    button->setAccessibleName(title);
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
    // The labels cover the button; letting the mouse through makes a click on the title or the
    // chevron reach the button beneath.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(label);
    row->addStretch(1);
    auto* chevron = new QLabel(button);
    QPixmap pixmap = hp::symbol(QStringLiteral("chevron.right")).pixmap(12, 12);
    if (!collapsed && !pixmap.isNull()) {
        pixmap = pixmap.transformed(QTransform().rotate(90)); // a quarter turn: pointing down
    }
    chevron->setPixmap(pixmap);
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(chevron);
    connect(button, &QPushButton::clicked, this, [this, day] { toggleDay(day); });
    return button;
}

// Rebuilds the list below the header from the model's records, the session, the zone and the
// collapsed days. Without a model it renders an empty list, so the setters may call it before the
// first show.
void GenerationHistoryView::render() {
    const std::vector<GenerationHistoryRecord> empty;
    const auto& all = m_model ? m_model->records.get() : empty;
    const auto visible = hp::visibleRecords(all, m_isLoggedIn, m_currentUserID);
    m_clearButton->setEnabled(!visible.empty());

    // Take everything but the header block out of the list; rows that stay are reused so they
    // keep their copy feedback.
    while (m_list->count() > 1) {
        // Deleting a layout item leaves its widget alive, so rows, headers and the empty view
        // survive this loop and are reused or disposed of below.
        QLayoutItem* item = m_list->takeAt(1);
        delete item;
    }
    // A render may start from a click on one of these headers through toggleDay, so the button
    // must outlive its own signal: deleteLater waits for the event loop, and hide removes it from
    // sight until then.
    for (auto* header : m_headers) {
        header->hide();
        header->deleteLater();
    }
    m_headers.clear();

    m_emptyView->setVisible(visible.empty());
    if (visible.empty()) {
        m_list->addWidget(m_emptyView);
    }
    const QSet<QUuid> retrying = m_model ? m_model->retryingIDs.get() : QSet<QUuid>();
    // Today is taken in the page's zone, the same one the groups use. At 23:30 UTC on a Monday, a
    // zone two hours ahead already has Tuesday.
    const QDate today = QDateTime::currentDateTime().toTimeZone(m_zone).date();
    QMap<QUuid, GenerationHistoryRow*> kept;
    for (const auto& group : hp::dayGroups(visible, m_zone)) {
        auto* header = makeDayHeader(group.day, today);
        m_headers.append(header);
        m_list->addWidget(header);
        if (m_collapsedDays.contains(group.day)) {
            continue;
        }
        for (const auto& record : group.records) {
            const QUuid id = record.id;
            // take removes the reused row from m_rows, so what is left there after the loop is
            // exactly the rows no longer shown.
            GenerationHistoryRow* row = m_rows.take(id);
            const bool isRetrying = retrying.contains(id);
            if (row) {
                // Comparing the encoded forms catches a change in any encoded field; an unchanged
                // row is not touched.
                if (row->record().encode() != record.encode() || row->isRetrying() != isRetrying) {
                    row->setRecord(record, isRetrying);
                }
            } else {
                // The callbacks may run after the page is gone, so they hold a guarded pointer and
                // check it, and the model, before each use.
                QPointer<GenerationHistoryView> self(this);
                row = new GenerationHistoryRow(
                    record, isRetrying,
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
                    m_locale, m_zone, m_scroll->widget());
            }
            m_list->addWidget(row);
            row->show();
            kept.insert(id, row);
        }
    }
    // These rows belong to records that vanished or to days now collapsed; expanding such a day
    // builds new ones. As with the headers, deletion is deferred because a row's own button may
    // have led here.
    for (auto* gone : std::as_const(m_rows)) {
        gone->hide();
        gone->deleteLater();
    }
    m_rows = kept;
    // The loop above also removed the old stretch; a new one keeps short lists at the top.
    m_list->addStretch(1);
}

// Brings the alert in line with the model's error: none closes it, a new message replaces the text
// of an open one, and otherwise a new alert opens. So there is at most one alert at a time.
void GenerationHistoryView::showErrorIfNeeded() {
    if (!m_model) {
        return;
    }
    const auto& message = m_model->error.get();
    if (!message) {
        if (m_alert) {
            QPointer<QMessageBox> alert = m_alert;
            // Cleared before close, so that the finished handler no longer recognises the alert
            // and does not dismiss an error that is already gone.
            m_alert.clear();
            alert->close();
            alert->deleteLater();
        }
        return;
    }
    if (m_alert) {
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
            // dismissError publishes and so calls showErrorIfNeeded again; with m_alert already
            // cleared, that call finds nothing to close.
            m_alert.clear();
            alert->deleteLater();
            if (m_model) {
                m_model->dismissError();
            }
        }
    });
    m_alert = alert;
    // open returns at once, unlike exec, so the result arrives through finished.
    alert->open();
}

void GenerationHistoryView::confirmClear() {
    if (m_confirmation) {
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, L(QStringLiteral("history.clear_confirmation")),
                                L(QStringLiteral("history.clear_confirmation")), QMessageBox::NoButton, this);
    box->setTextFormat(Qt::PlainText);
    QAbstractButton* clear = box->addButton(L(QStringLiteral("history.clear")), QMessageBox::DestructiveRole);
    box->addButton(L(QStringLiteral("history.cancel")), QMessageBox::RejectRole);
    connect(box, &QMessageBox::buttonClicked, this, [this, clear](QAbstractButton* pressed) {
        if (pressed == clear && m_model) {
            // Clearing waits until the click has been handled, so an error alert it may raise does
            // not open from inside this box's signal. With this as context, the call is dropped if
            // the page is destroyed first.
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
