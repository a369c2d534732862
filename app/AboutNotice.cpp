#include "AboutNotice.h"

QString AboutNoticeText() {
  // Paragraphs; the notice box wraps them to its width.
  return QStringLiteral(
      "Diese Software ist Freeware. Sie darf kostenlos benutzt und weitergegeben werden.\n"
      "\n"
      "Die Veröffentlichung auf Datenträgern jeder Art (CD, DVD, USB-Stick, Heftbeilagen usw.) "
      "ist dennoch nur mit ausdrücklicher Zustimmung des Autors erlaubt.\n"
      "\n"
      "GARANTIE- UND HAFTUNGSAUSSCHLUSS\n"
      "\n"
      "Der Autor übernimmt keine Gewähr dafür, dass die Software für eine bestimmte "
      "Konfiguration oder einen bestimmten Zweck geeignet ist.\n"
      "\n"
      "Der Autor haftet weder für Fehler der Software noch für Fehler und Schäden, die aus ihrer "
      "Benutzung entstehen, einschließlich entgangener Geschäftsgewinne, Betriebsunterbrechungen, "
      "Datenverluste sowie aller anderen materiellen und immateriellen Verluste und deren Folgen. "
      "Dies gilt auch dann, wenn der Autor auf die Möglichkeit solcher Schäden hingewiesen wurde.\n"
      "\n"
      "Mit der Benutzung der Software erklären Sie sich mit diesen Bedingungen und dem Garantie- "
      "und Haftungsausschluss einverstanden.\n"
      "\n"
      "Sollten einzelne Bestimmungen nichtig, unwirksam oder anfechtbar sein oder werden, bleiben "
      "die übrigen Bestimmungen davon unberührt.");
}
