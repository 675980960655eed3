#include "store/IdxList.h"

#include <algorithm>
#include <array>
#include <cstring>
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
    if (ownNodes_ == 0 || (!blocks_.empty() && InBlock(node))) {
        node->data = TIdxEntry{};  // its place goes with the block
    } else {
        delete node;
        --ownNodes_;
    }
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
    ++ownNodes_;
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
    ++ownNodes_;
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
    // Nodes of their own are looked for only where there are any.
    for (TNode* n = ownNodes_ > 0 ? pFirst : nullptr; n;) {
        TNode* next = n->pNext;
        if (blocks_.empty() || !InBlock(n))
            delete n;
        n = next;
    }
    ownNodes_ = 0;
    for (const auto& [block, size] : blocks_) {
        std::destroy_n(block, size);
        ::operator delete(block);
    }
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

namespace {

// The node blocks of lists that are not sized beforehand grow up to this
// many nodes at a time, so that little stays unused at the end.
constexpr std::size_t kNodeBlockMax = 4096;
constexpr std::size_t kFirstItems = 64;

// Byte p (0 .. 15) of a packed key, or its length for p = 16.
template <class Item> unsigned Digit(const Item& item, int p)
{
    if (p == 16)
        return item.len;
    return static_cast<unsigned>((p < 8 ? item.hi >> (8 * (7 - p)) : item.lo >> (8 * (15 - p))) & 0xFFu);
}

}  // namespace

struct TIdxListLoader::TLess {
    const std::vector<std::string>* longKeys;
    bool operator()(const TItem& a, const TItem& b) const
    {
        if (a.hi != b.hi)
            return a.hi < b.hi;
        if (a.lo != b.lo)
            return a.lo < b.lo;
        if (a.len <= 16 && b.len <= 16) {
            if (a.len != b.len)
                return a.len < b.len;  // equal up to zero padding: the shorter first
        } else if (const int c = KeyCompare(Text(a), Text(b)); c != 0) {
            return c < 0;
        }
        return a.order < b.order;  // equal keys keep the order they came in
    }
    std::string_view Text(const TItem& item) const
    {
        return item.len > 16 ? std::string_view((*longKeys)[item.longKey]) : std::string_view();
    }
};

TIdxListLoader::TIdxListLoader(TIdxList& list) : list_(list), bulk_(list.Count() == 0) {}

TIdxListLoader::~TIdxListLoader()
{
    Finish();
    ::operator delete(items_);
    for (const auto& block : blocks_)
        ::operator delete(block.first);  // no node made in it yet
}

void TIdxListLoader::Reserve(std::int32_t entries)
{
    if (bulk_ && entries > 0)
        hint_ = static_cast<std::size_t>(entries);
}

bool TIdxListLoader::GrowItems()
{
    const std::size_t want = std::max({capacity_ * 2, hint_, kFirstItems});
    auto* grown = static_cast<TItem*>(::operator new(want * sizeof(TItem), std::nothrow));
    if (!grown)
        return false;
    if (count_ > 0)
        std::memcpy(static_cast<void*>(grown), items_, count_ * sizeof(TItem));
    ::operator delete(items_);
    items_ = grown;
    capacity_ = want;
    return true;
}

bool TIdxListLoader::GrowNodes()
{
    std::size_t want = 0;
    if (hint_ > nodesMade_)
        want = hint_ - nodesMade_;
    else
        want = std::clamp(nodesMade_, kFirstItems, kNodeBlockMax);
    // Raw memory: a node is made in it when Finish fills it.
    auto* block = static_cast<TDblList::TNode*>(::operator new(want * sizeof(TDblList::TNode), std::nothrow));
    if (!block)
        return false;
    try {
        blocks_.emplace_back(block, want);
    } catch (const std::bad_alloc&) {
        ::operator delete(block);
        return false;
    }
    nodesMade_ += want;
    nodesFree_ = want;
    return true;
}

TIdxListLoader::TAdded TIdxListLoader::AddKey(std::string_view key, std::int32_t lRecNo)
{
    if (!bulk_) {
        auto* entry = new (std::nothrow) TIdxEntry{std::string(key), lRecNo};
        if (!entry)
            return TAdded::kNoEntry;
        if (list_.KeyInsert(entry))
            return TAdded::kOk;
        delete entry;
        return TAdded::kNoNode;
    }
    lastFailed_ = true;
    if (count_ == capacity_ && !GrowItems())
        return TAdded::kNoEntry;
    TItem item{0, 0, static_cast<std::uint32_t>(key.size()), static_cast<std::uint32_t>(count_), lRecNo, 0};
    // Big-endian, zero-padded: the packed numbers compare as the bytes do.
    char padded[16] = {};
    std::memcpy(padded, key.data(), std::min<std::size_t>(key.size(), 16));
    std::memcpy(&item.hi, padded, 8);
    std::memcpy(&item.lo, padded + 8, 8);
    item.hi = __builtin_bswap64(item.hi);
    item.lo = __builtin_bswap64(item.lo);
    if (key.size() > 16) {
        try {
            item.longKey = static_cast<std::uint32_t>(longKeys_.size());
            longKeys_.emplace_back(key);
        } catch (const std::bad_alloc&) {
            return TAdded::kNoEntry;
        }
    }
    if (nodesFree_ == 0 && !GrowNodes()) {
        if (key.size() > 16)
            longKeys_.pop_back();
        return TAdded::kNoNode;
    }
    --nodesFree_;
    items_[count_++] = item;
    lastFailed_ = false;
    return TAdded::kOk;
}

bool TIdxListLoader::Add(TIdxEntry* entry)
{
    if (!bulk_)
        return list_.KeyInsert(entry);
    if (!entry) {
        lastFailed_ = true;
        return false;
    }
    if (AddKey(entry->sKey, entry->lRecNo) != TAdded::kOk)
        return false;
    delete entry;
    return true;
}

bool TIdxListLoader::Plan(TRadixPlan& plan) const
{
    const std::size_t n = count_;
    // The range of each digit (key byte, and the length as the 17th): a
    // digit the same in all keys needs no pass, and the digits that differ
    // go together into as few passes as their ranges allow.
    constexpr int kDigits = TRadixPlan::kDigits;
    // Bytes that differ somewhere show in the and and the or of all keys.
    std::uint64_t andHi = ~std::uint64_t{0}, orHi = 0, andLo = ~std::uint64_t{0}, orLo = 0;
    std::uint32_t andLen = ~std::uint32_t{0}, orLen = 0;
    for (std::size_t i = 0; i < n; ++i) {
        andHi &= items_[i].hi;
        orHi |= items_[i].hi;
        andLo &= items_[i].lo;
        orLo |= items_[i].lo;
        andLen &= items_[i].len;
        orLen |= items_[i].len;
    }
    const TItem allAnd{andHi, andLo, andLen, 0, 0, 0};
    const TItem allOr{orHi, orLo, orLen, 0, 0, 0};
    std::vector<int> differ;
    for (int p = 0; p < kDigits; ++p)
        if (Digit(allAnd, p) != Digit(allOr, p))
            differ.push_back(p);
    std::array<unsigned, kDigits> lo{}, hi{};
    for (const int p : differ) {
        auto& l = lo[static_cast<std::size_t>(p)];
        auto& h = hi[static_cast<std::size_t>(p)];
        l = 255;
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned d = Digit(items_[i], p);
            l = std::min(l, d);
            h = std::max(h, d);
        }
    }
    constexpr std::size_t kMaxBuckets = std::size_t{1} << 16;
    std::size_t buckets = 1;
    for (int p = kDigits; p-- > 0;) {
        const auto k = static_cast<std::size_t>(p);
        if (lo[k] == hi[k])
            continue;
        plan.low[k] = lo[k];
        plan.range[k] = hi[k] - lo[k] + 1;
        if (plan.passes.empty() || buckets * plan.range[k] > kMaxBuckets) {
            plan.passes.emplace_back();
            buckets = 1;
        }
        plan.passes.back().insert(plan.passes.back().begin(), p);
        buckets *= plan.range[k];
    }
    return !plan.passes.empty();
}

// The bucket of an item in one pass: its digits of that pass taken as one number.
std::size_t TIdxListLoader::TRadixPlan::Bucket(const TItem& item, const std::vector<int>& pass) const
{
    std::size_t b = 0;
    for (const int p : pass) {
        const auto k = static_cast<std::size_t>(p);
        b = b * range[k] + (Digit(item, p) - low[k]);
    }
    return b;
}

std::vector<std::uint32_t> TIdxListLoader::TRadixPlan::Starts(TItem* items, std::size_t n,
                                                              const std::vector<int>& pass) const
{
    std::vector<std::uint32_t> count(Buckets(pass), 0);
    // The bucket is kept in the item's long key index, unused here.
    for (std::size_t i = 0; i < n; ++i) {
        items[i].longKey = static_cast<std::uint32_t>(Bucket(items[i], pass));
        ++count[items[i].longKey];
    }
    std::uint32_t start = 0;
    for (auto& c : count) {
        const std::uint32_t k = c;
        c = start;
        start += k;
    }
    return count;
}

std::size_t TIdxListLoader::TRadixPlan::Buckets(const std::vector<int>& pass) const
{
    std::size_t buckets = 1;
    for (const int p : pass)
        buckets *= range[static_cast<std::size_t>(p)];
    return buckets;
}

void TIdxListLoader::Sort(const TRadixPlan& plan, bool bPlanned)
{
    const std::size_t n = count_;
    if (bPlanned && plan.passes.empty())
        return;  // all keys equal: the order they came in
    std::unique_ptr<TItem[]> other;
    if (bPlanned) {
        try {
            other.reset(new TItem[n]);
        } catch (const std::bad_alloc&) {
        }
    }
    if (!other) {
        // Without room for the radix sort, or with long keys: the order
        // tells ties apart, so any sort gives the stable order.
        std::sort(items_, items_ + n, TLess{&longKeys_});
        return;
    }
    // Each pass a stable counting sort on its digits taken as one number;
    // the entries come in their order, which breaks ties.
    TItem* from = items_;
    TItem* to = other.get();
    for (const std::vector<int>& pass : plan.passes) {
        std::vector<std::uint32_t> count = plan.Starts(from, n, pass);
        for (std::size_t i = 0; i < n; ++i)
            to[count[from[i].longKey]++] = from[i];
        std::swap(from, to);
    }
    if (from != items_)
        std::memcpy(static_cast<void*>(items_), from, n * sizeof(TItem));
}

std::string_view TIdxListLoader::KeyOf(const TItem& item, char (&text)[16]) const
{
    if (item.len > 16)
        return longKeys_[item.longKey];
    // The packed bytes are big-endian: most significant first.
    const std::uint64_t hi = __builtin_bswap64(item.hi), lo = __builtin_bswap64(item.lo);
    std::memcpy(text, &hi, 8);
    std::memcpy(text + 8, &lo, 8);
    return {text, item.len};
}

void TIdxListLoader::Finish()
{
    if (!bulk_)
        return;
    bulk_ = false;
    if (count_ == 0)
        return;
    const std::size_t n = count_;
    const std::uint32_t newest = static_cast<std::uint32_t>(n - 1);
    {
        std::size_t made = 0;
        for (auto& block : blocks_) {
            block.second = std::min(block.second, n - made);  // the nodes made; the list frees those
            made += block.second;
        }
    }
    TDblList::TNode* newestNode = nullptr;
    TRadixPlan plan;
    // Long keys are sorted by comparing; equal keys leave the plan without a pass.
    const bool bPlanned = longKeys_.empty();
    if (bPlanned)
        Plan(plan);
    if (bPlanned && plan.passes.size() == 1 && blocks_.size() == 1 && blocks_.front().second == n) {
        // One pass of the counting sort puts each entry straight into its
        // node, linked to the nodes beside it, which the same pass fills.
        std::vector<std::uint32_t> count = plan.Starts(items_, n, plan.passes.front());
        TDblList::TNode* const nodes = blocks_.front().first;
        for (std::size_t i = 0; i < n; ++i) {
            const TItem& item = items_[i];
            const std::size_t at = count[item.longKey]++;
            char text[16];
            new (nodes + at)
                TDblList::TNode{TIdxEntry{TKey(KeyOf(item, text)), item.recNo},
                                at > 0 ? nodes + at - 1 : nullptr, at + 1 < n ? nodes + at + 1 : nullptr};
            if (item.order == newest)
                newestNode = nodes + at;
        }
        list_.pFirst = nodes;
        list_.pLast = nodes + n - 1;
    } else {
        Sort(plan, bPlanned);
        // The entries fill the blocks' nodes in list order: a walk along the
        // list runs forward through memory.
        TDblList::TNode* prev = nullptr;
        std::size_t i = 0;
        for (const auto& [block, size] : blocks_) {
            for (std::size_t j = 0; j < size; ++j, ++i) {
                const TItem& item = items_[i];
                char text[16];
                auto* node = new (block + j)
                    TDblList::TNode{TIdxEntry{TKey(KeyOf(item, text)), item.recNo}, prev, nullptr};
                if (prev)
                    prev->pNext = node;
                else
                    list_.pFirst = node;
                if (item.order == newest)
                    newestNode = node;
                prev = node;
            }
        }
        list_.pLast = prev;
    }
    list_.blocks_.insert(list_.blocks_.end(), blocks_.begin(), blocks_.end());
    blocks_.clear();
    list_.lCount = static_cast<std::int32_t>(n);
    list_.pCur = lastFailed_ ? list_.pFirst : newestNode;
    ::operator delete(items_);
    items_ = nullptr;
    count_ = capacity_ = 0;
    longKeys_.clear();
}
