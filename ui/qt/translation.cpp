/*
 * Chooses the display language from the locale name and installs the program's Qt translation,
 * then Qt's own where it loads. It also hands the core a translator that looks phrases up by
 * context and source. English is used when the language is English or the program's file fails to
 * load.
 */
#include "ui/qt/translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "ui/core/settings/language_code.h"
#include "ui/core/text/phrases.h"

namespace qv::ui {

QString locale_language(const std::string& locale_name) {
  // Cuts at the first territory, codeset or modifier mark: "de_AT.UTF-8" gives "de", "sr@latin"
  // gives "sr".
  const std::string name = locale_name.substr(0, locale_name.find_first_of("_.@"));
  if (name.empty() || name == "C" || name == "POSIX") return "en";
  return QString::fromStdString(name).toLower();
}

QString install_translations(QCoreApplication& app, const std::string& program_folder) {
  const QString language = locale_language(user_locale_name());
  auto* own = new QTranslator(&app);
  // For "en" the load is never tried, thanks to the short-circuit.
  const bool translated_here =
      language != "en" &&
      own->load("quaverly_" + language, QString::fromStdString(program_folder + "translations"));
  if (!translated_here) {
    delete own;
    // Without the program's own file, Qt's translations are skipped too and the core gets no
    // translator.
    set_translator(nullptr, u"en");
    return "en";
  }
  app.installTranslator(own);
  // Qt's own texts (a line edit's edit menu) in the same language, where Qt has them.
  auto* qt = new QTranslator(&app);
  if (qt->load("qtbase_" + language, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    app.installTranslator(qt);
  } else {
    delete qt;
  }
  // Numbers and dates from QLocale then follow the chosen language.
  QLocale::setDefault(QLocale(language));
  set_translator(
      [](const Phrase& phrase, int n) {
        // The core puts the number in itself.
        (void)n;
        return QCoreApplication::translate(phrase.context, phrase.source).toStdU16String();
      },
      language.toStdU16String());
  return language;
}

}  // namespace qv::ui
