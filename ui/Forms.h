#pragma once
// The reminder's windows as a whole: the program, its benchmark and its
// window tests create and free them in one order.

#include "store/DateiIdxTermine.h"

#include <memory>

// Creates the list window (which takes opened, the store opened ahead, or
// opens the store itself), the About, help and edit windows, all hidden, and
// sets frmTermList, frmAbout, frmHelp and frmTermAend.
void CreateForms(std::unique_ptr<TDateiIdxTermine> opened = nullptr);

// Frees them, the last created first, so that the list window's end frees the
// store; each pointer is null afterwards. A window already freed is skipped.
void FreeForms();
