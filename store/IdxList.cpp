#include "store/IdxList.h"

#include <algorithm>
#include <memory>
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
    out = &pFirst->data;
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
    out = &pLast->data;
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
    return &pCur->data;
}

TIdxEntry* TDblList::Prev()
{
    if (!pCur || !pCur->pPrev)
        return nullptr;
    pCur = pCur->pPrev;
    return &pCur->data;
}

TIdxEntry* TDblList::GetCurrent() const { return pCur ? &pCur->data : nullptr; }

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
    out = &pCur->data;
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

TDblList::TNode* TDblList::NewNode(TIdxEntry* entry)
{
    if (!entry)
        return new (std::nothrow) TNode{};
    auto* node = new (std::nothrow) TNode{};
    if (!node)
        return nullptr;
    node->data = std::move(*entry);
    delete entry;
    return node;
}

bool TDblList::InBlock(const TNode* node) const
{
    const std::less<const TNode*> before;
    for (const auto& [block, size] : blocks_)
        if (!before(node, block) && before(node, block + size))
            return true;
    return false;
}

void TDblList::FreeNode(TNode* node)
{
    if (InBlock(node))
        node->data = TIdxEntry{};  // its place goes with the block
    else
        delete node;
}

bool TDblList::InsertBefore(TIdxEntry* entry)
{
    TNode* node = NewNode(entry);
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
    TNode* node = NewNode(entry);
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
    FreeNode(gone);
    --lCount;
    return true;
}

void TDblList::Clear()
{
    for (TNode* n = pFirst; n;) {
        TNode* next = n->pNext;
        if (!InBlock(n))
            delete n;
        n = next;
    }
    for (const auto& block : blocks_)
        delete[] block.first;
    blocks_.clear();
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
        while (KeyCompare(pCur->data.sKey, entry->sKey) <= 0 && Next()) {
        }
    }
    const bool before = pCur && KeyCompare(pCur->data.sKey, entry->sKey) > 0;
    if (!(before ? InsertBefore(entry) : InsertAfter(entry))) {
        pCur = fallBack;
        return false;
    }
    return true;
}

bool TIdxList::FindRecNo(std::int32_t lRecNo)
{
    for (TNode* n = pFirst; n; n = n->pNext) {
        if (n->data.lRecNo == lRecNo) {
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
    return KeyCompare(a.node->data.sKey, b.node->data.sKey) < 0;
}

void TIdxListLoader::Reserve(std::int32_t entries)
{
    if (!bulk_ || entries <= 0)
        return;
    try {
        items_.reserve(static_cast<std::size_t>(entries));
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
    // The node of its own holds the entry until Finish; it is what a
    // KeyInsert would allocate, so the loader fails where KeyInsert would.
    auto* node = new (std::nothrow) TDblList::TNode{};
    if (!node)
        return false;
    TItem item{0, 0, static_cast<std::uint32_t>(entry->sKey.size()),
               static_cast<std::uint32_t>(items_.size()), node};
    for (std::size_t i = 0; i < 16; ++i) {
        const std::uint64_t b = i < item.len ? static_cast<unsigned char>(entry->sKey[i]) : 0;
        (i < 8 ? item.hi : item.lo) |= b << (8 * (7 - i % 8));
    }
    try {
        items_.push_back(item);
    } catch (const std::bad_alloc&) {
        delete node;
        return false;
    }
    node->data = std::move(*entry);
    delete entry;
    newest_ = node;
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
    // Stable: equal keys stay in the order they were added, as behind-equal
    // insertion leaves them.
    std::stable_sort(items_.begin(), items_.end(), Less);
    // The nodes move into one block in list order: no allocation overhead
    // per node, and a walk along the list runs forward through memory. The
    // nodes of their own stay when there is no room for the block.
    const std::size_t n = items_.size();
    TDblList::TNode* block = new (std::nothrow) TDblList::TNode[n];
    if (block) {
        // Taken in the order they were made, which is mostly their order in
        // memory; without room for that order, in list order.
        const std::unique_ptr<std::uint32_t[]> place(new (std::nothrow) std::uint32_t[n]);
        if (place)
            for (std::size_t i = 0; i < n; ++i)
                place[items_[i].order] = static_cast<std::uint32_t>(i);
        for (std::size_t j = 0; j < n; ++j) {
            const std::size_t i = place ? place[j] : j;
            TItem& item = items_[i];
            block[i].data = std::move(item.node->data);
            if (item.node == newest_)
                newest_ = &block[i];
            delete item.node;
            item.node = &block[i];
        }
    }
    TDblList::TNode* prev = nullptr;
    for (std::size_t i = 0; i < n; ++i) {
        TDblList::TNode* node = items_[i].node;
        node->pPrev = prev;
        node->pNext = nullptr;
        if (prev)
            prev->pNext = node;
        else
            list_.pFirst = node;
        prev = node;
    }
    if (block)
        list_.blocks_.emplace_back(block, n);
    list_.pLast = prev;
    list_.lCount = static_cast<std::int32_t>(n);
    list_.pCur = lastFailed_ ? list_.pFirst : newest_;
    items_.clear();
    items_.shrink_to_fit();
}
