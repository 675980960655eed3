#pragma once
// The program-wide holder of the one store. The main window creates gPublic
// when it is created and deletes it when it is destroyed; in between every
// window reaches the store as gPublic->pDatei.

#include "base/Values.h"
#include "store/DateiIdxTermine.h"

#include <memory>

class TPublic {
public:
    // Opens or creates ZELMORA.DAT in the current directory, or takes the
    // store that OpenAhead opened.
    TPublic();
    // Opens ZELMORA.DAT in the current directory and starts building its
    // lists (BuildIndexAhead) for the TPublic made next, while the windows
    // are made.
    static void OpenAhead();
    virtual ~TPublic();
    TPublic(const TPublic&) = delete;
    TPublic& operator=(const TPublic&) = delete;

    std::unique_ptr<TDateiIdxTermine> pDatei;
};

extern TPublic* gPublic;
