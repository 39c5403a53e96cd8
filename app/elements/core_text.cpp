/*
 * Looks up the installed translation of an English label at run time. The table of literals is
 * never read by the lookup; it only puts the texts where the translation tools find them.
 */
#include "elements/core_text.h"

#include <QCoreApplication>

namespace vantorra {
namespace {

// Lookups match on context and source text together, so this must equal the context spelled out in
// each entry below; otherwise the English text would come back.
constexpr const char* kContext = "vantorra::CoreText";

// Listed for lupdate; each must read exactly as the core returns it.
[[maybe_unused]] constexpr const char* kLabels[] = {
    QT_TRANSLATE_NOOP("vantorra::CoreText", "App & system caches"),
    QT_TRANSLATE_NOOP("vantorra::CoreText", "Browser caches"),
    QT_TRANSLATE_NOOP("vantorra::CoreText", "Dev build artifacts"),
    QT_TRANSLATE_NOOP("vantorra::CoreText", "Package-manager caches"),
    QT_TRANSLATE_NOOP("vantorra::CoreText", "Trash"),
    QT_TRANSLATE_NOOP("vantorra::CoreText", "Logs & crash reports"),
    QT_TRANSLATE_NOOP("vantorra::CoreText", "Temporary files"),
    QT_TRANSLATE_NOOP("vantorra::CoreText", "Old large downloads"),
    QT_TRANSLATE_NOOP("vantorra::CoreText", "Duplicate files"),
    QT_TRANSLATE_NOOP("vantorra::CoreText", "Orphaned app leftovers"),
    QT_TRANSLATE_NOOP("vantorra::CoreText", "Old screenshots & recordings"),
    QT_TRANSLATE_NOOP("vantorra::CoreText", "Old large files"),
    QT_TRANSLATE_NOOP("vantorra::CoreText", "Safe to reclaim"),
    QT_TRANSLATE_NOOP("vantorra::CoreText", "Review first"),
    QT_TRANSLATE_NOOP("vantorra::CoreText", "other file system — not scanned"),
    QT_TRANSLATE_NOOP("vantorra::CoreText", "excluded — not scanned"),
    QT_TRANSLATE_NOOP("vantorra::CoreText", "Light"),
    QT_TRANSLATE_NOOP("vantorra::CoreText", "Dark"),
    QT_TRANSLATE_NOOP("vantorra::CoreText", "Auto"),
};

}  // namespace

QString coreText(std::string_view english) {
    // A string_view need not end in a null character, but translate() reads a C string, so the
    // text is copied first. With no translation found, translate() returns the source text.
    const std::string key(english);
    return QCoreApplication::translate(kContext, key.c_str());
}

}  // namespace vantorra
