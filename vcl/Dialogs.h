#pragma once
#include <string>

#include "vcl/Classes.h"

namespace vcl {

// A modal notice with one OK button, captioned with the application title.
void ShowMessage(const std::string& text);

// The file-open dialog: the toolkit's, which becomes the desktop's own where a platform theme
// or the portal provides one. Without one it is the toolkit's widget dialog, whose window's
// objectName is Name, or "OpenDialog" while Name is empty, and whose name box is the line
// edit "fileNameEdit". Names that are not UTF-8 are neither listed nor returned there.
class TOpenDialog : public TComponent {
 public:
  // Pairs of description and patterns, all joined by "|"; patterns are separated by ";".
  // "wav files (*.wav)|*.wav" is one entry, shown as "wav files (*.wav)", listing *.wav.
  std::string Filter;
  // Empty: the toolkit's default title.
  std::string Title;
  // The folder shown first while FileName names none that exists.
  std::string InitialDir;
  // The last name accepted, as a full path; the next opening starts with it filled in.
  std::string FileName;

  // Shows the dialog and waits. True when the user accepts a name, existing or not, with
  // FileName then holding its full path; false on cancel, with FileName unchanged.
  bool Execute();
};

}  // namespace vcl
