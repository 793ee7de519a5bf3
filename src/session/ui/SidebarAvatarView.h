#pragma once

#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace quorvane {

// The round account picture of the sidebar: loads the picture at `url` by itself and shows a
// person placeholder when there is none or it cannot be had. The request carries no
// credentials (it goes to whatever host the profile names), follows only http(s), and stops at
// maximumPictureBytes.
class SidebarAvatarView : public QWidget {
    Q_OBJECT
public:
    enum class Phase { empty, loading, loaded, failed };

    static constexpr qint64 maximumPictureBytes = 5 * 1024 * 1024;
    static constexpr int maximumPictureSide = 4096;

    explicit SidebarAvatarView(QWidget* parent = nullptr);
    ~SidebarAvatarView() override;

    // A changed address starts a new load; the same address keeps what is shown.
    void setUrl(const std::optional<QUrl>& url);
    void setLoggedIn(bool loggedIn);

    const std::optional<QUrl>& url() const { return m_url; }
    bool isLoggedIn() const { return m_loggedIn; }
    Phase phase() const { return m_phase; }
    const QImage& picture() const { return m_picture; }
    // Whether the placeholder shows now, and whether it is the filled (signed-in) one.
    bool showsPlaceholder() const { return m_phase == Phase::empty || m_phase == Phase::failed; }
    bool placeholderIsFilled() const { return m_loggedIn; }

    QSize sizeHint() const override { return {28, 28}; }

Q_SIGNALS:
    void phaseChanged(quorvane::SidebarAvatarView::Phase phase);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void startLoad();
    void finishLoad(QNetworkReply* reply);
    void setPhase(Phase phase);
    void drawPlaceholder(class QPainter& painter, const QRectF& box) const;

    std::optional<QUrl> m_url;
    bool m_loggedIn = false;
    Phase m_phase = Phase::empty;
    QImage m_picture;
    QByteArray m_received;
    QPointer<QNetworkReply> m_reply;
    QNetworkAccessManager* m_network = nullptr;
    QTimer* m_spinner = nullptr;
    int m_spinnerStep = 0;
};

} // namespace quorvane
