#pragma once
// One transaction as the server reads it from a client's frame: at most
// kProgmanMaxTransaction bytes, ending in its one zero byte, UTF-8, and a
// list of commands ParseProgmanCommands takes. The bytes come from another
// process: nothing here trusts them.

#include "progman/Commands.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// The longest command text of one transaction, its zero byte included.
inline constexpr int kProgmanMaxTransaction = 8192;

// The commands of the frame body, or nullopt with why set to the reason
// (German, for the server's line on standard error).
std::optional<std::vector<TProgmanCommand>> ReadTransaction(const QByteArray& body, QString& why);
