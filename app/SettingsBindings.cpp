#include "SettingsBindings.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <algorithm>

void TSettingsBindings::Add(QLineEdit *anEdit, QString TWindowSettings::*aField) {
  Add([anEdit, aField](const TWindowSettings &s) { anEdit->setText(s.*aField); },
      [anEdit, aField](TWindowSettings &s) { s.*aField = anEdit->text(); });
}

void TSettingsBindings::Add(QCheckBox *aBox, bool TWindowSettings::*aField) {
  Add([aBox, aField](const TWindowSettings &s) { aBox->setChecked(s.*aField); },
      [aBox, aField](TWindowSettings &s) { s.*aField = aBox->isChecked(); });
}

void TSettingsBindings::Add(QAction *anAction, bool TWindowSettings::*aField) {
  Add([anAction, aField](const TWindowSettings &s) { anAction->setChecked(s.*aField); },
      [anAction, aField](TWindowSettings &s) { s.*aField = anAction->isChecked(); });
}

void TSettingsBindings::Add(QComboBox *aBox, QString TWindowSettings::*aText, QStringList TWindowSettings::*aList) {
  Add(
      [aBox, aText, aList](const TWindowSettings &s) {
        aBox->addItems(s.*aList);
        // Filling the list must not change the edit text.
        aBox->setEditText(s.*aText);
      },
      [aBox, aText, aList](TWindowSettings &s) {
        s.*aText = aBox->currentText();
        QStringList items;
        for (int i = 0; i < aBox->count(); ++i) items.append(aBox->itemText(i));
        s.*aList = items;
      });
}

void TSettingsBindings::Add(QComboBox *aChoice, QString TWindowSettings::*aText) {
  Add([aChoice,
       aText](const TWindowSettings &s) { aChoice->setCurrentIndex(std::max(aChoice->findText(s.*aText), 0)); },
      [aChoice, aText](TWindowSettings &s) { s.*aText = aChoice->currentText(); });
}

void TSettingsBindings::Add(TLoad aLoad, TSave aSave) { FBindings.push_back({std::move(aLoad), std::move(aSave)}); }

void TSettingsBindings::Load(const TWindowSettings &aSettings) const {
  for (const TBinding &b : FBindings) b.Load(aSettings);
}

void TSettingsBindings::Save(TWindowSettings &aSettings) const {
  for (const TBinding &b : FBindings) b.Save(aSettings);
}
