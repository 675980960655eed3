// The Program Manager command language: what installers send, and every way a
// text can be malformed.
#include "progman/Commands.h"

#include <gtest/gtest.h>

namespace {

using V = TProgmanVerb;
using Cmds = std::vector<TProgmanCommand>;

// One accepted text with the full command list it must yield. The list is compared whole, so the
// verbs, their order and each field count, empty fields included. A text that must be refused
// belongs in the RefuseCase table instead, where the expected result is nullopt and not an empty
// list.
struct ParseCase {
    // Becomes the last part of the test's name, so it must be unique within its table and made of
    // letters, digits or underscores.
    const char* name;
    std::string text;
    Cmds commands;
};

class Parse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(Parse, Commands)
{
    const auto got = ParseProgmanCommands(GetParam().text);
    // Has to be an ASSERT: it leaves the test on a refused text, before the next line dereferences
    // an empty optional.
    ASSERT_TRUE(got.has_value()) << GetParam().text;
    EXPECT_EQ(*got, GetParam().commands);
}

// Empty fields keep their place: the installer's program item has seven commas and so gives eight
// fields, the last one empty. Blanks around a plain field are dropped but those inside it stay, so
// " T i " becomes "T i", while the quoted " t " keeps its blanks. Quotes also let commas, brackets
// and a line feed through as plain text, and the quotes themselves are not part of the field.
INSTANTIATE_TEST_SUITE_P(
    Progman, Parse,
    ::testing::Values(
        ParseCase{"CreateGroup", "[CreateGroup(Zelmora)]", {{V::CreateGroup, {"Zelmora"}}}},
        ParseCase{"CreateGroupWithFile",
                  "[CreateGroup(Zelmora,/x/z.grp)]",
                  {{V::CreateGroup, {"Zelmora", "/x/z.grp"}}}},
        ParseCase{"ShowGroup", "[ShowGroup(Zelmora,1)]", {{V::ShowGroup, {"Zelmora", "1"}}}},
        ParseCase{"InstallersProgramItem",
                  "[Additem(/opt/Z/zelmora.exe,Zelmora,,,-1,-1,/opt/Z/,)]",
                  {{V::AddItem, {"/opt/Z/zelmora.exe", "Zelmora", "", "", "-1", "-1", "/opt/Z/", ""}}}},
        ParseCase{"InstallersReadMeItem",
                  "[Additem(NOTEPAD.EXE /opt/Z/LIESMICH.TXT,Liesmich,,,-1,-1,/opt/Z/,)]",
                  {{V::AddItem,
                    {"NOTEPAD.EXE /opt/Z/LIESMICH.TXT", "Liesmich", "", "", "-1", "-1", "/opt/Z/", ""}}}},
        ParseCase{"NamesWithoutCase",
                  "[cREATEgROUP(a)][SHOWGROUP(a)][additem(b)]",
                  {{V::CreateGroup, {"a"}}, {V::ShowGroup, {"a"}}, {V::AddItem, {"b"}}}},
        ParseCase{"SeveralCommandsBlanksBetween",
                  " [ShowGroup(G,1)]\n [AddItem(p,t)] ",
                  {{V::ShowGroup, {"G", "1"}}, {V::AddItem, {"p", "t"}}}},
        ParseCase{"BlanksAroundFieldsDropped",
                  "[ AddItem ( /a b , T i , , 3 ) ]",
                  {{V::AddItem, {"/a b", "T i", "", "3"}}}},
        ParseCase{"QuotedFieldsHoldCommasBracketsAndBlanks",
                  "[AddItem(\"/x/a,b (1)/[p]\" , \" t \")]",
                  {{V::AddItem, {"/x/a,b (1)/[p]", " t "}}}},
        ParseCase{"ShellAndEntryCharactersArePlainText",
                  "[AddItem(\"/x/$(id);`y`%f=\\n\",a=b)]",
                  {{V::AddItem, {"/x/$(id);`y`%f=\\n", "a=b"}}}},
        ParseCase{"LineFeedInsideAQuotedTitle",
                  "[AddItem(/x/p,\"a\nExec=evil\")]",
                  {{V::AddItem, {"/x/p", "a\nExec=evil"}}}},
        ParseCase{"Utf8Text", "[CreateGroup(Zubeh\xC3\xB6r)]", {{V::CreateGroup, {"Zubeh\xC3\xB6r"}}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefuseCase {
    const char* name;
    // A std::string and not a const char*, because one case carries a zero byte that a C string
    // would end at.
    std::string text;
};

class Refuse : public ::testing::TestWithParam<RefuseCase> {};

// One bad command refuses the whole text: in UnknownAfterAGoodOne the valid CreateGroup(A) in
// front is not returned either, so a caller never gets part of a list.
TEST_P(Refuse, WholeTransaction)
{
    EXPECT_EQ(ParseProgmanCommands(GetParam().text), std::nullopt) << GetParam().text;
}

// Several cases mark the edge of something the other table accepts. Brackets are refused in a
// plain field but allowed in a quoted one. Eight commas make nine AddItem fields, one more than
// the installer's eight, and ShowGroup already fails at three. "1x" shows that a number must fill
// its field, not just begin it. The zero byte case needs the explicit length: without it the
// string would stop after the first command, [CreateGroup(A)], which is valid by itself.
INSTANTIATE_TEST_SUITE_P(
    Progman, Refuse,
    ::testing::Values(RefuseCase{"Empty", ""}, RefuseCase{"OnlyBlanks", "  "},
                      RefuseCase{"UnknownCommand", "[DeleteGroup(Zelmora)]"},
                      RefuseCase{"UnknownAfterAGoodOne", "[CreateGroup(A)][ExitProgman(1)]"},
                      RefuseCase{"NoOpeningBracket", "CreateGroup(A)]"},
                      RefuseCase{"NoClosingBracket", "[CreateGroup(A)"},
                      RefuseCase{"NoClosingRoundBracket", "[CreateGroup(A]"},
                      RefuseCase{"RoundBracketInsidePlainField", "[AddItem(/x/a(1)/p)]"},
                      RefuseCase{"SquareBracketInsidePlainField", "[AddItem(/x/a]b)]"},
                      RefuseCase{"NestedCommand", "[CreateGroup([ShowGroup(A)])]"},
                      RefuseCase{"UnbalancedQuote", "[AddItem(\"/x/p)]"},
                      RefuseCase{"QuoteInsidePlainField", "[AddItem(/x/\"p\")]"},
                      RefuseCase{"TextAfterAQuotedField", "[AddItem(\"/x/p\"q)]"},
                      RefuseCase{"TextBetweenCommands", "[CreateGroup(A)]x[ShowGroup(A)]"},
                      RefuseCase{"FieldTooMany", "[ShowGroup(A,1,2)]"},
                      RefuseCase{"NineItemFields", "[AddItem(p,t,,,,,,,)]"},
                      RefuseCase{"NoGroupName", "[CreateGroup()]"}, RefuseCase{"NoFields", "[CreateGroup]"},
                      RefuseCase{"NoCommandLine", "[AddItem(,Titel)]"},
                      RefuseCase{"ShowCommandNoNumber", "[ShowGroup(A,normal)]"},
                      RefuseCase{"PositionNoNumber", "[AddItem(p,t,,,1x,-1)]"},
                      RefuseCase{"ControlCharacter", std::string("[CreateGroup(A\x01)]")},
                      RefuseCase{"ZeroByteInside", std::string("[CreateGroup(A)]\0[CreateGroup(B)]", 34)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
