/*
 * Opens the one data store, either early through OpenAhead or, when handed none, in the TPublic
 * constructor itself.
 */
#include "store/Public.h"

TPublic* gPublic = nullptr;

std::unique_ptr<TDateiIdxTermine> TPublic::OpenAhead()
{
    auto opened = std::make_unique<TDateiIdxTermine>(kDataFileName);
    opened->BuildIndexAhead();
    return opened;
}

TPublic::TPublic(std::unique_ptr<TDateiIdxTermine> opened)
    : pDatei(opened ? std::move(opened) : std::make_unique<TDateiIdxTermine>(kDataFileName))
{
}

TPublic::~TPublic() = default;
