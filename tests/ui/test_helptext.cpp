// The layout of both help texts: title block, contents list and sections.
#include "ui/HelpText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Checks that the lines of both help texts follow one layout, with the rule line of 63 underscores
// as the mark between blocks. Each TEST_P runs once for each entry of kCases, which names the
// function that yields the text and the title, headings and line count expected of it. The tests
// find their place with NextRule() and assert that an index is inside the text before they go on
// from it.
const std::string kRule(63, '_');

struct HelpCase {
    const char* name;
    // A function, not the lines, so the text is fetched when a test runs and not while the static
    // table is being built.
    const std::vector<std::string>& (*text)();
    std::size_t lineCount;
    std::string title;
    std::vector<std::string> headings;
};

// Headings are compared character by character, so the blank before "4." and "5." in the first
// case belongs to them.
const HelpCase kCases[] = {
    {"MainWindow",
     &HelpTextMain,
     93,
     "Hilfe zum Fenster: Termine anzeigen",
     {"1. Allgemeines", "2. Umschalten zwischen: fällige Termine / alle Termine auflisten",
      "3. einen Termine als erledigt markieren", " 4. in das Fenster [Termine ändern] verzweigen",
      " 5. das Programm beenden"}},
    {"EditWindow",
     &HelpTextEdit,
     206,
     "Hilfe zum Fenster: Termine ändern",
     {"1. Allgemeines", "2. Die Bedeutung der einzelnen Angaben zu einem Termin", "   a) Text",
      "   b) Vorlage", "   c) wöchentlich / monatlich / jährlich", "   d) Wochentag", "   e) Datum",
      "   f) erledigt", "   g) Meldezeit", "3. einen neuen Termin eintragen",
      "4. sich verschiedene Termine ansehen", "5. einen vorhandenen Termin ändern",
      "6. einen vorhandenen Termin löschen"}},
};

// Index of the first rule line at or after from; lines.size() when there is none.
std::size_t NextRule(const std::vector<std::string>& lines, std::size_t from)
{
    // from may be at most lines.size(); a larger value would put the start of the search past the
    // end.
    return std::find(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end(), kRule) - lines.begin();
}

// Failures name the text, not the bytes of the case.
void PrintTo(const HelpCase& c, std::ostream* os) { *os << c.name; }

class HelpTextLayout : public ::testing::TestWithParam<HelpCase> {};

TEST_P(HelpTextLayout, HasItsLineCount) { EXPECT_EQ(GetParam().text().size(), GetParam().lineCount); }

TEST_P(HelpTextLayout, OpensWithTitleAndShortList)
{
    const auto& lines = GetParam().text();
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "\t\t" + GetParam().title);
    EXPECT_EQ(lines[2], kRule);
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[4], "Hier können Sie:");

    const std::size_t listEnd = NextRule(lines, 5);
    ASSERT_LT(listEnd, lines.size());
    // A rule at index 5 would follow "Hier können Sie:" directly, with nothing listed between
    // them.
    EXPECT_GT(listEnd, 5u) << "the short list is empty";
    EXPECT_EQ(lines[listEnd + 1], "Inhalt:");
}

TEST_P(HelpTextLayout, ContentsListTheSectionHeadingsInOrder)
{
    const auto& lines = GetParam().text();
    const auto inhalt = std::find(lines.begin(), lines.end(), "Inhalt:");
    ASSERT_NE(inhalt, lines.end());
    const std::size_t first = static_cast<std::size_t>(inhalt - lines.begin()) + 1;
    const std::size_t end = NextRule(lines, first);
    ASSERT_LT(end, lines.size());

    std::vector<std::string> expected;
    // The contents list puts a tab before the heading as it stands, so " 4. in ..." appears there
    // as tab, blank, "4.".
    for (const auto& h : GetParam().headings)
        expected.push_back("\t" + h);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(first),
                                       lines.begin() + static_cast<std::ptrdiff_t>(end)),
              expected);
}

// After the contents list every section is: heading, empty line, body, rule.
// The sections follow each other directly and the closing line comes last.
TEST_P(HelpTextLayout, SectionsFollowTheContentsAndEndWithRules)
{
    const auto& lines = GetParam().text();
    const auto& headings = GetParam().headings;
    const auto inhalt = std::find(lines.begin(), lines.end(), "Inhalt:");
    ASSERT_NE(inhalt, lines.end());
    std::size_t i = NextRule(lines, static_cast<std::size_t>(inhalt - lines.begin())) + 1;

    // At the top of each round i is the index where this heading must stand. With a heading at 20
    // and its rule at 30, the next heading is expected at 31.
    for (const auto& heading : headings) {
        ASSERT_LT(i + 1, lines.size()) << "text ends before section " << heading;
        EXPECT_EQ(lines[i], heading) << "at line " << i + 1;
        EXPECT_EQ(lines[i + 1], "") << "after heading " << heading;
        const std::size_t rule = NextRule(lines, i + 2);
        ASSERT_LT(rule, lines.size()) << "section " << heading << " has no closing rule";
        i = rule + 1;
    }
    // One line must remain, the closing one, so i is now the last index.
    ASSERT_EQ(i + 1, lines.size()) << "lines left over after the last section";
    EXPECT_EQ(lines.back(), "\t\t\tEnde des Hilfetextes");
}

TEST_P(HelpTextLayout, EachHeadingStandsOnceAsAHeading)
{
    const auto& lines = GetParam().text();
    for (const auto& heading : GetParam().headings) {
        std::size_t asHeading = 0;
        for (std::size_t i = 0; i + 1 < lines.size(); ++i)
            if (lines[i] == heading && lines[i + 1].empty())
                ++asHeading;
        // Entries of the contents list begin with a tab and do not match, so the count covers the
        // section heading alone.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), heading), 1) << heading;
        EXPECT_EQ(asHeading, 1u) << heading;
    }
}

// A rule a character short or long would not be found as a rule at all.
TEST_P(HelpTextLayout, EveryUnderscoreLineIsAFullRule)
{
    for (const auto& line : GetParam().text()) {
        // find_first_not_of() also gives npos for an empty line, so empty lines are ruled out
        // first.
        if (!line.empty() && line.find_first_not_of('_') == std::string::npos) {
            EXPECT_EQ(line.size(), 63u);
        }
    }
}

// The case name becomes part of the test name, so it must be unique and hold letters and digits
// without blanks.
INSTANTIATE_TEST_SUITE_P(BothTexts, HelpTextLayout, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
