/*
 * Finds the encoder library by trying folders in order and keeps the first one whose function
 * table passes the checks. Each rejected candidate leaves a reason, and these are joined into the
 * failure text only if no folder works. The loader puts this search off until its first module()
 * call and keeps the outcome.
 */
#include "ai/aacmodule/AacEncoderModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <dlfcn.h>

namespace quorvane {

QStringList AacEncoderModule::defaultFolders() {
    const QString executableFolder = QCoreApplication::applicationDirPath();
    QStringList folders;
    // An empty folder would turn the relative entry into a path from the file system root.
    if (!executableFolder.isEmpty()) {
        folders << executableFolder
                << QDir::cleanPath(executableFolder + QStringLiteral("/" QUORVANE_AAC_MODULE_RELATIVE_DIR));
    }
    folders << QStringLiteral(QUORVANE_AAC_MODULE_INSTALL_DIR);
#ifdef QUORVANE_AAC_MODULE_BUILD_DIR
    folders << QStringLiteral(QUORVANE_AAC_MODULE_BUILD_DIR);
#endif
    folders.removeDuplicates();
    return folders;
}

AacEncoderModuleLoader::AacEncoderModuleLoader(QStringList folders) : m_folders(std::move(folders)) {}

// A failed search is kept as well: the constructor reports through failure() instead of throwing,
// so later calls return the same result without searching again.
const AacEncoderModule& AacEncoderModuleLoader::module() const {
    std::call_once(m_loaded, [this] { m_module = std::make_unique<const AacEncoderModule>(m_folders); });
    return *m_module;
}

AacEncoderModule::AacEncoderModule(const QStringList& folders) {
    QStringList reasons;
    for (const QString& folder : folders) {
        const QString candidate = folder + QLatin1Char('/') + QLatin1String(fileName);
        if (!QFile::exists(candidate)) {
            reasons << candidate + QStringLiteral(": not found");
            continue;
        }
        // RTLD_LOCAL: the codec libraries' symbols stay the module's own.
        void* handle = ::dlopen(QFile::encodeName(candidate).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            reasons << QString::fromLocal8Bit(::dlerror());
            continue;
        }
        auto entry = reinterpret_cast<QuorvaneAacModuleEntry>(::dlsym(handle, QUORVANE_AAC_MODULE_ENTRY));
        const QuorvaneAacModule* functions = entry ? entry() : nullptr;
        // A larger table is accepted, a smaller one is not: where the table takes 16 bytes, a size
        // of 24 passes and 8 fails.
        if (!functions || functions->version != QUORVANE_AAC_MODULE_VERSION ||
            functions->size < sizeof(QuorvaneAacModule) || !functions->encode) {
            reasons << candidate + QStringLiteral(": not a matching encoder module");
            ::dlclose(handle);
            continue;
        }
        // The handle stays open because the function table lives inside the library; pointers from
        // functions() are invalid once this object is destroyed.
        m_handle = handle;
        m_functions = functions;
        m_path = candidate;
        return;
    }
    m_failure = QStringLiteral("the AAC encoder module could not be loaded (") +
                reasons.join(QStringLiteral("; ")) + QLatin1Char(')');
}

AacEncoderModule::~AacEncoderModule() {
    if (m_handle) {
        ::dlclose(m_handle);
    }
}

} // namespace quorvane
