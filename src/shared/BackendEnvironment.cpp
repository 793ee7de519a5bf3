#include "shared/BackendEnvironment.h"

#include "core/BundleInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace quorvane {

QString BackendEnvironment::rawValue() const {
    switch (m_value) {
    case local:
        return QStringLiteral("local");
    case staging:
        return QStringLiteral("staging");
    case production:
        return QStringLiteral("production");
    }
    return {};
}

std::optional<BackendEnvironment>
BackendEnvironment::fromInfoPlistValue(const std::optional<QString>& value) {
    if (!value) {
        return std::nullopt;
    }
    const QString normalized = value->trimmed().toLower();
    if (normalized == QLatin1String("staging")) {
        return BackendEnvironment(staging);
    }
    if (normalized == QLatin1String("production")) {
        return BackendEnvironment(production);
    }
    return std::nullopt;
}

BackendEnvironment BackendEnvironment::current() {
    if (auto named = fromInfoPlistValue(backendEnvironmentInfoValue())) {
        return *named;
    }
    const auto kind = currentAppStoreReceiptKind();
    if (kind && kind->trimmed().toLower() == QLatin1String("receipt")) {
        return production;
    }
    return staging;
}

std::optional<QString> backendEnvironmentInfoValue() {
    return BundleInfo::value(QStringLiteral("QuorvaneBackendEnvironment"));
}

std::optional<QString> appStoreReceiptKind(const std::optional<QString>& receiptPath,
                                           const QString& bundlePath,
                                           const std::function<bool(const QString&)>& fileExists) {
    if (receiptPath && fileExists(*receiptPath)) {
        const QString name = QFileInfo(*receiptPath).fileName().trimmed().toLower();
        if (!name.isEmpty()) {
            return name;
        }
    }
    if (bundlePath.isEmpty()) {
        return std::nullopt;
    }
    // The receipt of an outer application bundle in which ours lies two levels deep.
    QString outer = QDir::cleanPath(bundlePath);
    for (int i = 0; i < 2; ++i) {
        const int slash = outer.lastIndexOf(QLatin1Char('/'));
        if (slash < 0) {
            return std::nullopt;
        }
        outer.truncate(slash);
    }
    if (QFileInfo(outer).suffix().toLower() != QLatin1String("app")) {
        return std::nullopt;
    }
    if (fileExists(outer + QStringLiteral("/StoreKit/sandboxReceipt"))) {
        return QStringLiteral("sandboxreceipt");
    }
    if (fileExists(outer + QStringLiteral("/StoreKit/receipt"))) {
        return QStringLiteral("receipt");
    }
    return std::nullopt;
}

std::optional<QString> currentAppStoreReceiptKind() {
    const QString bundle = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    return appStoreReceiptKind(std::nullopt, bundle,
                               [](const QString& path) { return QFileInfo(path).isFile(); });
}

QString currentAppEnvironmentName(bool debugBuild, const std::optional<QString>& receiptKind,
                                  const std::optional<QString>& infoPlistValue) {
    if (debugBuild) {
        return QStringLiteral("debug");
    }
    if (auto named = BackendEnvironment::fromInfoPlistValue(infoPlistValue)) {
        return named->rawValue();
    }
    if (!receiptKind) {
        return QStringLiteral("release");
    }
    const QString kind = receiptKind->trimmed().toLower();
    if (kind == QLatin1String("receipt")) {
        return QStringLiteral("production");
    }
    if (kind == QLatin1String("sandboxreceipt")) {
        return QStringLiteral("testflight");
    }
    return QStringLiteral("release");
}

} // namespace quorvane
