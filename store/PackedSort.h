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

// Sorts items[0, n) stably by their packed key (see TPackedDigits). False,
// with the items in an order of their own, when there is no room for the
// passes: the caller then sorts by comparing, ties broken by what it knows.
template <int kBytes, bool kExtra = false, class Item, class Extra = TNoExtraDigit>
bool PackedSort(Item* items, std::size_t n, Extra extra = {})
{
    using TDigits = TPackedDigits<kBytes, kExtra>;
    constexpr int kDigits = TDigits::kDigits;
    constexpr std::size_t kMaxBuckets = std::size_t{1} << 16;
    const auto digit = [&extra](const Item& item, int p) { return TDigits::Digit(item, p, extra); };
    if (n < 2)
        return true;

    // Bytes that differ somewhere show in the and and the or of all keys.
    std::uint64_t andHi = ~std::uint64_t{0}, orHi = 0, andLo = ~std::uint64_t{0}, orLo = 0;
    unsigned andExtra = ~0u, orExtra = 0;
    for (std::size_t i = 0; i < n; ++i) {
        andHi &= items[i].hi;
        orHi |= items[i].hi;
        andLo &= items[i].lo;
        orLo |= items[i].lo;
        if constexpr (kExtra) {
            andExtra &= extra(items[i]);
            orExtra |= extra(items[i]);
        }
    }
    struct TWords {
        std::uint64_t hi, lo;
    };
    const TWords allAnd{andHi, andLo}, allOr{orHi, orLo};
    // Each differing digit's lowest value and range; the passes, least
    // significant first, each a few digits taken as one number.
    std::array<unsigned, kDigits> low{}, range{};
    std::vector<std::vector<int>> passes;
    try {
        std::vector<int> differ;
        for (int p = 0; p < kDigits; ++p) {
            const bool bDiffers = p == kBytes ? andExtra != orExtra
                                              : TDigits::Digit(allAnd, p, TNoExtraDigit{}) !=
                                                    TDigits::Digit(allOr, p, TNoExtraDigit{});
            if (bDiffers)
                differ.push_back(p);
        }
        for (const int p : differ) {
            unsigned lo = 255, hi = 0;
            for (std::size_t i = 0; i < n; ++i) {
                const unsigned d = digit(items[i], p);
                lo = std::min(lo, d);
                hi = std::max(hi, d);
            }
            low[static_cast<std::size_t>(p)] = lo;
            range[static_cast<std::size_t>(p)] = hi - lo + 1;
        }
        std::size_t buckets = 1;
        for (auto it = differ.rbegin(); it != differ.rend(); ++it) {
            const std::size_t r = range[static_cast<std::size_t>(*it)];
            if (r < 2)
                continue;
            if (passes.empty() || buckets * r > kMaxBuckets) {
                passes.emplace_back();
                buckets = 1;
            }
            passes.back().insert(passes.back().begin(), *it);
            buckets *= r;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (passes.empty())
        return true;  // all keys equal: the order they came in

    std::unique_ptr<Item[]> other(new (std::nothrow) Item[n]);
    std::unique_ptr<std::uint32_t[]> bucketOf(new (std::nothrow) std::uint32_t[n]);
    if (!other || !bucketOf)
        return false;
    std::vector<std::uint32_t> start;
    Item* from = items;
    Item* to = other.get();
    for (const std::vector<int>& pass : passes) {
        std::size_t buckets = 1;
        for (const int p : pass)
            buckets *= range[static_cast<std::size_t>(p)];
        try {
            start.assign(buckets, 0);
        } catch (const std::bad_alloc&) {
            if (from != items)
                std::copy(from, from + n, items);
            return false;
        }
        for (std::size_t i = 0; i < n; ++i) {
            std::size_t b = 0;
            for (const int p : pass) {
                const auto k = static_cast<std::size_t>(p);
                b = b * range[k] + (digit(from[i], p) - low[k]);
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
        std::swap(from, to);
    }
    if (from != items)
        std::copy(from, from + n, items);
    return true;
}
