// The Program Manager server's side of a conversation: the bytes a client
// sends, arriving in pieces, taken apart into frames, the first one the
// topic, each later one a transaction read into commands. None may crash,
// and what is taken must hold together: each frame written again gives the
// bytes it was taken from, a transaction is either commands or a reason,
// and every command has the fields it needs.
#include "FuzzCheck.h"

#include "platform/Dde.h"
#include "progman/Transaction.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte: how many bytes arrive at a time.
    const qsizetype piece = data[0] % 64 + 1;
    const QByteArray stream(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    QByteArray buffer, taken;
    bool bHaveTopic = false;
    for (qsizetype at = 0; at < stream.size(); at += piece) {
        buffer += stream.mid(at, piece);
        for (;;) {
            QByteArray body;
            const TDdeFrameStatus status = DdeTakeFrame(buffer, body);
            if (status == TDdeFrameStatus::Incomplete)
                break;
            if (status == TDdeFrameStatus::Invalid)
                return 0;  // the server ends the conversation
            Check(!body.isEmpty() && body.size() <= kDdeMaxFrame, "a frame's body is within its bounds");
            taken += DdeFrame(body);
            Check(stream.startsWith(taken), "the frames are the bytes they were taken from");
            if (!bHaveTopic) {
                if (body.compare("Progman", Qt::CaseInsensitive) != 0)
                    return 0;  // the server answers no and ends
                bHaveTopic = true;
                continue;
            }
            QString why;
            const auto commands = ReadTransaction(body, why);
            Check(commands.has_value() == why.isEmpty(), "commands, or a reason why not");
            if (!commands)
                continue;
            Check(body.size() <= kProgmanMaxTransaction, "a transaction within its length");
            for (const TProgmanCommand& c : *commands) {
                Check(c.fields.size() <= std::size_t(kItemFields), "no more fields than a command has");
                if (c.verb == TProgmanVerb::AddItem)
                    Check(!c.Field(kItemCmdLine).empty(), "an item has a command line");
                else
                    Check(!c.Field(0).empty(), "a group command names its group");
            }
        }
    }
    return 0;
}
