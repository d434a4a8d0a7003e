// The program's small windows beside the two: Help (the keys), About (version, licence, the
// project's address) and a message, each in the user's language, closed with Enter or Escape.
// The texts --help and --version print.
#pragma once

#include <QString>

class QWidget;

namespace qv::ui {

void show_help(QWidget* parent);
void show_about(QWidget* parent);
void show_message(QWidget* parent, const QString& text);

// What "quaverly --help" prints.
QString usage_text();
// What "quaverly --version" prints: the name and the version.
QString version_text();

}  // namespace qv::ui
