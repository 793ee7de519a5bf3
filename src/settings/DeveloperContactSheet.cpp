/*
 * Builds the whole dialog once, in the constructor, as a padded content column above a separator
 * and a footer with two buttons. The picture is read from disk or resources at that moment, and
 * the result decides whether the column gets an image label or a failure text. After that the only
 * state that changes is the copy flag and the copy button's title, both set by the copy slot.
 * Closing goes through QDialog::reject.
 */
#include "settings/DeveloperContactSheet.h"

#include "core/Localization.h"
#include "settings/SettingsLook.h"
#include "settings/SettingsSeparator.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvane {
namespace {

// Plain text format keeps Qt from reading a localized string as rich text, and word wrap lets long
// translations grow downwards inside the fixed width.
QLabel* plainLabel(const QString& text, SettingsLook::Text font, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(SettingsLook::font(font));
    return label;
}

// The code drawn sharp (no smoothing: it is meant to be scanned), with rounded corners.
QPixmap roundedCode(const QImage& image, QSize bound, qreal ratio) {
    // Fits the image inside the bound without distortion, enlarging small ones too: a 400 by 400
    // image in 190 by 255 becomes 190 by 190. At a ratio of 2 the pixmap then holds 380 by 380
    // real pixels.
    const QSize fitted = image.size().scaled(bound, Qt::KeepAspectRatio);
    QPixmap result(fitted * ratio);
    // Set before the painter opens, so that drawing below uses logical units: the clip and the
    // target rectangle are both the fitted size, whatever the ratio.
    result.setDevicePixelRatio(ratio);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(fitted)), 12, 12);
    painter.setClipPath(clip);
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(fitted)), image);
    return result;
}

} // namespace

DeveloperContactSheet::DeveloperContactSheet(QString contactID, QString imagePath, QWidget* parent)
    : QDialog(parent), m_contactID(std::move(contactID)) {
    setModal(true);
    setWindowTitle(L(QStringLiteral("cocreation.title")));
    setFixedSize(500, 610);
    setAutoFillBackground(true);
    // Closing only hides the sheet, so didCopyContactID() can still be asked afterwards; deletion
    // is left to the parent or the creator.
    setAttribute(Qt::WA_DeleteOnClose, false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    auto* title = plainLabel(L(QStringLiteral("cocreation.title")), SettingsLook::Text::title2, content);
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    auto* intro = new QVBoxLayout;
    intro->setSpacing(7);
    intro->addWidget(
        plainLabel(L(QStringLiteral("cocreation.intro_title")), SettingsLook::Text::headline, content));
    auto* body = plainLabel(L(QStringLiteral("cocreation.intro_body")), SettingsLook::Text::body, content);
    setTextRole(body, textRole::secondary);
    intro->addWidget(body);
    column->addLayout(intro);

    // read() returns a null image when the file is missing or can't be decoded. Exactly one of
    // m_image and m_imageFailure is set here, and the other stays null.
    QImageReader reader(imagePath);
    const QImage code = reader.read();
    if (!code.isNull()) {
        m_image = new QLabel(content);
        m_image->setPixmap(roundedCode(code, QSize(190, 255), devicePixelRatioF()));
        m_image->setAlignment(Qt::AlignCenter);
        m_image->setAccessibleName(L(QStringLiteral("cocreation.title")));
        column->addWidget(m_image, 0, Qt::AlignHCenter);
    } else {
        m_imageFailure =
            plainLabel(L(QStringLiteral("cocreation.qr_failed")), SettingsLook::Text::body, content);
        m_imageFailure->setAlignment(Qt::AlignCenter);
        setTextRole(m_imageFailure, textRole::secondary);
        column->addWidget(m_imageFailure, 0, Qt::AlignHCenter);
    }
    // The sheet has a fixed height, so this stretch takes up what the texts and the picture leave
    // over and keeps them at the top.
    column->addStretch(1);
    layout->addWidget(content, 1);
    layout->addWidget(new SettingsSeparator(this));

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(16, 16, 16, 16);
    footer->setSpacing(10);
    footer->addStretch(1);
    m_copy = new QPushButton(L(QStringLiteral("cocreation.copy_wechat")), this);
    m_copy->setProperty("buttonRole", QStringLiteral("prominent"));
    // Push buttons in a QDialog are auto-default unless told otherwise; with this off on both,
    // Return doesn't trigger copy or close.
    m_copy->setAutoDefault(false);
    m_copy->setMinimumHeight(30);
    m_close = new QPushButton(L(QStringLiteral("common.close")), this);
    m_close->setAutoDefault(false);
    m_close->setMinimumHeight(30);
    markSettingsControl(m_copy);
    markSettingsControl(m_close);
    footer->addWidget(m_copy);
    footer->addWidget(m_close);
    layout->addLayout(footer);

    connect(m_copy, &QPushButton::clicked, this, &DeveloperContactSheet::copyContactID);
    // Escape closes a dialog already (QDialog::reject).
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
}

// Can run repeatedly: each call writes the id again, while the flag and the title stay as the
// first call left them.
void DeveloperContactSheet::copyContactID() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(m_contactID);
    m_didCopy = true;
    m_copy->setText(L(QStringLiteral("cocreation.copied")));
}

} // namespace quorvane
