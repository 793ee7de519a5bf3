// The rules behind the settings window's editors, without widgets: the slider board's slot
// rule and drag, hide and show, the favourites' drag slots, the panel size snap and read-out,
// and the language pickers' lists, matching and keyboard highlight.

#include "settings/logic/FavoriteLanguageOrderRules.h"
#include "settings/logic/LanguageChoice.h"
#include "settings/logic/PanelSizeRules.h"
#include "settings/logic/SliderReorderBoardRules.h"

#include "core/Localization.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace quorvane;

namespace {

// The default order of the dimensions. It serves as the displayed order in the drag tests and is
// also the order in which a drop appends missing names.
const QStringList sixInOrder = {"length", "professionalism", "tone", "emotion", "emoji", "structured"};

// Comparing joined strings lets a failing check print both orders in readable form.
std::string str(const QStringList& list) {
    return list.join(QLatin1Char(',')).toStdString();
}

// Changes the process-wide default locale for one scope. The destructor restores it even when an
// ASSERT leaves the test early, so later tests are not affected.
class LocaleScope {
public:
    // A default-constructed QLocale is a copy of the current default, so it has to be saved in the
    // initialiser list, before the body replaces it.
    explicit LocaleScope(const char* name) : m_saved(QLocale()) {
        QLocale::setDefault(QLocale(QString::fromLatin1(name)));
    }
    ~LocaleScope() { QLocale::setDefault(m_saved); }

private:
    QLocale m_saved;
};

} // namespace

// --- Slider board ---

TEST(SliderBoardSlotRule, TheTargetMovesOnlyEightPixelsPastTheSlotBorder) {
    // Slot width 100: slot c's borders are at 100c and 100(c + 1).
    struct Case {
        const char* name;
        int count;
        std::optional<int> current;
        // The left edge of the dragged column. The rule works with its centre, which at a width of
        // 100 lies 50 further right.
        double leadingX;
        int expected;
    };
    // From slot 1 the border to the right is at 200. An edge at 158 puts the centre at 208,
    // exactly 8 past it, and the target stays; 158.5 gives 208.5 and it moves. With no current
    // target there is no band, so an edge at 150 puts the centre on the border and picks slot 2.
    // Positions outside the board are limited to the first or last slot.
    const Case cases[] = {
        {"no current: the slot under the centre", 6, std::nullopt, 160, 2},
        {"no current, centre exactly on a border", 6, std::nullopt, 150, 2},
        {"right: centre 8 past the border stays", 6, 1, 158, 1},
        {"right: centre 8.5 past the border moves", 6, 1, 158.5, 2},
        {"left: centre 8 before the border stays", 6, 2, 142, 2},
        {"left: centre 8.5 before the border moves", 6, 2, 141.5, 1},
        {"inside the band on the way back stays", 6, 2, 145, 2},
        {"a fast move jumps straight to the slot", 6, 0, 420, 4},
        {"a fast move left jumps too", 6, 5, 20, 0},
        {"beyond the leading end: the first slot", 6, 3, -900, 0},
        {"beyond the trailing end: the last slot", 6, 2, 4000, 5},
        {"no slots at all", 0, std::nullopt, 300, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sliderboard::targetSlotIndex(c.count, c.current, c.leadingX, 100.0), c.expected);
    }
}

TEST(SliderBoardDrag, ADragMovesTheDraftWithHysteresisAndTheDropWritesAllSix) {
    SliderBoardDrag drag;
    const double w = 100;
    // Grab "length" 30 px into its column; move right.
    EXPECT_FALSE(drag.changed("length", 30, 32, w, sixInOrder)) << "a small move changes no order";
    // changed() reports whether the order changed, not whether a drag began. Even this first small
    // move records the column, its target and the translation 32 - 30 = 2.
    EXPECT_EQ(drag.draggingID(), QStringLiteral("length"));
    EXPECT_EQ(drag.targetIndex(), 0);
    EXPECT_DOUBLE_EQ(drag.translationX(), 2);
    // Centre at 50 + 58 = 108: past the border by 8 only.
    EXPECT_FALSE(drag.changed("length", 30, 88, w, sixInOrder));
    EXPECT_EQ(drag.targetIndex(), 0);
    // The translation is now 59 and the centre 109, which is 9 past the border at 100, so the two
    // columns swap in the draft.
    EXPECT_TRUE(drag.changed("length", 30, 89, w, sixInOrder));
    EXPECT_EQ(drag.targetIndex(), 1);
    EXPECT_EQ(str(drag.draftOrderedIDs()), "professionalism,length,tone,emotion,emoji,structured");
    // Back within the band: the target stays.
    EXPECT_FALSE(drag.changed("length", 30, 75, w, sixInOrder));
    EXPECT_EQ(drag.targetIndex(), 1);
    // The dragged column follows the pointer from its start slot; the others take draft slots.
    EXPECT_DOUBLE_EQ(drag.offset("length", drag.draftOrderedIDs(), w), 45);
    EXPECT_DOUBLE_EQ(drag.offset("professionalism", drag.draftOrderedIDs(), w), 0);
    // Far to the right: the last slot.
    EXPECT_TRUE(drag.changed("length", 30, 3000, w, sixInOrder));
    EXPECT_EQ(drag.targetIndex(), 5);
    // ended() returns the order to store and resets the drag, which the checks below confirm. The
    // draft is therefore passed in before it is cleared.
    const QStringList dropped = drag.ended(drag.draftOrderedIDs());
    EXPECT_EQ(str(dropped), "professionalism,tone,emotion,emoji,structured,length");
    EXPECT_FALSE(drag.isDragging());
    EXPECT_TRUE(drag.draftOrderedIDs().isEmpty());
    EXPECT_EQ(drag.targetIndex(), std::nullopt);
}

TEST(SliderBoardDrag, EventsWithoutWidthOrOfAnUnknownColumnAreIgnored) {
    SliderBoardDrag drag;
    // Slots cannot be derived from a width of zero or less, so such an event must not even begin a
    // drag.
    EXPECT_FALSE(drag.changed("tone", 10, 400, 0, sixInOrder));
    EXPECT_FALSE(drag.isDragging());
    EXPECT_FALSE(drag.changed("tone", 10, 400, -5, sixInOrder));
    EXPECT_FALSE(drag.isDragging());
    EXPECT_FALSE(drag.changed("volume", 10, 400, 100, sixInOrder));
    // An unknown name leaves the displayed order as it was; it is not inserted into the draft.
    EXPECT_TRUE(drag.draftOrderedIDs() == sixInOrder);
}

TEST(SliderBoardDrop, ADropNeverWritesADuplicateOrUnknownDimension) {
    struct Case {
        const char* name;
        QStringList displayed;
        const char* expected;
    };
    // The first occurrence of a known name keeps its place, repeats and unknown names are dropped,
    // and missing names follow in default order. So tone, tone, volume, emoji, length becomes
    // tone, emoji, length, followed by professionalism, emotion, structured. Names are compared
    // with case, which turns "Tone" into an unknown one.
    const Case cases[] = {
        {"all six already", sixInOrder, "length,professionalism,tone,emotion,emoji,structured"},
        {"a duplicate and an unknown name",
         {"tone", "tone", "volume", "emoji", "length"},
         "tone,emoji,length,professionalism,emotion,structured"},
        {"nothing stored", {}, "length,professionalism,tone,emotion,emoji,structured"},
        {"case matters", {"Tone", "structured"}, "structured,length,professionalism,tone,emotion,emoji"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SliderBoardDrag drag;
        // No drag precedes this call, so the tidying depends only on the list that is passed in.
        EXPECT_EQ(str(drag.ended(c.displayed)), c.expected);
    }
}

TEST(SliderBoardVisibility, HidingStopsAtOneVisibleAndTheListFollowsTheBoard) {
    // Deliberately different from the default order, so that a result in default order would be
    // noticed.
    const QStringList board = {"tone", "length", "emoji", "professionalism", "emotion", "structured"};
    struct Case {
        const char* name;
        QStringList visible;
        RewriteSliderDimension dimension;
        bool show;
        // The hidden dimensions after the toggle. Empty optional and empty list differ: the first
        // means that nothing may be written, the second that nothing is hidden.
        std::optional<QStringList> expected;
    };
    // The result is the board without the visible names. With tone and length visible, hiding tone
    // leaves only length, so the other five come out in board order. With length alone visible,
    // hiding it is refused, because at least one slider must remain.
    const Case cases[] = {
        {"hide one of six", sixInOrder, RewriteSliderDimension::emoji, false, QStringList{"emoji"}},
        {"hide a second, in board order",
         {"length", "professionalism", "tone", "emotion", "structured"},
         RewriteSliderDimension::tone,
         false,
         QStringList{"tone", "emoji"}},
        {"two visible: one may go",
         {"tone", "length"},
         RewriteSliderDimension::tone,
         false,
         QStringList{"tone", "emoji", "professionalism", "emotion", "structured"}},
        {"one visible: hiding it writes nothing",
         {"length"},
         RewriteSliderDimension::length,
         false,
         std::nullopt},
        {"one visible: showing another works",
         {"length"},
         RewriteSliderDimension::emotion,
         true,
         QStringList{"tone", "emoji", "professionalism", "structured"}},
        {"showing a visible one keeps the list", sixInOrder, RewriteSliderDimension::tone, true,
         QStringList{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto hidden = sliderboard::hiddenAfterToggle(board, c.visible, c.dimension, c.show);
        // Fatal, because the lists may be compared only when both sides have one.
        ASSERT_EQ(hidden.has_value(), c.expected.has_value());
        if (hidden) {
            EXPECT_EQ(str(*hidden), str(*c.expected));
        }
    }
}

// --- Favourite languages ---

TEST(FavoriteLanguageDrag, HalfARowMovesASlotAndTheEndsStopTheRow) {
    const QStringList stored = {"a", "b", "c", "d", "e"};
    struct Case {
        const char* name;
        int index;
        double dy;
        // The distance the row may really travel, after limiting it to the first and last slot.
        double translation;
        const char* order;
    };
    // The largest travel from the first of five rows is 152, which is four steps of 38. Half a
    // step, 19, is enough to move one slot, and one and a half steps, 57, move two, while 56 still
    // counts as one. Upward moves mirror this: -19 takes "c" from slot 2 to slot 1.
    const Case cases[] = {
        {"18 down changes nothing", 0, 18, 18, "a,b,c,d,e"},
        {"19 down moves one slot", 0, 19, 19, "b,a,c,d,e"},
        {"19 up moves one slot", 2, -19, -19, "a,c,b,d,e"},
        {"56 down is still one", 1, 56, 56, "a,c,b,d,e"},
        {"57 down is two", 1, 57, 57, "a,c,d,b,e"},
        {"the first row dragged up stays", 0, -80, 0, "a,b,c,d,e"},
        {"the last row dragged down stays", 4, 200, 0, "a,b,c,d,e"},
        {"500 down stops at the end", 0, 500, 152, "b,c,d,e,a"},
        {"500 up from the last stops at the top", 4, -500, -152, "e,a,b,c,d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(favoriteorder::clampedTranslation(c.index, 5, c.dy), c.translation);
        // The order is computed from the raw distance, so provisionalOrder has to apply the end
        // stops itself: 500 down from the first row gives the last slot and not an index outside
        // the list.
        EXPECT_EQ(str(favoriteorder::provisionalOrder(stored, c.index, c.dy)), c.order);
    }
}

TEST(FavoriteLanguageMoves, OneStepSwapsNeighboursAndStopsAtTheEnds) {
    const QStringList ids = {"a", "b", "c"};
    struct Case {
        const char* name;
        int index;
        int step;
        // Empty when there is no neighbour to swap with, so the caller can tell that nothing is to
        // be stored.
        std::optional<const char*> expected;
    };
    const Case cases[] = {
        {"first down", 0, +1, "b,a,c"},
        {"last up", 2, -1, "a,c,b"},
        {"first up", 0, -1, std::nullopt},
        {"last down", 2, +1, std::nullopt},
        {"outside the list", 5, -1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An index outside the list, such as 5 among three entries, has to be caught before any
        // element is touched.
        const auto moved = favoriteorder::movedByOne(ids, c.index, c.step);
        ASSERT_EQ(moved.has_value(), c.expected.has_value());
        if (moved) {
            EXPECT_EQ(str(*moved), *c.expected);
        }
    }
}

// --- Panel size ---

TEST(PanelSize, NearOneSnapsAndTheReadOutFollowsTheLocale) {
    // Both locales are passed in explicitly, so the labels do not depend on the machine's
    // settings.
    const QLocale german(QLocale::German, QLocale::Germany);
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    struct Case {
        const char* name;
        double slider;
        double stored;
        const char* germanLabel;
        const char* englishLabel;
    };
    // The snap includes 0.98 and 1.02. As doubles both lie slightly more than 0.02 away from 1, so
    // a plain comparison with 0.02 would miss them. Values that are not finite become 1.0, and
    // infinity is not limited to the upper end of 1.5.
    const Case cases[] = {
        {"1.01 snaps", 1.01, 1.0, "1,00×", "1.00×"},
        {"0.98 snaps", 0.98, 1.0, "1,00×", "1.00×"},
        {"1.02 snaps", 1.02, 1.0, "1,00×", "1.00×"},
        {"1.03 stays", 1.03, 1.03, "1,03×", "1.03×"},
        {"0.97 stays", 0.97, 0.97, "0,97×", "0.97×"},
        {"the lower end", 0.5, 0.5, "0,50×", "0.50×"},
        {"the upper end", 1.5, 1.5, "1,50×", "1.50×"},
        {"below the range", 0.1, 0.5, "0,50×", "0.50×"},
        {"not finite", std::numeric_limits<double>::quiet_NaN(), 1.0, "1,00×", "1.00×"},
        {"infinite", std::numeric_limits<double>::infinity(), 1.0, "1,00×", "1.00×"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The label is made from the stored value, not from the slider's, so 1.01 reads 1.00 just
        // as it is stored.
        const double stored = panelsize::appliedScale(c.slider);
        EXPECT_EQ(stored, c.stored);
        EXPECT_EQ(panelsize::scaleLabel(stored, german), QString::fromUtf8(c.germanLabel));
        EXPECT_EQ(panelsize::scaleLabel(stored, english), QString::fromUtf8(c.englishLabel));
    }
}

// --- Language lists and search ---

TEST(LanguageLists, SpeechLanguagesAreSortedByTheirOwnNamesWithTheCodeAsATerm) {
    // Set before the list is built, because the localised names are taken from the default locale.
    LocaleScope scope("en_US");
    const auto choices = speechInputLanguageChoices();
    // An exact count, so adding or removing a speech language means changing it here too.
    ASSERT_EQ(choices.size(), 74u);
    for (std::size_t i = 1; i < choices.size(); ++i) {
        SCOPED_TRACE(choices[i].id.toStdString());
        // Asks whether an entry would belong before its predecessor. Phrased this way, two entries
        // that compare equal are allowed.
        EXPECT_FALSE(languageCodesAreInIncreasingOrder(choices[i].id, choices[i - 1].id));
    }
    const auto german =
        std::find_if(choices.begin(), choices.end(), [](const auto& c) { return c.id == "de"; });
    ASSERT_NE(german, choices.end());
    EXPECT_EQ(german->name, QStringLiteral("Deutsch"));
    EXPECT_EQ(german->localizedName, QStringLiteral("German"));
    // Own name, localised name and code are all searchable, in this order.
    EXPECT_EQ(german->searchTerms, (QStringList{"Deutsch", "German", "de"}));
}

TEST(LanguageLists, TranslationLanguagesKeepRegionalVariantsTogether) {
    LocaleScope scope("en_US");
    const auto choices = translateLanguageChoices();
    ASSERT_EQ(choices.size(), TranslateLanguage::allLanguages().size());
    QStringList bases;
    for (const auto& choice : choices) {
        const auto language = TranslateLanguage::language(choice.id);
        ASSERT_TRUE(language);
        // The part before the first hyphen, for example pt for pt-BR; a code without a hyphen is
        // its own base.
        const QString base = language->code.section(QLatin1Char('-'), 0, 0);
        // A base is added only when it differs from the last one, so bases holds one entry per
        // run. Finding it already in the list means that its run was interrupted by another
        // language.
        if (bases.isEmpty() || bases.last() != base) {
            EXPECT_FALSE(bases.contains(base)) << "variants of " << base.toStdString() << " are apart";
            bases.append(base);
        }
    }
}

TEST(LanguageLists, TheCLocaleNamesLanguagesInEnglish) {
    // The C locale names no real language of the user, yet the list must still offer readable
    // names to show and search.
    LocaleScope scope("C");
    const auto choices = translateLanguageChoices();
    // Translation choices are identified by words such as "german", while the speech list above
    // uses codes such as "de".
    const auto german =
        std::find_if(choices.begin(), choices.end(), [](const auto& c) { return c.id == "german"; });
    ASSERT_NE(german, choices.end());
    EXPECT_EQ(german->localizedName, QStringLiteral("German"));
}

TEST(LanguageSearch, CodesCaseAndAccentsAndBlankQueries) {
    LocaleScope scope("en_US");
    // A small list of its own keeps the expectations independent of the real language lists.
    const std::vector<LanguageChoice> list = {
        {"yue", "粵語", "Cantonese", {"粵語", "Cantonese", "yue"}},
        {"fr", "Français", "French", {"Français", "French", "fr"}},
        {"es", "Español", "Spanish", {"Español", "Spanish", "es"}},
        {"tr", "Türkçe", "Turkish", {"Türkçe", "Turkish", "tr"}},
    };
    struct Case {
        const char* name;
        const char* query;
        QStringList ids;
    };
    // A query matches as part of a term, ignoring case but not accents: "FRAN" is found in
    // "Français", while "Francais" is not, since c differs from ç. Spaces and tabs around the
    // query are removed but a line break is kept, so QString::trimmed, which removes both, would
    // not fit. An entry appears once even when several of its terms match, as yue and Cantonese
    // both do for "e".
    const Case cases[] = {
        {"the code finds Cantonese", "yue", {"yue"}},
        {"capitals match lower case", "FRAN", {"fr"}},
        {"an accent is significant: no accent, no match", "Francais", {}},
        {"the accent itself matches", "franç", {"fr"}},
        {"ñ is not n", "Espan", {}},
        {"spaces only: everything", "   \t ", {"yue", "fr", "es", "tr"}},
        {"surrounding spaces are trimmed", "  span ", {"es"}},
        {"a line break is not trimmed", "fr\n", {}},
        {"every term counts once", "e", {"yue", "fr", "es", "tr"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList ids;
        for (const auto& choice : languagesearch::filtered(list, QString::fromUtf8(c.query))) {
            ids.append(choice.id);
        }
        EXPECT_EQ(str(ids), str(c.ids));
    }
}

TEST(LanguageSearch, CaseFoldingFollowsTheLocale) {
    const std::vector<LanguageChoice> list = {{"x", "Istanbul", "Istanbul", {"Istanbul"}}};
    // In Turkish the capital I folds to the dotless ı, so "ist" does not find it.
    EXPECT_EQ(languagesearch::filtered(list, "ist", QLocale(QLocale::English)).size(), 1u);
    // The pair shows that query and term are folded by the same locale: the dotless query matches,
    // and the dotted one in the next line does not.
    EXPECT_EQ(languagesearch::filtered(list, "ıst", QLocale(QLocale::Turkish)).size(), 1u);
    EXPECT_EQ(languagesearch::filtered(list, "ist", QLocale(QLocale::Turkish)).size(), 0u);
}

TEST(LanguageSearch, TheHighlightFollowsTheQueryAndTheArrowsClamp) {
    const QStringList visible = {"auto", "de", "en", "fr"};
    struct Case {
        const char* name;
        std::optional<QString> highlight;
        int step;
        std::optional<QString> expected;
    };
    // The arrows stop at the ends and do not wrap round. A highlight that the current query has
    // filtered out counts as none, so down starts at the first entry and up at the last.
    const Case cases[] = {
        {"down from the first", "auto", +1, "de"},
        {"down on the last stays", "fr", +1, "fr"},
        {"up on the first stays", "auto", -1, "auto"},
        {"no highlight, down: the first", std::nullopt, +1, "auto"},
        {"no highlight, up: the last", std::nullopt, -1, "fr"},
        {"an invisible highlight, up: the last", "ja", -1, "fr"},
        {"an invisible highlight, down: the first", "ja", +1, "auto"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(languagesearch::movedHighlight(visible, c.highlight, c.step), c.expected);
    }
    // With an empty list the old highlight is returned unchanged, even though it is not visible.
    EXPECT_EQ(languagesearch::movedHighlight({}, std::optional<QString>("de"), +1),
              std::optional<QString>("de"))
        << "nothing visible: nothing moves";

    // A real query moves the highlight to the first match, or to nothing when there is none. A
    // query of spaces counts as blank and returns the entry passed as the last argument.
    EXPECT_EQ(languagesearch::highlightAfterQuery({"en", "fr"}, "e", "de"), std::optional<QString>("en"));
    EXPECT_EQ(languagesearch::highlightAfterQuery({}, "zzz", "de"), std::nullopt);
    EXPECT_EQ(languagesearch::highlightAfterQuery(visible, "  ", "de"), std::optional<QString>("de"));
}

TEST(LanguageSearch, TheAutomaticEntryMatchesOnlyByItsText) {
    LocaleScope scope("en_US");
    const LanguageChoice automatic = automaticSpeechInputChoice();
    EXPECT_EQ(automatic.id, QStringLiteral("auto"));
    // The id "auto" is not among the terms, unlike the codes of the languages, so the entry is
    // found only through its displayed text.
    EXPECT_EQ(automatic.searchTerms, QStringList{L("settings.speech_input_language.auto")});
    const auto speech = speechInputLanguageChoices();
    // "Detect" finds the automatic entry and no language: no divider would be drawn.
    const QStringList ids = languagesearch::visibleIDs({automatic}, speech, "detect");
    EXPECT_EQ(str(ids), "auto");
    // Confirms that the single result above is not merely a language list being left out: the
    // languages themselves have no match for this query.
    EXPECT_TRUE(languagesearch::filtered(speech, "detect").empty());
}
