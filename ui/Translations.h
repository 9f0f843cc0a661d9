#pragma once

/// Qt's own texts (file dialogs, the text editors' context menu, standard buttons) in
/// Chinese, as the rest of the interface is.
namespace Translations {

/// Installs Qt's simplified Chinese translations on the application, once; false when the
/// translation files are not installed (Debian's qt6-translations-l10n).
bool install();

} // namespace Translations
