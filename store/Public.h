#pragma once
// The program-wide holder of the one store. The main window creates gPublic
// when it is created and deletes it when it is destroyed; in between every
// window reaches the store as gPublic->pDatei.

#include "base/Values.h"
#include "store/DateiIdxTermine.h"

#include <memory>

class TPublic {
public:
    // Opens or creates ZELMORA.DAT in the current directory.
    TPublic();
    virtual ~TPublic();
    TPublic(const TPublic&) = delete;
    TPublic& operator=(const TPublic&) = delete;

    std::unique_ptr<TDateiIdxTermine> pDatei;
};

extern TPublic* gPublic;
