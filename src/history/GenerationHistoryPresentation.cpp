/*
 * Turns stored history records into what a page shows: the filtered list, its day sections, and
 * the localized titles and times. The functions keep no state and get the zone, locale and current
 * day from the caller. Filtering comes before grouping, since dayGroups looks at no account. The
 * same zone should go to the grouping and to the titles and times, or a record could stand under a
 * day its time doesn't belong to.
 */
#include "GenerationHistoryPresentation.h"

#include "core/Clock.h"
#include "core/Localization.h"

#include <algorithm>
#include <memory>
#include <unicode/datefmt.h>
#include <unicode/timezone.h>

namespace quorvane::historyPresentation {

std::vector<GenerationHistoryRecord> visibleRecords(const std::vector<GenerationHistoryRecord>& records,
                                                    bool isLoggedIn,
                                                    const std::optional<QString>& currentUserID) {
    std::vector<GenerationHistoryRecord> visible;
    if (!isLoggedIn) {
        return visible;
    }
    for (const auto& record : records) {
        // Two empty optionals are equal, while an empty one never equals a set one, not even one
        // holding an empty string.
        if (record.accountID == currentUserID) {
            visible.push_back(record);
        }
    }
    return visible;
}

QDate dayOf(double secondsSince2001, const QTimeZone& zone) {
    // The zone decides the day: 23:30 in UTC is already the next day one hour further east.
    return dateFromSecondsSinceReferenceDate(secondsSince2001).toTimeZone(zone).date();
}

std::vector<DayGroup> dayGroups(const std::vector<GenerationHistoryRecord>& records, const QTimeZone& zone) {
    std::vector<DayGroup> groups;
    for (const auto& record : records) {
        const QDate day = dayOf(record.createdAt, zone);
        // Groups are searched by day, not just compared with the last one, so records of one day
        // meet in one group even when the list isn't sorted by date.
        auto it = std::find_if(groups.begin(), groups.end(), [&](const DayGroup& g) { return g.day == day; });
        if (it == groups.end()) {
            groups.push_back({day, {record}});
        } else {
            it->records.push_back(record);
        }
    }
    std::stable_sort(groups.begin(), groups.end(),
                     [](const DayGroup& a, const DayGroup& b) { return a.day > b.day; });
    return groups;
}

Kind kindOf(const GenerationHistoryRecord& record) {
    const bool translate =
        record.action && record.action->kind == VoiceInputProcessingAction::Kind::translate;
    // Only the presence of an input makes a record a text one, even if that input is empty. A
    // record without an action counts as a rewrite.
    if (record.input) {
        return translate ? Kind::textTranslate : Kind::textRewrite;
    }
    return translate ? Kind::voiceTranslate : Kind::voiceRewrite;
}

bool isTranslate(Kind kind) {
    return kind == Kind::voiceTranslate || kind == Kind::textTranslate;
}
bool isText(Kind kind) {
    return kind == Kind::textRewrite || kind == Kind::textTranslate;
}

QString kindTitle(Kind kind) {
    switch (kind) {
    case Kind::voiceRewrite:
        return L(QStringLiteral("history.voice_rewrite"));
    case Kind::voiceTranslate:
        return L(QStringLiteral("history.voice_translate"));
    case Kind::textRewrite:
        return L(QStringLiteral("history.text_rewrite"));
    case Kind::textTranslate:
        return L(QStringLiteral("history.text_translate"));
    }
    return {};
}

QString statusText(const GenerationHistoryRecord& record) {
    return record.result.isEmpty() ? L(QStringLiteral("history.succeeded")) : record.result;
}

QString retentionTitle(GenerationHistoryRetention retention) {
    // The raw value doubles as the end of the localization key: week looks up
    // "history.retention.week".
    return L(QStringLiteral("history.retention.") + rawValue(retention));
}

QString dayTitle(QDate day, QDate today, const QLocale& locale, const QTimeZone& zone) {
    // ICU's relative style has words for other near days too, such as tomorrow; those days get the
    // plain date here.
    const bool relative = day == today || day == today.addDays(-1);
    const icu::Locale icuLocale(locale.name().toUtf8().constData());
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateInstance(
        relative ? icu::DateFormat::kMediumRelative : icu::DateFormat::kMedium, icuLocale));
    if (!format) {
        return locale.toString(day, QLocale::ShortFormat);
    }
    // A title stands alone: "Today", not "today".
    UErrorCode status = U_ZERO_ERROR;
    format->setContext(UDISPCTX_CAPITALIZATION_FOR_STANDALONE, status);
    // The format takes ownership of the zone. It must match the zone `noon` is built in, or the
    // printed day could shift.
    format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone.id().constData())));
    // Noon exists on days when a clock change skips midnight, and lies far from both edges of the
    // day.
    const QDateTime noon(day, QTime(12, 0), zone);
    icu::UnicodeString text;
    format->format(static_cast<UDate>(noon.toMSecsSinceEpoch()), text);
    // The ICU buffer needs no terminating zero, so the length is passed along; QString copies the
    // characters before `text` goes away.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

QString timeText(double secondsSince2001, const QLocale& locale, const QTimeZone& zone) {
    return locale.toString(dateFromSecondsSinceReferenceDate(secondsSince2001).toTimeZone(zone).time(),
                           QLocale::ShortFormat);
}

} // namespace quorvane::historyPresentation
