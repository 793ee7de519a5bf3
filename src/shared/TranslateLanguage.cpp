/*
 * Builds the catalogue of translation targets, and names, sorts and labels language codes with
 * ICU. Base codes, regional variants and legacy ids are fixed tables; catalogueEntries() joins
 * them into pairs of id and code, and resolvedID() maps a stored id or alias onto one of those
 * ids. Display names come from localizedLanguageName(), which keeps them in a cache behind a
 * mutex. The default ordering turns a preferred language into a start list, which
 * orderedTranslateLanguageIDs() resolves and fills up with the rest of the catalogue. The tables
 * are function-local statics built on first use, so callers need no set-up step.
 */
#include "TranslateLanguage.h"

#include <QLocale>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include <unicode/coll.h>
#include <unicode/locdspnm.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

namespace quorvane {
namespace {

// Both sides hold UTF-16, so the length counts code units, not characters, and is passed
// explicitly instead of relying on a terminator.
icu::UnicodeString toIcu(const QString& text) {
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(text.utf16()),
                              static_cast<int32_t>(text.size()));
}

QString fromIcu(const icu::UnicodeString& text) {
    // getBuffer() need not be null-terminated, hence the length; QString copies the units, so the
    // result outlives `text`.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// "de_DE.UTF-8@euro", "de_DE" and "de-DE" all name the same locale; anything unreadable is the
// root locale, which has no language.
icu::Locale makeLocale(const QString& identifier) {
    QString tag = identifier;
    // Encoding and modifier are cut off first, since forLanguageTag() takes BCP 47 tags:
    // "de_DE.UTF-8@euro" is cut at the dot to "de_DE" and then becomes "de-DE".
    for (qsizetype i = 0; i < tag.size(); ++i) {
        if (tag[i] == QLatin1Char('.') || tag[i] == QLatin1Char('@')) {
            tag.truncate(i);
            break;
        }
    }
    tag.replace(QLatin1Char('_'), QLatin1Char('-'));
    if (tag.isEmpty() || tag == QLatin1String("C") || tag == QLatin1String("POSIX")) {
        return icu::Locale::getRoot();
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(tag.toStdString(), status);
    if (U_FAILURE(status) || locale.isBogus()) {
        return icu::Locale::getRoot();
    }
    return locale;
}

QString languageOf(const icu::Locale& locale) {
    return QString::fromLatin1(locale.getLanguage()).toLower();
}

// Splits at the first hyphen, so "zh-Hant-TW" gives "zh", while a code written with an underscore,
// such as "de_DE", comes back whole.
QString baseOf(const QString& code) {
    const auto dash = code.indexOf(QLatin1Char('-'));
    return dash < 0 ? code : code.left(dash);
}

QString displayName(const QString& identifier, const icu::Locale& locale) {
    // Without substitution ICU reports a missing name as a bogus string instead of handing back
    // the code; the empty QString returned for it lets uncachedLanguageName() choose the fallback.
    UDisplayContext contexts[] = {UDISPCTX_NO_SUBSTITUTE};
    std::unique_ptr<icu::LocaleDisplayNames> names(
        icu::LocaleDisplayNames::createInstance(locale, contexts, 1));
    if (!names) {
        return {};
    }
    icu::UnicodeString text;
    names->localeDisplayName(makeLocale(identifier), text);
    return text.isBogus() ? QString() : fromIcu(text);
}

QString upperCaseFirst(const QString& text, const icu::Locale& locale) {
    if (text.isEmpty()) {
        return text;
    }
    icu::UnicodeString whole = toIcu(text);
    // The first character may be a surrogate pair, so one or two units are split off. Upper-casing
    // can change the length of the head, which is why the tail is cut by the length measured
    // before.
    const int32_t firstLength = U16_LENGTH(whole.char32At(0));
    // `head` may share the buffer of `whole` until toUpper() writes to it, so `whole` has to stay
    // alive and unchanged up to there.
    icu::UnicodeString head = whole.tempSubString(0, firstLength);
    head.toUpper(locale);
    return fromIcu(head) + text.mid(firstLength);
}

// localizedStandardCompare: locale-aware, case-insensitive, accent-sensitive, numbers by value.
// Collators are not shared between threads.
icu::Collator* collatorFor(const QString& locale) {
    // The returned pointer belongs to this thread's cache: use it on this thread only and do not
    // delete it. It is null when even the root collator could not be made, and that null is cached
    // too, so the attempt is not repeated.
    thread_local QHash<QString, std::shared_ptr<icu::Collator>> collators;
    auto it = collators.find(locale);
    if (it == collators.end()) {
        UErrorCode status = U_ZERO_ERROR;
        std::shared_ptr<icu::Collator> collator(icu::Collator::createInstance(makeLocale(locale), status));
        if (U_FAILURE(status) || !collator) {
            // ICU calls do nothing when handed a failed status, so it is cleared here and again
            // before the attribute is set.
            status = U_ZERO_ERROR;
            collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        }
        if (collator) {
            // Secondary strength drops the level on which case differs, so "Deutsch" and "deutsch"
            // compare equal; a caller that needs a strict order must break such ties itself.
            collator->setStrength(icu::Collator::SECONDARY);
            status = U_ZERO_ERROR;
            collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        }
        it = collators.insert(locale, collator);
    }
    return it->get();
}

UCollationResult compareNames(const QString& a, const QString& b, const QString& collationLocale) {
    icu::Collator* collator = collatorFor(collationLocale);
    // Without a collator the names are ordered by plain code units, which is still a consistent
    // order for sorting, though it follows no locale.
    if (!collator) {
        return a < b ? UCOL_LESS : (b < a ? UCOL_GREATER : UCOL_EQUAL);
    }
    UErrorCode status = U_ZERO_ERROR;
    return collator->compare(toIcu(a), toIcu(b), status);
}

// Both start lists hold legacy ids, which orderedTranslateLanguageIDs() resolves: "english" ends
// up as "en-US", "chinese" as "zh-Hans". Unlike the tables below they are initialised at program
// start, so static initialisers in other translation units must not depend on them.
const QStringList chineseStartList{QStringLiteral("english"),   QStringLiteral("chinese"),
                                   QStringLiteral("cantonese"), QStringLiteral("japanese"),
                                   QStringLiteral("korean"),    QStringLiteral("french"),
                                   QStringLiteral("german"),    QStringLiteral("spanish"),
                                   QStringLiteral("italian"),   QStringLiteral("russian")};

// English has to stay first: defaultTranslateLanguageIDs() inserts the user's language at index 1,
// directly behind it.
const QStringList generalStartList{QStringLiteral("english"),  QStringLiteral("spanish"),
                                   QStringLiteral("french"),   QStringLiteral("german"),
                                   QStringLiteral("italian"),  QStringLiteral("chinese"),
                                   QStringLiteral("japanese"), QStringLiteral("korean"),
                                   QStringLiteral("russian"),  QStringLiteral("cantonese")};

} // namespace

const QStringList& TranslateLanguage::baseLanguageCodes() {
    // This order becomes the order of the catalogue and of the ids appended after a start list.
    // Separate codes by exactly one space, because split() keeps empty parts.
    static const QStringList codes =
        QStringLiteral("zh yue en fr es pt ja ko de it ru ar hi id ms th vi tr nl pl "
                       "uk sv he da fi nb cs el hu ro fil bn ta ur fa")
            .split(QLatin1Char(' '));
    return codes;
}

const std::vector<std::pair<QString, QStringList>>& TranslateLanguage::regionalVariants() {
    // The first variant in a row is the default for its base: resolvedID() turns "pt" into
    // "pt-BR", so reordering a row changes what stored ids resolve to. A base listed here gets no
    // catalogue entry of its own.
    static const std::vector<std::pair<QString, QStringList>> variants{
        {QStringLiteral("zh"),
         {QStringLiteral("zh-Hans"), QStringLiteral("zh-Hant-TW"), QStringLiteral("zh-Hant-HK")}},
        {QStringLiteral("yue"), {QStringLiteral("yue-Hant-HK"), QStringLiteral("yue-Hans")}},
        {QStringLiteral("en"),
         {QStringLiteral("en-US"), QStringLiteral("en-GB"), QStringLiteral("en-AU"),
          QStringLiteral("en-CA")}},
        {QStringLiteral("fr"), {QStringLiteral("fr-FR"), QStringLiteral("fr-CA")}},
        {QStringLiteral("es"), {QStringLiteral("es-ES"), QStringLiteral("es-419"), QStringLiteral("es-MX")}},
        {QStringLiteral("pt"), {QStringLiteral("pt-BR"), QStringLiteral("pt-PT")}},
    };
    return variants;
}

const std::vector<std::pair<QString, QString>>& TranslateLanguage::legacyIDs() {
    // The pairs are used in both directions: catalogueEntries() goes from code to id, resolvedID()
    // from id to code. A base with variants does not carry its old id into the catalogue, so "ja"
    // is listed as "japanese", but "en" only through "en-US" and its siblings.
    static const std::vector<std::pair<QString, QString>> ids{
        {QStringLiteral("en"), QStringLiteral("english")},
        {QStringLiteral("zh"), QStringLiteral("chinese")},
        {QStringLiteral("yue"), QStringLiteral("cantonese")},
        {QStringLiteral("ja"), QStringLiteral("japanese")},
        {QStringLiteral("ko"), QStringLiteral("korean")},
        {QStringLiteral("fr"), QStringLiteral("french")},
        {QStringLiteral("de"), QStringLiteral("german")},
        {QStringLiteral("es"), QStringLiteral("spanish")},
        {QStringLiteral("it"), QStringLiteral("italian")},
        {QStringLiteral("ru"), QStringLiteral("russian")},
    };
    return ids;
}

namespace {

// Points into the static table, so the result stays valid while the program runs; null means that
// the base has no variants.
const QStringList* variantsOf(const QString& base) {
    for (const auto& [code, variants] : TranslateLanguage::regionalVariants()) {
        if (code == base) {
            return &variants;
        }
    }
    return nullptr;
}

std::optional<QString> legacyIDOfCode(const QString& code) {
    for (const auto& [base, id] : TranslateLanguage::legacyIDs()) {
        if (base == code) {
            return id;
        }
    }
    return std::nullopt;
}

} // namespace

namespace {

// The catalogue's ids and codes without their names: resolving an id needs no locale data, so
// the settings store's start-up reading of the favourites leaves ICU's name tables unread.
struct CatalogueEntry {
    QString id;
    QString code;
};

const std::vector<CatalogueEntry>& catalogueEntries() {
    static const std::vector<CatalogueEntry> entries = [] {
        std::vector<CatalogueEntry> list;
        for (const auto& base : TranslateLanguage::baseLanguageCodes()) {
            const QStringList* variants = variantsOf(base);
            const QStringList codes = variants && !variants->isEmpty() ? *variants : QStringList{base};
            for (const auto& code : codes) {
                // The lookup matches whole base codes, so "en-US" finds no legacy id and serves as
                // its own id, while "de" gives the entry "german" with code "de".
                list.push_back({legacyIDOfCode(code).value_or(code), code});
            }
        }
        return list;
    }();
    return entries;
}

} // namespace

std::optional<QString> TranslateLanguage::resolvedID(const QString& id) {
    static const QSet<QString> ids = [] {
        QSet<QString> set;
        for (const auto& entry : catalogueEntries()) {
            set.insert(entry.id);
        }
        return set;
    }();
    // A legacy id is first turned into its base code; anything else is tried as a base itself.
    // "english" becomes "en", whose first variant is "en-US"; "japanese" becomes "ja", which has
    // no variants, so the id given is the key; "en-GB" is no base and is looked up as it stands.
    QString base = id;
    for (const auto& [code, legacy] : legacyIDs()) {
        if (legacy == id) {
            base = code;
            break;
        }
    }
    const QStringList* variants = variantsOf(base);
    // Falling back to `id` and not to `base` matters: "german" is a catalogue id but "de" is not,
    // so using the base would lose the entry.
    const QString key = variants && !variants->isEmpty() ? variants->first() : id;
    if (!ids.contains(key)) {
        return std::nullopt;
    }
    return key;
}

const std::vector<TranslateLanguage>& TranslateLanguage::allLanguages() {
    // The first call names the whole catalogue through ICU; later calls just return the finished
    // list.
    static const std::vector<TranslateLanguage> catalogue = [] {
        std::vector<TranslateLanguage> entries;
        for (const auto& entry : catalogueEntries()) {
            // The code doubles as the display locale, so "de" is named in German. The emoji stays
            // empty.
            entries.push_back(TranslateLanguage{entry.id, QString(),
                                                localizedLanguageName(entry.code, entry.code), entry.code});
        }
        return entries;
    }();
    return catalogue;
}

const QHash<QString, TranslateLanguage>& TranslateLanguage::languagesByID() {
    static const QHash<QString, TranslateLanguage> index = [] {
        QHash<QString, TranslateLanguage> byID;
        for (const auto& language : allLanguages()) {
            byID.insert(language.id, language);
        }
        return byID;
    }();
    return index;
}

std::optional<TranslateLanguage> TranslateLanguage::language(const QString& id) {
    const std::optional<QString> key = resolvedID(id);
    if (!key) {
        return std::nullopt;
    }
    // The key is sure to be present, because the index and resolvedID() draw on the same entries;
    // for a missing key value() would return a blank language.
    return languagesByID().value(*key);
}

OrderedJson TranslateLanguage::toOrderedJson() const {
    auto out = OrderedJson::object();
    out.insert(QStringLiteral("id"), id);
    // Written even when empty, as it is for catalogue entries, because fromJson() requires the
    // key.
    out.insert(QStringLiteral("emoji"), emoji);
    out.insert(QStringLiteral("name"), name);
    out.insert(QStringLiteral("code"), code);
    return out;
}

// Takes the stored fields as they stand, without checking the id against the catalogue or looking
// the name up again.
TranslateLanguage TranslateLanguage::fromJson(const QJsonObject& object) {
    return TranslateLanguage{json::requireString(object, QStringLiteral("id")),
                             json::requireString(object, QStringLiteral("emoji")),
                             json::requireString(object, QStringLiteral("name")),
                             json::requireString(object, QStringLiteral("code"))};
}

// Covers the same four members as operator==, so that equal languages hash alike.
size_t qHash(const TranslateLanguage& language, size_t seed) {
    return qHashMulti(seed, language.id, language.emoji, language.name, language.code);
}

namespace {

QString uncachedLanguageName(const QString& code, const QString& locale) {
    const icu::Locale displayLocale = makeLocale(locale);
    // Only the language is compared, so the display locales "en_US" and "en-AU" both get these
    // fixed names.
    if (languageOf(displayLocale) == QLatin1String("en")) {
        if (code == QLatin1String("en-US")) {
            return QStringLiteral("English (US)");
        }
        if (code == QLatin1String("en-GB")) {
            return QStringLiteral("English (UK)");
        }
    }
    // The database names Cantonese by region; the script only makes the name longer.
    const QString identifier = code == QLatin1String("yue-Hant-HK") ? QStringLiteral("yue-HK") : code;
    QString name = displayName(identifier, displayLocale);
    // The code stands in for a missing name and then goes through upperCaseFirst() like a real
    // one.
    if (name.isEmpty()) {
        name = code;
    }
    return upperCaseFirst(name, displayLocale);
}

} // namespace

QString localizedLanguageName(const QString& code, const QString& locale) {
    // A pure function of the locale database; sorting asks for the same few names many times.
    static QMutex mutex;
    static QHash<QString, QString> cache;
    // The null character keeps the parts apart; without it "ab" with "c" and "a" with "bc" would
    // share an entry.
    const QString cacheKey = code + QChar(0) + locale;
    {
        QMutexLocker lock(&mutex);
        const auto it = cache.constFind(cacheKey);
        if (it != cache.constEnd()) {
            return *it;
        }
    }
    // Runs unlocked, so slow ICU work does not hold up other threads. Two threads may compute the
    // same name at once; the later insert merely replaces an equal value.
    const QString name = uncachedLanguageName(code, locale);
    QMutexLocker lock(&mutex);
    if (cache.size() >= 4096) {
        cache.clear(); // codes from stored data are not all catalogue codes: keep the cache small
    }
    cache.insert(cacheKey, name);
    return name;
}

bool languageCodesAreInIncreasingOrder(const QString& a, const QString& b, const QString& collationLocale) {
    // Compares in four steps: names of the bases, base codes, full names, full codes. "de"
    // precedes "en-US" because "Deutsch" collates before "English"; "pt-BR" and "pt-PT" share a
    // base and go on to their full names. Identical codes reach the last line and give false, as
    // std::sort needs.
    const QString baseA = baseOf(a);
    const QString baseB = baseOf(b);
    const auto byBase = compareNames(localizedLanguageName(baseA, baseA), localizedLanguageName(baseB, baseB),
                                     collationLocale);
    if (byBase != UCOL_EQUAL) {
        return byBase == UCOL_LESS;
    }
    // Different bases whose names collate as equal are separated by code here; otherwise their
    // variants could interleave.
    if (baseA != baseB) {
        return baseA < baseB;
    }
    const auto byCode =
        compareNames(localizedLanguageName(a, a), localizedLanguageName(b, b), collationLocale);
    if (byCode != UCOL_EQUAL) {
        return byCode == UCOL_LESS;
    }
    return a < b;
}

bool languageCodesAreInIncreasingOrder(const QString& a, const QString& b) {
    // QLocale gives names like "de_DE", a form makeLocale() accepts. The default locale is read on
    // every call, so it must not change during a sort.
    return languageCodesAreInIncreasingOrder(a, b, QLocale().name());
}

QString isolatedLanguagePairLabel(const QString& a, const QString& b) {
    if (a == b) {
        return a;
    }
    const QChar lri(0x2066), fsi(0x2068), pdi(0x2069), emDash(0x2014);
    // The first two isolates closed are those around the names, and the final PDI closes the outer
    // left-to-right one; leaving one out would let its direction reach the text that follows.
    return QString(lri) + fsi + a + pdi + QLatin1Char(' ') + emDash + QLatin1Char(' ') + fsi + b + pdi + pdi;
}

QString shortLanguageBadge(const QString& code) {
    const QString badge = baseOf(code).toUpper();
    QString region;
    // "zh-Hans" and "yue-Hans" carry no region, so CN is supplied. "es-419" needs no such case,
    // since ICU returns "419" as its country.
    if (code.endsWith(QLatin1String("-Hans"))) {
        region = QStringLiteral("CN");
    } else {
        region = QString::fromLatin1(makeLocale(code).getCountry());
    }
    if (region.isEmpty()) {
        return badge;
    }
    return badge + QLatin1Char('(') + region.toUpper() + QLatin1Char(')');
}

std::optional<QString> legacyTranslateLanguageID(const QString& languageCode) {
    // The legacy table comes first because resolvedID() finds nothing for "de", while the table
    // gives "german". The result may be an alias such as "english" that still needs resolving;
    // "pt" has no legacy id and gives "pt-BR".
    if (auto legacy = legacyIDOfCode(languageCode)) {
        return legacy;
    }
    return TranslateLanguage::resolvedID(languageCode);
}

QStringList orderedTranslateLanguageIDs(const QStringList& startingWith) {
    QStringList result;
    QSet<QString> seen;
    auto add = [&](const QString& id) {
        if (!seen.contains(id)) {
            seen.insert(id);
            result.append(id);
        }
    };
    for (const auto& id : startingWith) {
        // Resolving before the duplicate check folds aliases together, so "english" and "en-US"
        // yield one entry. Ids that do not resolve are dropped.
        if (const auto resolved = TranslateLanguage::resolvedID(id)) {
            add(*resolved);
        }
    }
    for (const auto& entry : catalogueEntries()) {
        add(entry.id);
    }
    return result;
}

QStringList systemPreferredLanguages() {
    QStringList languages;
    for (const auto& tag : QLocale::system().uiLanguages()) {
        // If these placeholders are all the system offers, the list stays empty and
        // defaultTranslateLanguageIDs() falls back to its `locale`.
        if (tag != QLatin1String("C") && tag != QLatin1String("POSIX") && !tag.isEmpty()) {
            languages.append(tag);
        }
    }
    return languages;
}

QStringList defaultTranslateLanguageIDs(const QString& locale, const QStringList& preferredLanguages) {
    const QString tag = preferredLanguages.isEmpty() ? locale : preferredLanguages.first();
    const QString code = languageOf(makeLocale(tag));
    if (code.isEmpty()) {
        return orderedTranslateLanguageIDs(generalStartList);
    }
    // Both languages share one list, which puts Chinese and Cantonese directly behind English.
    if (code == QLatin1String("zh") || code == QLatin1String("yue")) {
        return orderedTranslateLanguageIDs(chineseStartList);
    }
    QStringList start = generalStartList;
    const auto preferred = legacyTranslateLanguageID(code);
    // "fr" moves French up to give english, french, spanish and so on, while "pt" adds "pt-BR" as
    // an eleventh entry. English is left out because reinserting it at index 1 would put it behind
    // Spanish.
    if (preferred && *preferred != QLatin1String("english")) {
        start.removeAll(*preferred);
        start.insert(1, *preferred);
    }
    return orderedTranslateLanguageIDs(start);
}

QStringList defaultTranslateLanguageIDs(const QString& locale) {
    return defaultTranslateLanguageIDs(locale, systemPreferredLanguages());
}

} // namespace quorvane
