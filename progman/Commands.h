#pragma once
// Program Manager's command language, as installers use it.
//
//   [CreateGroup(Zelmora)][ShowGroup(Zelmora,1)]
//   [AddItem(/opt/z/zelmora.exe,Zelmora,,,-1,-1,/opt/z/,)]
//
// One transaction holds one or more bracketed commands, blanks between them
// allowed. A command is a name (without regard to case) with its fields in
// round brackets, separated by commas. A field is either plain text, blanks
// around it dropped, that holds none of , ( ) [ ] " or a text in double
// quotes that may hold anything but a double quote (blanks around the quotes
// are dropped). Empty and missing fields are allowed, more than a command
// has are not. Standard library only.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class TProgmanVerb { CreateGroup, ShowGroup, AddItem };

// The fields of AddItem, in their order.
enum : int {
    kItemCmdLine = 0,
    kItemTitle,
    kItemIconPath,
    kItemIconIndex,
    kItemX,
    kItemY,
    kItemWorkDir,
    kItemHotKey,
    kItemFields
};

struct TProgmanCommand {
    TProgmanVerb verb;
    std::vector<std::string> fields;  // as many as were given (missing ones are not there)

    // The field at i, empty when it was not given.
    const std::string& Field(std::size_t i) const;
    bool operator==(const TProgmanCommand&) const = default;
};

// The commands of one transaction's text (without its zero byte), in order;
// nullopt when the text is anything else than a list of well-formed known
// commands: an unknown name, unbalanced brackets or quotes, a field too many,
// a missing group name or command line, a number field that holds no whole
// number, or a control character other than tab, line feed and carriage return.
std::optional<std::vector<TProgmanCommand>> ParseProgmanCommands(std::string_view text);
