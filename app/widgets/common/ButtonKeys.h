#pragma once
// The keyboard convention of every button of the app: a focused button acts on Enter (Return or the keypad's
// Enter) exactly as on Space. The toolkit gives Enter only to push buttons inside its own dialog boxes; our
// dialogs, sheets and pages are not such boxes, and our cards and tiles are buttons drawn by hand.

namespace ButtonKeys {

// Puts the convention in force for the whole application (once; later calls change nothing). Needs a
// QApplication. Text fields, list views and a dialog box's default or auto-default push button keep their Enter.
void install();

} // namespace ButtonKeys
