#pragma once
// The reminder's windows as a whole: the program, its benchmark and its
// window tests create and free them in one order.

// Creates the list window (which opens the store), the About, help and edit
// windows, all hidden, and sets frmTermList, frmAbout, frmHelp and frmTermAend.
void CreateForms();

// Frees them, the last created first, so that the list window's end frees the
// store; each pointer is null afterwards. A window already freed is skipped.
void FreeForms();
