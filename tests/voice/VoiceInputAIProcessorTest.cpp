// The voice processor between the session and the AI service: which realtime failures reach
// the session, the history attempt's action and failure, and processing into the paste stream.
#include "voice/VoiceInputAIProcessor.h"
#include "../ai/AIServiceFixture.h"
#include "ScriptedVoiceRealtimeClient.h"
#include "shared/SpeechRealtimeClientError.h"
#include "textio/TextReplacementService.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

// Drives the voice processor against scripted realtime clients in place of a real connection. The
// fixture gives the AI service a builder that creates a client for the processor and also keeps it
// in a list, so a test can play the server's side and inspect a client the processor has let go.
// Failures that the processor passes on to the session are collected in order. A test sets whether
// connections are held, calls start, and then works with the newest client in the list.
class VoiceInputAIProcessorTest : public ::testing::Test {
protected:
    VoiceInputAIProcessorTest() {
        ai.service->setRealtimeClientBuilder([this](const SpeechRealtimeClientConfiguration& configuration) {
            auto client = std::make_shared<test::ScriptedVoiceRealtimeClient>(configuration);
            // Copied when the client is built, so a test has to set the flag before it calls
            // start().
            client->holdsConnection = holdsConnection;
            // The pieces join to "Hi there"; the space at the end of the first one must survive
            // for that.
            client->inner.script.pieces = {QStringLiteral("Hi "), QStringLiteral("there")};
            clients.push_back(client);
            return client;
        });
        // The actions built by this fixture set no input language, so tests that find "de" in an
        // action depend on this setting.
        ai.settings.speechInputLanguageCode.set(QStringLiteral("de"));
        processor.setOnStreamingFailure([this](std::exception_ptr error) { reported.push_back(error); });
    }

    static VoiceInputProcessingAction action() {
        VoiceInputProcessingAction action;
        action.rewriteConfig = RewriteConfig::defaults();
        action.createdAt = 1'700'000'000;
        return action;
    }

    // Has to stay above the processor, whose initializer dereferences the service: members are
    // built in the order they are declared.
    test::AIServiceFixture ai;
    bool holdsConnection = false;
    std::vector<std::shared_ptr<test::ScriptedVoiceRealtimeClient>> clients;
    VoiceInputAIProcessor processor{*ai.service, [] { return AIServiceGenerationOptions{}; }};
    std::vector<std::exception_ptr> reported;
};

TEST_F(VoiceInputAIProcessorTest, OnlyTheCurrentClientsSpoiledRecordingIsReported) {
    holdsConnection = true;
    processor.start();
    // Starting again without a cancel builds a second client, which leaves the first one abandoned
    // but still reachable through the list.
    processor.start();
    ASSERT_EQ(clients.size(), 2u);
    auto& abandoned = clients.front();
    auto& current = clients.back();

    const auto failure = std::make_exception_ptr(SpeechRealtimeClientError::bufferLimitExceeded());
    abandoned->reportFailure(failure, true);
    // The abandoned client fails both ways, through a reported failure and through its connection
    // attempt, and neither may reach the session.
    abandoned->resolveConnection(failure);
    test::spin();
    EXPECT_TRUE(reported.empty());

    // A failed ping of the current client leaves the recording usable.
    current->reportFailure(std::make_exception_ptr(SpeechRealtimeClientError::notConnected()), false);
    EXPECT_TRUE(reported.empty());

    current->reportFailure(failure, true);
    ASSERT_EQ(reported.size(), 1u);
    // Exception pointers are equal when they refer to the same exception object, so this shows the
    // original error is handed on, not a new one of the same kind.
    EXPECT_EQ(reported.front(), failure);
}

TEST_F(VoiceInputAIProcessorTest, AConnectionThatFailsToOpenIsReportedOnlyWhenTheRecordingIsSpoiled) {
    struct Case {
        const char* name;
        bool spoils;
        std::size_t reports;
    };
    for (const Case& c : {Case{"refused upgrade", false, 0}, Case{"history audio failed", true, 1}}) {
        SCOPED_TRACE(c.name);
        // The reports are cleared for each row but the clients are not, which is why the row's own
        // client is taken from the back of the list.
        reported.clear();
        holdsConnection = true;
        processor.start();
        auto client = clients.back();
        const auto failure = std::make_exception_ptr(SpeechRealtimeClientError::notConnected());
        if (c.spoils) {
            // The spoiling failure is recorded before the connection attempt ends.
            client->reportFailure(failure, true);
            // Drops the report made by the failure itself, so that the count below covers just
            // what the ending connection attempt adds.
            reported.clear();
        }
        client->resolveConnection(failure);
        ASSERT_TRUE(test::waitUntil([&] { return reported.size() >= c.reports; }));
        // With no reports expected the wait above is satisfied at once, so this is the chance for
        // an unwanted one to appear. In the other row it would bring out a second report.
        test::spin();
        EXPECT_EQ(reported.size(), c.reports);
        processor.cancel();
    }
}

TEST_F(VoiceInputAIProcessorTest, ProcessingAfterCancelFailsWithoutCallingTheService) {
    processor.start();
    auto client = clients.back();
    processor.cancel();
    EXPECT_EQ(client->inner.state(), test::ScriptedSpeechRealtimeClient::State::cancelled);
    const auto failure = test::thrownBy([&] { test::run(processor.process(action(), nullptr)); });
    const auto* error = errorAs<SpeechRealtimeClientError>(failure);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->kind(), SpeechRealtimeClientError::Kind::notConnected);
    // The error alone wouldn't prove that the service was left alone; the client's empty list of
    // submitted actions does.
    EXPECT_TRUE(client->inner.submittedActions().empty());
}

TEST_F(VoiceInputAIProcessorTest, ProcessingStreamsIntoTheOutputAndDropsTheClient) {
    TextReplacementService replacement(
        [](QString) -> QCoro::Task<PasteOutcome> { co_return PasteOutcome::consumed; },
        [](QString) -> QCoro::Task<void> { co_return; }, std::chrono::milliseconds(0));
    auto stream = replacement.makeStream({}, {});
    processor.start();
    processor.appendAudio(QByteArray(640, '\1'));
    test::run(processor.process(action(), stream));
    EXPECT_EQ(stream->text(), QStringLiteral("Hi there"));
    // The processor has let go of its client by now, so the checks below go through the fixture's
    // own reference.
    EXPECT_EQ(processor.client(), nullptr);
    ASSERT_EQ(clients.back()->inner.submittedActions().size(), 1u);
    EXPECT_EQ(clients.back()->inner.submittedActions().front().inputLanguage, QStringLiteral("de"));
    EXPECT_EQ(clients.back()->inner.recordedPCM().size(), 640);
}

TEST_F(VoiceInputAIProcessorTest, TheHistoryAttemptGetsTheActionAndTheFailure) {
    // Without a client nothing happens.
    processor.failHistory(std::make_exception_ptr(SpeechRealtimeClientError::notConnected()), action());
    processor.configureHistory(action());
    EXPECT_TRUE(clients.empty());

    processor.start();
    auto client = clients.back();
    processor.configureHistory(action());
    // The record already exists before audio has been appended, and it carries the action.
    auto records = ai.history.records(ai.clock.now());
    ASSERT_EQ(records.size(), 1u);
    ASSERT_TRUE(records.front().action.has_value());
    EXPECT_EQ(records.front().action->inputLanguage, QStringLiteral("de"));

    client->appendAudio(QByteArray(320, '\2'));
    processor.failHistory(std::make_exception_ptr(SpeechRealtimeClientError::bufferLimitExceeded()),
                          action());
    // Read again because the earlier list was taken before the failure. There must still be one
    // record: failing updates the attempt and doesn't add another.
    records = ai.history.records(ai.clock.now());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.front().status, GenerationHistoryRecord::Status::failed);
    EXPECT_TRUE(records.front().error.has_value());

    // A client without a history record is still settled.
    ai.account.reset();
    processor.start();
    // Confirms the precondition of this last part; with a record present, the settle count below
    // would say nothing about the case without one.
    ASSERT_FALSE(clients.back()->historyIdentity().has_value());
    processor.failHistory(std::make_exception_ptr(SpeechRealtimeClientError::notConnected()), action());
    EXPECT_EQ(clients.back()->inner.settleCalls(), 1);
}

} // namespace
} // namespace quorvane
