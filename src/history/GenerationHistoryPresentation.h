#pragma once

#include "history/GenerationHistoryRecord.h"

#include <QDate>
#include <QLocale>
#include <QTimeZone>
#include <optional>
#include <utility>
#include <vector>

namespace quorvane {

// What the history page derives from the model's list on every render.
namespace historyPresentation {

// The records shown: none while signed out; otherwise those of the signed-in user (a record
// without an account only while no user is known), in list order.
std::vector<GenerationHistoryRecord> visibleRecords(const std::vector<GenerationHistoryRecord>& records,
                                                    bool isLoggedIn,
                                                    const std::optional<QString>& currentUserID);

struct DayGroup {
    QDate day;
    std::vector<GenerationHistoryRecord> records;
};
// Grouped by the calendar day of `createdAt` in `zone`, latest day first, list order within a day.
std::vector<DayGroup> dayGroups(const std::vector<GenerationHistoryRecord>& records, const QTimeZone& zone);

QDate dayOf(double secondsSince2001, const QTimeZone& zone);

enum class Kind { voiceRewrite, voiceTranslate, textRewrite, textTranslate };
Kind kindOf(const GenerationHistoryRecord& record);
bool isTranslate(Kind kind);
bool isText(Kind kind);
QString kindTitle(Kind kind);

// The result text of a succeeded record: its result, or "Done" when it is empty.
QString statusText(const GenerationHistoryRecord& record);
QString retentionTitle(GenerationHistoryRetention retention);

// Medium date style of `locale`; today and yesterday (relative to `today`) in words.
QString dayTitle(QDate day, QDate today, const QLocale& locale, const QTimeZone& zone);
QString timeText(double secondsSince2001, const QLocale& locale, const QTimeZone& zone);

} // namespace historyPresentation

} // namespace quorvane
