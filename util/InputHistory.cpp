#include "InputHistory.h"

#include <QComboBox>

void AddToHistory(QComboBox *Box, int32_t Limit) {
  if (!Box) return;
  const QString text = Box->currentText();
  if (Box->findText(text, Qt::MatchFixedString) >= 0) return;
  Box->insertItem(0, text);
  if (Box->count() > Limit) Box->removeItem(Limit);
  // Moving items may move the current item; the edit text stays as typed.
  if (Box->isEditable() && Box->currentText() != text) Box->setEditText(text);
}
