/*
 * Shows a round account picture fetched over the network, a spinner while it loads, and a drawn
 * person when there is no picture or the load failed. setUrl() begins a load, startLoad() gathers
 * the body in m_received under a byte limit, finishLoad() checks and decodes it, and paintEvent()
 * draws according to m_phase. m_reply marks the one current transfer; handlers compare their reply
 * with it, so a replaced transfer cannot change what is shown.
 */
#include "session/ui/SidebarAvatarView.h"

#include <QBuffer>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace quorvane {

SidebarAvatarView::SidebarAvatarView(QWidget* parent)
    : QWidget(parent), m_network(new QNetworkAccessManager(this)), m_spinner(new QTimer(this)) {
    setFixedSize(28, 28);
    // A picture address is outside input: no cookies, no cache shared with the backend client,
    // and never the backend token.
    m_network->setCookieJar(nullptr);
    m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    m_spinner->setInterval(100);
    connect(m_spinner, &QTimer::timeout, this, [this] {
        // Twelve steps of 100 ms make one turn in 1.2 seconds.
        m_spinnerStep = (m_spinnerStep + 1) % 12;
        update();
    });
}

SidebarAvatarView::~SidebarAvatarView() {
    if (m_reply) {
        m_reply->abort();
    }
}

// An unchanged address is not fetched again, even after a failure. A failed one is retried only
// once another value, which may be none, has been set in between.
void SidebarAvatarView::setUrl(const std::optional<QUrl>& url) {
    if (url == m_url && m_phase != Phase::empty) {
        return;
    }
    if (url == m_url && !url) {
        return;
    }
    m_url = url;
    startLoad();
}

// Affects only the placeholder's look; the picture is neither dropped nor reloaded.
void SidebarAvatarView::setLoggedIn(bool loggedIn) {
    if (m_loggedIn != loggedIn) {
        m_loggedIn = loggedIn;
        update();
    }
}

// Phase changes go through here so that the spinner's timer runs only while loading. The signal
// comes last and is sent even if the phase is the same as before, so callers must have m_picture
// and m_reply settled first.
void SidebarAvatarView::setPhase(Phase phase) {
    m_phase = phase;
    if (phase == Phase::loading) {
        m_spinner->start();
    } else {
        m_spinner->stop();
    }
    update();
    Q_EMIT phaseChanged(phase);
}

void SidebarAvatarView::startLoad() {
    if (m_reply) {
        QNetworkReply* old = m_reply;
        // Let go of the old reply before aborting it: abort() can emit finished at once, and that
        // must not reach this view while the next load is being set up.
        m_reply = nullptr;
        old->disconnect(this);
        old->abort();
        old->deleteLater();
    }
    m_picture = QImage();
    m_received.clear();
    if (!m_url) {
        setPhase(Phase::empty);
        return;
    }
    const QString scheme = m_url->scheme();
    // An address that cannot be fetched fails here without any network traffic.
    if (!m_url->isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")) ||
        m_url->host().isEmpty()) {
        setPhase(Phase::failed);
        return;
    }
    QNetworkRequest request(*m_url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // Too many redirects, or 20 seconds without data, end the reply with an error, which
    // finishLoad() turns into the failed phase.
    request.setMaximumRedirectsAllowed(5);
    request.setTransferTimeout(20000);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    QNetworkReply* reply = m_network->get(request);
    m_reply = reply;
    setPhase(Phase::loading);
    // Ends a transfer that breaks the byte limit. Disconnecting before abort() keeps finishLoad()
    // from running for it, so the failed phase is reported once.
    const auto tooLarge = [this, reply] {
        if (reply != m_reply) {
            return;
        }
        m_received.clear();
        reply->disconnect(this);
        m_reply = nullptr;
        reply->abort();
        reply->deleteLater();
        setPhase(Phase::failed);
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, tooLarge] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // Refuses early when the server announces too much. The header may be absent or wrong, so
        // the bytes are counted as they arrive as well.
        if (length.isValid() && length.toLongLong() > maximumPictureBytes) {
            tooLarge();
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, tooLarge] {
        if (reply != m_reply) {
            return;
        }
        // Reads at most one byte past the limit, enough to tell "exactly full" from "too large"
        // without storing more. With 10 bytes of room left it asks for 11, and receiving all 11
        // breaks the limit.
        m_received += reply->read(maximumPictureBytes + 1 - m_received.size());
        if (m_received.size() > maximumPictureBytes || reply->bytesAvailable() > 0) {
            tooLarge();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finishLoad(reply); });
}

void SidebarAvatarView::finishLoad(QNetworkReply* reply) {
    // Scheduled before the check below, so a reply that is no longer current is freed too.
    reply->deleteLater();
    if (reply != m_reply) {
        return;
    }
    m_reply = nullptr;
    if (reply->error() != QNetworkReply::NoError) {
        setPhase(Phase::failed);
        return;
    }
    // Takes what is left unread at the end, under the same limit as the readyRead handler.
    m_received += reply->read(maximumPictureBytes + 1 - m_received.size());
    if (m_received.size() > maximumPictureBytes) {
        m_received.clear();
        setPhase(Phase::failed);
        return;
    }
    QBuffer buffer(&m_received);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The dimensions are asked for before decoding, because a small file can unpack into a huge
    // image. A format that does not report its size counts as failed.
    const QSize size = reader.size();
    QImage image;
    if (size.isValid() && size.width() <= maximumPictureSide && size.height() <= maximumPictureSide) {
        image = reader.read();
    }
    m_received.clear();
    if (image.isNull()) {
        setPhase(Phase::failed);
        return;
    }
    m_picture = std::move(image);
    setPhase(Phase::loaded);
}

void SidebarAvatarView::drawPlaceholder(QPainter& painter, const QRectF& box) const {
    // "person.crop.circle": a head and shoulders in a circle; filled and accent-coloured while
    // signed in, an outline in the secondary colour otherwise.
    const QColor colour =
        m_loggedIn ? palette().color(QPalette::Highlight) : palette().color(QPalette::PlaceholderText);
    // In the 28-pixel box the circle spans 4 to 24. The head is centred at y = 11.6 with radius
    // 3.4; the shoulders start at 16.4 and would reach 26.4, so they are cut to the circle.
    const qreal side = 20.0;
    const QRectF circle(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    QPainterPath person;
    person.addEllipse(QPointF(circle.center().x(), circle.top() + side * 0.38), side * 0.17, side * 0.17);
    QPainterPath shoulders;
    shoulders.addEllipse(
        QRectF(circle.center().x() - side * 0.32, circle.top() + side * 0.62, side * 0.64, side * 0.5));
    QPainterPath circlePath;
    circlePath.addEllipse(circle);
    person = person.united(shoulders.intersected(circlePath));
    if (m_loggedIn) {
        // The person is a hole in the filled disc, so the button-coloured background shows through
        // it.
        QPainterPath filled = circlePath.subtracted(person);
        painter.fillPath(filled, colour);
    } else {
        painter.setPen(QPen(colour, 1.5));
        painter.setBrush(Qt::NoBrush);
        // The inset is half the pen width, which keeps the stroke inside the 20-pixel circle.
        painter.drawEllipse(circle.adjusted(0.75, 0.75, -0.75, -0.75));
        painter.drawPath(person);
    }
}

void SidebarAvatarView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    QPainterPath clip;
    clip.addEllipse(box);
    painter.setClipPath(clip);
    painter.fillPath(clip, palette().color(QPalette::Button));
    switch (m_phase) {
    case Phase::loaded: {
        // Scales in device pixels to cover the box, then takes the middle. At ratio 2 the box is
        // 56 pixels wide, so a 400 by 200 picture becomes 112 by 56 and the crop starts at x = 28,
        // y = 0.
        const QImage scaled = m_picture.scaled(size() * devicePixelRatioF(), Qt::KeepAspectRatioByExpanding,
                                               Qt::SmoothTransformation);
        const QRectF source((scaled.width() - box.width() * devicePixelRatioF()) / 2,
                            (scaled.height() - box.height() * devicePixelRatioF()) / 2,
                            box.width() * devicePixelRatioF(), box.height() * devicePixelRatioF());
        painter.drawImage(box, scaled, source);
        break;
    }
    case Phase::loading: {
        QColor colour = palette().color(QPalette::PlaceholderText);
        painter.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap));
        const QRectF arc = QRectF(box.center().x() - 6, box.center().y() - 6, 12, 12);
        // Angles are in sixteenths of a degree and negative ones run clockwise. Step 3 starts the
        // three-quarter arc at -90 degrees, the bottom of the circle.
        painter.drawArc(arc, -m_spinnerStep * 30 * 16, 270 * 16);
        break;
    }
    case Phase::empty:
    case Phase::failed:
        drawPlaceholder(painter, box);
        break;
    }
    // The outline is drawn unclipped over every phase, inset by half its width to stay within the
    // widget.
    painter.setClipping(false);
    QColor separator = palette().color(QPalette::Mid);
    separator.setAlphaF(0.35);
    painter.setPen(QPen(separator, 0.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(box.adjusted(0.25, 0.25, -0.25, -0.25));
}

} // namespace quorvane
