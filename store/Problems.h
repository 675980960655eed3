#pragma once
// What went wrong inside the store, handed to its caller instead of shown:
// the windows turn each problem into a message box, the options into a line
// on standard error and a failed exit status. The store itself shows nothing.

#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

enum class TProblemKind {
    kWrite,      // a change the user made could not be written: it did not happen
    kWriteBack,  // the due states brought up to date could not all be written back or synced;
                 // the next build writes them again
    kRead,       // a record could not be read; a pass over the file ended there
    kMemory,     // no memory for a list entry: it is missing until the next build
    kRule,       // the due rules cannot evaluate a record (its next date lies beyond
                 // the year 9999); a pass over the file ended there
    kInternal,   // the store was asked something it cannot do (a list it does not have)
};

struct TProblem {
    TProblemKind kind;
    std::string sText;  // the program's German text for it, UTF-8
    bool operator==(const TProblem&) const = default;
};

// The problems of one or more calls, in the order they arose.
class TProblems {
public:
    // Notes a problem; without memory to note it, it is lost (the result of
    // the call still says it failed where it has one).
    void Add(TProblemKind kind, std::string_view text) noexcept
    {
        try {
            list_.push_back({kind, std::string(text)});
        } catch (const std::bad_alloc&) {
        }
    }
    void Append(TProblems&& other) noexcept
    {
        for (TProblem& p : other.list_)
            Add(p.kind, p.sText);
        other.list_.clear();
    }
    bool Empty() const { return list_.empty(); }
    const std::vector<TProblem>& List() const { return list_; }
    // The problems so far, which are forgotten here.
    std::vector<TProblem> Take() { return std::exchange(list_, {}); }

private:
    std::vector<TProblem> list_;
};
