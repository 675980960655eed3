#pragma once
// The program-wide holder of the one store. The main window creates gPublic
// when it is created and deletes it when it is destroyed; in between every
// window reaches the store as gPublic->pDatei.

#include "base/Values.h"
#include "store/DateiIdxTermine.h"

#include <memory>

class TPublic {
public:
    // Takes opened, the store that OpenAhead opened; without one, opens or
    // creates ZELMORA.DAT in the current directory.
    explicit TPublic(std::unique_ptr<TDateiIdxTermine> opened = nullptr);
    // Opens ZELMORA.DAT in the current directory and starts building its
    // lists (BuildIndexAhead) while the windows are made; the store goes to
    // the TPublic that is to take it.
    [[nodiscard]] static std::unique_ptr<TDateiIdxTermine> OpenAhead();
    virtual ~TPublic();
    TPublic(const TPublic&) = delete;
    TPublic& operator=(const TPublic&) = delete;

    std::unique_ptr<TDateiIdxTermine> pDatei;
};

extern TPublic* gPublic;
