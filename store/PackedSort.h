#pragma once
// The sort of items whose key is packed into numbers: the list loader's
// entries and the due listing's lines. A stable radix sort, least
// significant digit first; a digit that is the same in every key costs no
// pass, and the digits that differ go into as few counting passes as their
// ranges allow, so that keys like the date keys, whose bytes take few
// values, are mostly sorted in one pass.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

// The key of an item: the first kBytes bytes of item.hi and then item.lo,
// most significant first, then extra(item) (0 .. 255) when kExtra. Bytes
// behind the key (as a record number that is already in order) are left out
// of the passes: the sort is stable.
template <int kBytes, bool kExtra = false> struct TPackedDigits {
    static_assert(kBytes >= 0 && kBytes <= 16);
    static constexpr int kWordBytes = kBytes;
    static constexpr int kDigits = kBytes + (kExtra ? 1 : 0);

    // Digit p of a key, the most significant first.
    template <class Item, class Extra> static unsigned Digit(const Item& item, int p, Extra extra)
    {
        if (p == kBytes)
            return extra(item);
        return static_cast<unsigned>((p < 8 ? item.hi >> (8 * (7 - p)) : item.lo >> (8 * (15 - p))) & 0xFFu);
    }
};

struct TNoExtraDigit {
    template <class Item> unsigned operator()(const Item&) const { return 0; }
};

namespace packed_sort {

// The digits that differ among the keys, each with its lowest value and
// range, and the passes, least significant first, each a few digits taken
// as one number.
template <int kDigits> struct TPlan {
    std::array<unsigned, kDigits> low{}, range{};
    std::vector<std::vector<int>> passes;
};

// The digits that are not the same in every key, found in the and and the
// or of all keys.
template <class TDigits, class Item, class Extra>
std::vector<int> DifferingDigits(const Item* items, std::size_t n, Extra extra)
{
    std::uint64_t andHi = ~std::uint64_t{0}, orHi = 0, andLo = ~std::uint64_t{0}, orLo = 0;
    unsigned andExtra = ~0u, orExtra = 0;
    for (std::size_t i = 0; i < n; ++i) {
        andHi &= items[i].hi;
        orHi |= items[i].hi;
        andLo &= items[i].lo;
        orLo |= items[i].lo;
        if constexpr (TDigits::kDigits > TDigits::kWordBytes) {
            andExtra &= extra(items[i]);
            orExtra |= extra(items[i]);
        }
    }
    struct TWords {
        std::uint64_t hi, lo;
    };
    const TWords allAnd{andHi, andLo}, allOr{orHi, orLo};
    std::vector<int> differ;
    for (int p = 0; p < TDigits::kDigits; ++p) {
        const bool bDiffers = p == TDigits::kWordBytes ? andExtra != orExtra
                                                       : TDigits::Digit(allAnd, p, TNoExtraDigit{}) !=
                                                             TDigits::Digit(allOr, p, TNoExtraDigit{});
        if (bDiffers)
            differ.push_back(p);
    }
    return differ;
}

// The plan of the keys: without a pass when all are equal. Throws
// std::bad_alloc.
template <class TDigits, class Item, class Extra>
TPlan<TDigits::kDigits> MakePlan(const Item* items, std::size_t n, Extra extra)
{
    constexpr std::size_t kMaxBuckets = std::size_t{1} << 16;
    TPlan<TDigits::kDigits> plan;
    const std::vector<int> differ = DifferingDigits<TDigits>(items, n, extra);
    for (const int p : differ) {
        unsigned lo = 255, hi = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned d = TDigits::Digit(items[i], p, extra);
            lo = std::min(lo, d);
            hi = std::max(hi, d);
        }
        plan.low[static_cast<std::size_t>(p)] = lo;
        plan.range[static_cast<std::size_t>(p)] = hi - lo + 1;
    }
    std::size_t buckets = 1;
    for (auto it = differ.rbegin(); it != differ.rend(); ++it) {
        const std::size_t r = plan.range[static_cast<std::size_t>(*it)];
        if (r < 2)
            continue;
        if (plan.passes.empty() || buckets * r > kMaxBuckets) {
            plan.passes.emplace_back();
            buckets = 1;
        }
        plan.passes.back().insert(plan.passes.back().begin(), *it);
        buckets *= r;
    }
    return plan;
}

// One stable counting pass from `from` into `to`; bucketOf holds n numbers.
// Throws std::bad_alloc.
template <class TDigits, class Item, class Extra>
void CountingPass(const Item* from, Item* to, std::size_t n, Extra extra, const TPlan<TDigits::kDigits>& plan,
                  const std::vector<int>& pass, std::uint32_t* bucketOf)
{
    std::size_t buckets = 1;
    for (const int p : pass)
        buckets *= plan.range[static_cast<std::size_t>(p)];
    std::vector<std::uint32_t> start(buckets, 0);
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t b = 0;
        for (const int p : pass) {
            const auto k = static_cast<std::size_t>(p);
            b = b * plan.range[k] + (TDigits::Digit(from[i], p, extra) - plan.low[k]);
        }
        bucketOf[i] = static_cast<std::uint32_t>(b);
        ++start[b];
    }
    std::uint32_t at = 0;
    for (auto& c : start) {
        const std::uint32_t k = c;
        c = at;
        at += k;
    }
    for (std::size_t i = 0; i < n; ++i)
        to[start[bucketOf[i]]++] = from[i];
}

}  // namespace packed_sort

// Sorts items[0, n) stably by their packed key (see TPackedDigits). False,
// with the items in an order of their own, when there is no room for the
// passes: the caller then sorts by comparing, ties broken by what it knows.
template <int kBytes, bool kExtra = false, class Item, class Extra = TNoExtraDigit>
bool PackedSort(Item* items, std::size_t n, Extra extra = {})
{
    using TDigits = TPackedDigits<kBytes, kExtra>;
    if (n < 2)
        return true;
    Item* from = items;
    try {
        const auto plan = packed_sort::MakePlan<TDigits>(items, n, extra);
        if (plan.passes.empty())
            return true;  // all keys equal: the order they came in
        const std::unique_ptr<Item[]> other(new Item[n]);
        const std::unique_ptr<std::uint32_t[]> bucketOf(new std::uint32_t[n]);
        Item* to = other.get();
        for (const std::vector<int>& pass : plan.passes) {
            packed_sort::CountingPass<TDigits>(from, to, n, extra, plan, pass, bucketOf.get());
            std::swap(from, to);
        }
        if (from != items)
            std::copy(from, from + n, items);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}
