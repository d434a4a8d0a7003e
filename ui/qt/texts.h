// Where the window side's texts are looked up for translation: WindowTexts::tr("...") in the
// context "Windows", DialogTexts::tr("...") in "Dialogs" (the core's phrases have their own).
#pragma once

#include <QCoreApplication>

namespace qv::ui {

struct WindowTexts {
  Q_DECLARE_TR_FUNCTIONS(Windows)
};

struct DialogTexts {
  Q_DECLARE_TR_FUNCTIONS(Dialogs)
};

}  // namespace qv::ui
