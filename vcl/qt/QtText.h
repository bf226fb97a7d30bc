#pragma once
// How the layer hands the program's 8-bit texts and paths to the toolkit and back. Every text
// shown goes through here, so a path reads the same in a caption, a notice and the file dialog.
#include <string>
#include <string_view>

#include <QString>

class QObject;

namespace vcl {

// UTF-8 where the bytes are UTF-8; any other byte shows as the Latin-1 character of its code,
// so a name written on an older system ("caf\xE9.wav") reads as meant instead of as "?".
// Shown text only: several byte strings can show alike, so paths never travel back this way.
QString ToQt(std::string_view text);
// What the user typed, as UTF-8.
std::string FromQt(const QString& text);

// Texts of controls that read "&" as the mark of a keyboard shortcut (buttons, radio items,
// group boxes, menu items): every "&" is doubled, so it shows as typed and makes no shortcut.
QString ToQtCaption(std::string_view text);
// A window's title: "[*]" is the toolkit's place for the modified mark; doubled, it shows.
QString ToQtTitle(std::string_view text);

// A control keeps the program's own bytes beside what it shows, so a caption read back is
// exactly what was set, whatever ToQt made of it.
void KeepText(QObject* widget, std::string_view text);
std::string KeptText(const QObject* widget);

}  // namespace vcl
