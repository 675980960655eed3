#include "store/Public.h"

TPublic* gPublic = nullptr;

TPublic::TPublic() : pDatei(std::make_unique<TDateiIdxTermine>(kDataFileName)) {}

TPublic::~TPublic() = default;
