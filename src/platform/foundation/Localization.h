#pragma once

#include <QString>

class QLocale;

namespace foundation {

// The one translation context of the program's user-visible texts.
inline constexpr char kTranslationContext[] = "Vantroc";

// The translation of `english` for the installed language; `english` itself
// is the lookup key and the text shown when no translation is installed.
QString localized(const char* english);

// Loads translations/vantroc_<locale>.qm (e.g. vantroc_pt_BR), else
// translations/vantroc_<language>.qm (vantroc_pt), from the application's
// resources and installs it in place of any translation installed earlier.
// Returns false, leaving the English texts, when there is no such file or it
// cannot be read.
bool installTranslations(const QLocale& locale);

} // namespace foundation
