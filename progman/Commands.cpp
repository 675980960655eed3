/*
 * Parses one transaction of bracketed commands into a list, all or nothing. ParseProgmanCommands
 * screens the text for control characters, then calls Command until the reader is at its end.
 * Command takes name and fields off a shared TReader, whose position is the only state between
 * steps, and checks them against the verb table. The first misfit anywhere yields nullopt, so
 * callers get no partial list.
 */
#include "progman/Commands.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace {

struct TVerbInfo {
    std::string_view name;
    TProgmanVerb verb;
    std::size_t maxFields;
    // Indexes into the fields that must hold a whole number when they are not empty.
    std::vector<std::size_t> numberFields;
};

// Returns the same static array on each call, so begin() and end() taken from separate calls
// belong together and an iterator into it stays valid.
const std::array<TVerbInfo, 3>& Verbs()
{
    static const std::array<TVerbInfo, 3> verbs{{
        {"CreateGroup", TProgmanVerb::CreateGroup, 2, {}},
        {"ShowGroup", TProgmanVerb::ShowGroup, 2, {1}},
        {"AddItem", TProgmanVerb::AddItem, kItemFields, {kItemIconIndex, kItemX, kItemY, kItemHotKey}},
    }};
    return verbs;
}

bool SameNoCase(std::string_view a, std::string_view b)
{
    // The size test comes first because std::equal reads as many characters of b as a has. The
    // casts keep bytes above 0x7F from reaching tolower as negative values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsWholeNumber(std::string_view s)
{
    if (!s.empty() && s.front() == '-')
        s.remove_prefix(1);
    // At most six digits after an optional minus, so -999999 to 999999 passes, while "-", "+5" and
    // "1234567" do not.
    return !s.empty() && s.size() <= 6 &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A reader over one transaction's text; every step yields false on text
// that does not fit.
class TReader {
public:
    // Keeps a view, not a copy: the text must outlive the reader.
    explicit TReader(std::string_view text) : text_(text) {}

    bool AtEnd() const { return pos_ == text_.size(); }
    char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
    // Moves on only when c is next; on false the position is unchanged, so another character can
    // be tried.
    bool Take(char c)
    {
        if (Peek() != c || AtEnd())
            return false;
        ++pos_;
        return true;
    }
    void SkipBlanks()
    {
        while (!AtEnd() && IsBlank(text_[pos_]))
            ++pos_;
    }
    std::string_view Name()
    {
        const std::size_t start = pos_;
        while (!AtEnd() && std::isalpha(static_cast<unsigned char>(text_[pos_])))
            ++pos_;
        return text_.substr(start, pos_ - start);
    }
    // Fails only on an unclosed quote. Other misfits, such as ab"c" or "a"b, end the field early
    // and are refused when Command finds neither comma nor closing bracket.
    std::optional<std::string> Field()
    {
        SkipBlanks();
        if (Take('"')) {
            const std::size_t close = text_.find('"', pos_);
            if (close == std::string_view::npos)
                return std::nullopt;
            std::string field(text_.substr(pos_, close - pos_));
            pos_ = close + 1;
            SkipBlanks();
            return field;
        }
        const std::size_t start = pos_;
        while (!AtEnd() && std::string_view(",()[]\"").find(text_[pos_]) == std::string_view::npos)
            ++pos_;
        std::string_view field = text_.substr(start, pos_ - start);
        while (!field.empty() && IsBlank(field.back()))
            field.remove_suffix(1);
        return std::string(field);
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

std::optional<TProgmanCommand> Command(TReader& in)
{
    if (!in.Take('['))
        return std::nullopt;
    in.SkipBlanks();
    const std::string_view name = in.Name();
    const auto info = std::find_if(Verbs().begin(), Verbs().end(),
                                   [&](const TVerbInfo& v) { return SameNoCase(v.name, name); });
    if (info == Verbs().end())
        return std::nullopt;
    TProgmanCommand cmd{info->verb, {}};
    in.SkipBlanks();
    if (in.Take('(')) {
        // Reads a field before looking for a comma, so "()" gives one empty field and "(a,)" gives
        // two. Trailing empty fields therefore count towards maxFields.
        do {
            auto field = in.Field();
            if (!field)
                return std::nullopt;
            cmd.fields.push_back(std::move(*field));
        } while (in.Take(','));
        if (!in.Take(')'))
            return std::nullopt;
        in.SkipBlanks();
    }
    // Field 0 is the group name or command line, which every verb needs; a command without round
    // brackets fails here too.
    if (!in.Take(']') || cmd.fields.size() > info->maxFields || cmd.Field(0).empty())
        return std::nullopt;
    for (const std::size_t i : info->numberFields)
        if (!cmd.Field(i).empty() && !IsWholeNumber(cmd.Field(i)))
            return std::nullopt;
    return cmd;
}

}  // namespace

const std::string& TProgmanCommand::Field(std::size_t i) const
{
    // Static, so the reference returned for a missing field stays valid.
    static const std::string empty;
    return i < fields.size() ? fields[i] : empty;
}

std::optional<std::vector<TProgmanCommand>> ParseProgmanCommands(std::string_view text)
{
    const bool control = std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && c != '\t' && c != '\n' && c != '\r') || u == 0x7F;
    });
    if (control)
        return std::nullopt;
    TReader in(text);
    std::vector<TProgmanCommand> commands;
    in.SkipBlanks();
    // Ends because each successful Command has consumed at least its brackets.
    while (!in.AtEnd()) {
        auto cmd = Command(in);
        if (!cmd)
            return std::nullopt;
        commands.push_back(std::move(*cmd));
        in.SkipBlanks();
    }
    if (commands.empty())
        return std::nullopt;
    return commands;
}
