#include "store/Public.h"

TPublic* gPublic = nullptr;

namespace {

std::unique_ptr<TDateiIdxTermine>& OpenedAhead()
{
    static std::unique_ptr<TDateiIdxTermine> opened;
    return opened;
}

}  // namespace

void TPublic::OpenAhead()
{
    OpenedAhead() = std::make_unique<TDateiIdxTermine>(kDataFileName);
    OpenedAhead()->BuildIndexAhead();
}

TPublic::TPublic()
    : pDatei(OpenedAhead() ? std::move(OpenedAhead()) : std::make_unique<TDateiIdxTermine>(kDataFileName))
{
}

TPublic::~TPublic() = default;
