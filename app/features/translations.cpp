#include "features/translations.h"

#include "util/format.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

namespace vantorra::translations {
namespace {

std::unique_ptr<QTranslator>& windowTranslator() {
    static std::unique_ptr<QTranslator> t;
    return t;
}

std::unique_ptr<QTranslator>& qtTranslator() {
    static std::unique_ptr<QTranslator> t;
    return t;
}

}  // namespace

bool install(const QLocale& locale) {
    remove();
    // The .qm files are compiled into the library, so an installed package finds them too.
    auto own = std::make_unique<QTranslator>();
    if (!own->load(locale, QStringLiteral("vantorra"), QStringLiteral("_"),
                   QStringLiteral(":/i18n")))
        return false;
    QCoreApplication::installTranslator(own.get());
    windowTranslator() = std::move(own);
    // Sizes and dates follow the language's conventions (decimal comma, month names) only
    // along with its texts, so English keeps one fixed form.
    Format::setLocale(locale);
    auto qt = std::make_unique<QTranslator>();
    if (qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(qt.get());
        qtTranslator() = std::move(qt);
    }
    return true;
}

void remove() {
    Format::setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    for (auto* t : {&windowTranslator(), &qtTranslator()}) {
        if (!*t) continue;
        QCoreApplication::removeTranslator(t->get());
        t->reset();
    }
}

}  // namespace vantorra::translations
