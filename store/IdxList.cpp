#include "store/IdxList.h"

#include <algorithm>
#include <new>

int KeyCompare(std::string_view a, std::string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

// ---- TDblList ----

TDblList::~TDblList() { Clear(); }

std::int16_t TDblList::First(TIdxEntry*& out)
{
    if (!pFirst) {
        out = nullptr;
        return -1;
    }
    out = pFirst->pData;
    if (pCur == pFirst)
        return 1;
    pCur = pFirst;
    return 0;
}

std::int16_t TDblList::Last(TIdxEntry*& out)
{
    if (!pLast) {
        out = nullptr;
        return -1;
    }
    out = pLast->pData;
    if (pCur == pLast)
        return 1;
    pCur = pLast;
    return 0;
}

TIdxEntry* TDblList::Next()
{
    if (!pCur || !pCur->pNext)
        return nullptr;
    pCur = pCur->pNext;
    return pCur->pData;
}

TIdxEntry* TDblList::Prev()
{
    if (!pCur || !pCur->pPrev)
        return nullptr;
    pCur = pCur->pPrev;
    return pCur->pData;
}

TIdxEntry* TDblList::GetCurrent() const { return pCur ? pCur->pData : nullptr; }

bool TDblList::MoveBy(std::int32_t n, TIdxEntry*& out)
{
    out = nullptr;
    if (!pCur || n == 0)
        return false;
    bool all = true;
    if (n > 0) {
        for (std::int32_t i = 0; i < n; ++i) {
            if (!pCur->pNext) {
                all = false;
                break;
            }
            pCur = pCur->pNext;
        }
    } else {
        for (std::int32_t i = 0; i > n; --i) {
            if (!pCur->pPrev) {
                all = false;
                break;
            }
            pCur = pCur->pPrev;
        }
    }
    out = pCur->pData;
    return all;
}

TIdxEntry* TDblList::GetNth(std::int32_t n)
{
    TIdxEntry* e = nullptr;
    if (First(e) < 0)
        return nullptr;
    for (std::int32_t i = 1; i < n; ++i)
        if (!Next())
            return nullptr;
    return GetCurrent();
}

bool TDblList::InsertBefore(TIdxEntry* entry)
{
    auto* node = new (std::nothrow) TNode{entry, nullptr, nullptr};
    if (!node)
        return false;
    if (!pCur) {
        pFirst = pLast = node;
    } else {
        node->pNext = pCur;
        node->pPrev = pCur->pPrev;
        if (pCur->pPrev)
            pCur->pPrev->pNext = node;
        else
            pFirst = node;
        pCur->pPrev = node;
    }
    pCur = node;
    ++lCount;
    return true;
}

bool TDblList::InsertAfter(TIdxEntry* entry)
{
    auto* node = new (std::nothrow) TNode{entry, nullptr, nullptr};
    if (!node)
        return false;
    if (!pCur) {
        pFirst = pLast = node;
    } else {
        node->pPrev = pCur;
        node->pNext = pCur->pNext;
        if (pCur->pNext)
            pCur->pNext->pPrev = node;
        else
            pLast = node;
        pCur->pNext = node;
    }
    pCur = node;
    ++lCount;
    return true;
}

bool TDblList::Delete()
{
    if (!pCur)
        return false;
    TNode* gone = pCur;
    if (gone->pPrev)
        gone->pPrev->pNext = gone->pNext;
    else
        pFirst = gone->pNext;
    if (gone->pNext)
        gone->pNext->pPrev = gone->pPrev;
    else
        pLast = gone->pPrev;
    pCur = gone->pNext ? gone->pNext : gone->pPrev;
    delete gone->pData;
    delete gone;
    --lCount;
    return true;
}

void TDblList::Clear()
{
    for (TNode* n = pFirst; n;) {
        TNode* next = n->pNext;
        delete n->pData;
        delete n;
        n = next;
    }
    pCur = pFirst = pLast = nullptr;
    lCount = 0;
}

// ---- TIdxList ----

bool TIdxList::KeyInsert(TIdxEntry* entry)
{
    TIdxEntry* e = nullptr;
    First(e);
    if (!entry)
        return false;
    TNode* const fallBack = pCur;
    if (pCur) {
        while (KeyCompare(pCur->pData->sKey, entry->sKey) <= 0 && Next()) {
        }
    }
    const bool before = pCur && KeyCompare(pCur->pData->sKey, entry->sKey) > 0;
    if (!(before ? InsertBefore(entry) : InsertAfter(entry))) {
        pCur = fallBack;
        return false;
    }
    return true;
}

bool TIdxList::FindRecNo(std::int32_t lRecNo)
{
    for (TNode* n = pFirst; n; n = n->pNext) {
        if (n->pData->lRecNo == lRecNo) {
            pCur = n;
            return true;
        }
    }
    return false;
}

// ---- TIdxListLoader ----

TIdxListLoader::TIdxListLoader(TIdxList& list) : list_(list), bulk_(list.Count() == 0) {}

TIdxListLoader::~TIdxListLoader() { Finish(); }

bool TIdxListLoader::Less(const TItem& a, const TItem& b)
{
    if (a.hi != b.hi)
        return a.hi < b.hi;
    if (a.lo != b.lo)
        return a.lo < b.lo;
    if (a.len <= 16 && b.len <= 16)
        return a.len < b.len;  // equal up to zero padding: the shorter first
    return KeyCompare(a.entry->sKey, b.entry->sKey) < 0;
}

void TIdxListLoader::Reserve(std::int32_t entries)
{
    if (!bulk_ || entries <= 0)
        return;
    try {
        items_.reserve(static_cast<std::size_t>(entries));
        nodes_.reserve(static_cast<std::size_t>(entries));
    } catch (const std::bad_alloc&) {
        // the loader grows entry by entry instead
    }
}

bool TIdxListLoader::Add(TIdxEntry* entry)
{
    if (!bulk_)
        return list_.KeyInsert(entry);
    lastFailed_ = true;
    if (!entry)
        return false;
    auto* node = new (std::nothrow) TDblList::TNode{nullptr, nullptr, nullptr};
    if (!node)
        return false;
    TItem item{0, 0, entry->sKey.size(), entry};
    for (std::size_t i = 0; i < 16; ++i) {
        const std::uint64_t b = i < item.len ? static_cast<unsigned char>(entry->sKey[i]) : 0;
        (i < 8 ? item.hi : item.lo) |= b << (8 * (7 - i % 8));
    }
    try {
        nodes_.push_back(node);
        try {
            items_.push_back(item);
        } catch (...) {
            nodes_.pop_back();
            throw;
        }
    } catch (const std::bad_alloc&) {
        delete node;
        return false;
    }
    lastFailed_ = false;
    return true;
}

void TIdxListLoader::Finish()
{
    if (!bulk_)
        return;
    bulk_ = false;
    if (items_.empty())
        return;
    TIdxEntry* const newest = items_.back().entry;
    // Stable: equal keys stay in the order they were added, as behind-equal
    // insertion leaves them.
    std::stable_sort(items_.begin(), items_.end(), Less);
    // The nodes are blank and alike: handing them out in the order they were
    // allocated keeps a walk along the list moving forward in memory.
    TDblList::TNode* prev = nullptr;
    TDblList::TNode* cur = nullptr;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        TDblList::TNode* n = nodes_[i];
        n->pData = items_[i].entry;
        n->pPrev = prev;
        n->pNext = nullptr;
        if (prev)
            prev->pNext = n;
        if (n->pData == newest)
            cur = n;
        prev = n;
    }
    list_.pFirst = nodes_.front();
    list_.pLast = prev;
    list_.lCount = static_cast<std::int32_t>(items_.size());
    list_.pCur = lastFailed_ ? list_.pFirst : cur;
    items_.clear();
    items_.shrink_to_fit();
    nodes_.clear();
    nodes_.shrink_to_fit();
}
