#pragma once

// The clickable rows of the about page: a title, an optional detail at the trailing side (cut
// in the middle when long), optional leading and trailing symbols; the destructive role draws
// the leading symbol and title in red. The link row opens an address through the program's URL
// opener, but only an https, http or mailto address; the action row runs its action. Titles
// and details are shown as given, never as markup. Main thread only; the opener must outlive
// the row.

#include <QAbstractButton>
#include <QString>
#include <functional>
#include <optional>

namespace quorvane {

class ElidedText;
class UrlOpener;

class AboutRowButton : public QAbstractButton {
    Q_OBJECT
public:
    AboutRowButton(QString title, std::optional<QString> detail, std::optional<QString> leadingSystemImage,
                   std::optional<QString> trailingSystemImage, bool destructive, std::function<void()> action,
                   QWidget* parent = nullptr);

    const QString& title() const { return m_title; }
    const std::optional<QString>& detail() const { return m_detail; }
    ElidedText* detailText() const { return m_detailText; }
    ElidedText* titleText() const { return m_titleText; }

    // The title alone, or title + ", " + detail.
    static QString accessibilityLabel(const QString& title, const std::optional<QString>& detail);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    std::optional<QString> m_detail;
    ElidedText* m_titleText = nullptr;
    ElidedText* m_detailText = nullptr;
};

class AboutLinkRow final : public AboutRowButton {
    Q_OBJECT
public:
    AboutLinkRow(QString title, std::optional<QString> detail, QString urlString, UrlOpener& opener,
                 QWidget* parent = nullptr);
    const QString& urlString() const { return m_urlString; }
    // Opens the address when it may be opened; returns whether it was handed to the opener.
    bool openLink();

private:
    QString m_urlString;
    UrlOpener& m_opener;
};

class AboutActionRow final : public AboutRowButton {
    Q_OBJECT
public:
    AboutActionRow(QString title, std::optional<QString> detail, std::function<void()> action,
                   QWidget* parent = nullptr);
};

} // namespace quorvane
