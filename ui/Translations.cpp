#include "Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace Translations {

bool install()
{
    // Alive as long as the application; installed once however often this is called.
    static QTranslator *const qt = [] {
        auto *translator = new QTranslator(QCoreApplication::instance());
        if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qt"), QStringLiteral("_"),
                              QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            delete translator;
            return static_cast<QTranslator *>(nullptr);
        }
        QCoreApplication::installTranslator(translator);
        return translator;
    }();
    return qt != nullptr;
}

} // namespace Translations
