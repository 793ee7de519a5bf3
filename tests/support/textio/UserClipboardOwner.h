#pragma once

// The user's own clipboard in a desktop test: another process (the test clipboard owner) owns
// the CLIPBOARD selection with one UTF-8 text, as the user's editor would, so that a capture or
// paste that borrows the clipboard has to give exactly that back.

#include "platform/Pasteboard.h"
#include "support/TestSupport.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>

namespace quorvane::test {

class UserClipboardOwner {
public:
    // `ownerProgram`: the test clipboard owner's path; `folder`: where its text file goes.
    UserClipboardOwner(QString ownerProgram, QString folder)
        : m_program(std::move(ownerProgram)), m_folder(std::move(folder)) {}
    ~UserClipboardOwner() { stop(); }

    static QByteArray text() { return QByteArrayLiteral("the user's own clipboard \xE2\x9C\x93"); }

    void start() {
        using namespace std::chrono_literals;
        const QString path = m_folder + QStringLiteral("/clipboard.txt");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text());
        file.close();
        m_process = std::make_unique<QProcess>();
        m_process->start(m_program, {QStringLiteral("UTF8_STRING=") + path});
        ASSERT_TRUE(waitUntil([&] { return m_process->canReadLine(); }, 5s));
        ASSERT_EQ(m_process->readLine().trimmed(), QByteArray("ready"));
    }

    void stop() {
        if (m_process) {
            m_process->kill();
            m_process->waitForFinished(3000);
            m_process.reset();
        }
    }

    qint64 processId() const { return m_process ? m_process->processId() : 0; }

    // The clipboard holds the user's text again, and only it.
    static void expectBack(Pasteboard& pasteboard) {
        const auto items = run(pasteboard.readItems({}));
        ASSERT_EQ(items.size(), 1u);
        const auto& representations = items.front().representations;
        const auto found = std::find_if(representations.begin(), representations.end(), [](const auto& r) {
            return r.type == QStringLiteral("UTF8_STRING");
        });
        ASSERT_NE(found, representations.end());
        EXPECT_EQ(found->data, text());
    }

private:
    QString m_program;
    QString m_folder;
    std::unique_ptr<QProcess> m_process;
};

} // namespace quorvane::test
