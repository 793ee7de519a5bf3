/*
 * Runs the callback URL parser over a table of addresses and compares the outcome with what each
 * row expects. A row states whether the URL is accepted and, if so, which decoded code and state
 * must come out. The rows pin down an exact match of scheme, host and path, and the handling of
 * repeated, empty and encoded query values.
 */
#include "session/WebAuthCallback.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

// The name becomes part of the gtest test name, so it may contain only letters, digits and
// underscores and must be unique. Rejected rows leave out code and state, which are compared only
// after a successful parse.
struct ParseCase {
    const char* name;
    const char* url;
    bool wellFormed;
    const char* code = "";
    const char* state = "";
};

class CallbackParsing : public ::testing::TestWithParam<ParseCase> {};

TEST_P(CallbackParsing, AcceptsOnlyOurCallbackWithCodeAndState) {
    const ParseCase& c = GetParam();
    const auto parsed = parseWebAuthCallbackURL(QString::fromUtf8(c.url));
    // Fatal on a mismatch, since comparing the fields makes no sense when acceptance itself is
    // wrong.
    ASSERT_EQ(parsed.has_value(), c.wellFormed) << c.url;
    if (parsed) {
        EXPECT_EQ(parsed->code, QString::fromUtf8(c.code));
        EXPECT_EQ(parsed->state, QString::fromUtf8(c.state));
    }
}

// The first occurrence of a key decides: "state=&state=s2" is rejected although the second value
// is filled. Percent sequences are decoded as UTF-8, so "a%2Fb%20c" gives "a/b c", but a plus is
// not turned into a space. QUrl lower-cases scheme and host, so the rows with capitals can be
// rejected only by looking at the original text.
INSTANTIATE_TEST_SUITE_P(
    Urls, CallbackParsing,
    ::testing::Values(
        ParseCase{"plain", "quorvane://auth/apple/callback?code=c1&state=s1", true, "c1", "s1"},
        ParseCase{"order_and_extras", "quorvane://auth/apple/callback?x=1&state=s1&code=c1#frag", true, "c1",
                  "s1"},
        ParseCase{"first_code_wins", "quorvane://auth/apple/callback?code=first&code=second&state=s", true,
                  "first", "s"},
        ParseCase{"decoded_values", "quorvane://auth/apple/callback?code=a%2Fb%20c&state=%E2%9C%93", true,
                  "a/b c", "\xE2\x9C\x93"},
        ParseCase{"plus_stays_plus", "quorvane://auth/apple/callback?code=a+b&state=s", true, "a+b", "s"},
        ParseCase{"empty_code", "quorvane://auth/apple/callback?code=&state=s1", false},
        ParseCase{"code_without_value", "quorvane://auth/apple/callback?code&state=s1", false},
        ParseCase{"no_state", "quorvane://auth/apple/callback?code=c1", false},
        ParseCase{"state_without_value", "quorvane://auth/apple/callback?code=c1&state", false},
        ParseCase{"first_state_empty", "quorvane://auth/apple/callback?code=c1&state=&state=s2", false},
        ParseCase{"no_query", "quorvane://auth/apple/callback", false},
        ParseCase{"scheme_case", "Quorvane://auth/apple/callback?code=c1&state=s1", false},
        ParseCase{"scheme_upper", "QUORVANE://auth/apple/callback?code=c1&state=s1", false},
        ParseCase{"host_case", "quorvane://AUTH/apple/callback?code=c1&state=s1", false},
        ParseCase{"other_host", "quorvane://login/apple/callback?code=c1&state=s1", false},
        ParseCase{"longer_host", "quorvane://authx/apple/callback?code=c1&state=s1", false},
        ParseCase{"host_with_port", "quorvane://auth:80/apple/callback?code=c1&state=s1", false},
        ParseCase{"user_info", "quorvane://evil@auth/apple/callback?code=c1&state=s1", false},
        ParseCase{"other_path", "quorvane://auth/apple/callback/x?code=c1&state=s1", false},
        ParseCase{"trailing_slash", "quorvane://auth/apple/callback/?code=c1&state=s1", false},
        ParseCase{"other_scheme", "https://auth/apple/callback?code=c1&state=s1", false},
        ParseCase{"space_in_text", "quorvane://auth/apple/callback?code=c 1&state=s1", false},
        ParseCase{"empty", "", false}),
    [](const ::testing::TestParamInfo<ParseCase>& paramInfo) { return std::string(paramInfo.param.name); });

} // namespace
} // namespace quorvane
