#pragma once
// TfrmTermAend: the edit window "Termine ändern".

#include "platform/Form.h"

#include <cstdint>

class TfrmTermAend : public TForm {
    Q_OBJECT
public:
    TfrmTermAend();

    // Set by the list window before it shows this window modally (exec()).
    HWND hMainWnd = 0;      // receives the refresh message WM_USER + 1 after each save and delete
    bool bListAll = false;  // the list window lists all appointments (else the due ones)
    std::int32_t iListPos = 0;  // its selected line, from 1; 0 when none is selected
};

extern TfrmTermAend* frmTermAend;
