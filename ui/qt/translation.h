// The program's language: the user's (LC_ALL, else LC_MESSAGES, else LANG, as every program
// reads it) when the program has a translation for it, else English. The translations are Qt's
// .qm files in translations/ beside the program (quaverly_de.qm), and Qt's own for its
// standard texts where they are installed. The core's phrases and the song pages follow the
// same choice.
#pragma once

#include <QString>
#include <string>

class QCoreApplication;

namespace qv::ui {

// The language part of a locale name ("de" of "de_AT.UTF-8"); "en" for "C", "POSIX" or none.
QString locale_language(const std::string& locale_name);

// Loads and installs the translations for the user's language into app and gives the core its
// translator. program_folder ends with "/". Returns the language the texts are shown in.
QString install_translations(QCoreApplication& app, const std::string& program_folder);

}  // namespace qv::ui
