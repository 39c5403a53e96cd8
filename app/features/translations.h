#pragma once

#include <QLocale>

namespace vantorra::translations {

// Puts the window's translation for `locale` in place, and Qt's own for the standard dialog
// buttons when the system has it. Texts made afterwards come out translated; English stays
// when there is no translation for the locale's languages. Sizes, counts and dates take the
// locale's decimal point and month names along with a translation. Returns whether one was
// loaded.
bool install(const QLocale& locale);

// Takes out what install() put in: texts made afterwards are English again.
void remove();

}  // namespace vantorra::translations
