#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "WindowSettings.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;

// The window's controls, each bound once to the setting it shows: the same
// table fills the controls from the settings at first show and reads them
// back into the settings when they are saved. Bindings run in the order
// added.
class TSettingsBindings {
public:
  using TLoad = std::function<void(const TWindowSettings &)>;
  using TSave = std::function<void(TWindowSettings &)>;

  void Add(QLineEdit *anEdit, QString TWindowSettings::*aField);
  void Add(QCheckBox *aBox, bool TWindowSettings::*aField);
  // A checkable action (a menu's switch).
  void Add(QAction *anAction, bool TWindowSettings::*aField);
  // An editable box: its edit text and its drop-down list, most recent first.
  void Add(QComboBox *aBox, QString TWindowSettings::*aText, QStringList TWindowSettings::*aList);
  // A choice of fixed items: the current item's text; a text it does not
  // list picks the first item.
  void Add(QComboBox *aChoice, QString TWindowSettings::*aText);
  // Anything else: how to show the setting and how to read it back.
  void Add(TLoad aLoad, TSave aSave);

  void Load(const TWindowSettings &aSettings) const;
  void Save(TWindowSettings &aSettings) const;

private:
  struct TBinding {
    TLoad Load;
    TSave Save;
  };
  std::vector<TBinding> FBindings;
};
