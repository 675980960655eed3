/*
 * Checks a frame body's length, closing zero byte and encoding, in that order, before the command
 * parser sees the text.
 */
#include "progman/Transaction.h"

#include <QStringDecoder>

namespace {

bool IsUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() does its work only when its result becomes a QString, so without text hasError()
    // would have nothing to report.
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

}  // namespace

std::optional<std::vector<TProgmanCommand>> ReadTransaction(const QByteArray& body, QString& why)
{
    why.clear();
    // The size counts the zero byte: 8192 bytes pass with 8191 of text. An empty body fails at
    // endsWith, so chopped(1) has a byte to take off.
    if (body.size() > kProgmanMaxTransaction)
        why = QStringLiteral("zu lang");
    else if (!body.endsWith('\0') || body.indexOf('\0') != body.size() - 1)
        why = QStringLiteral("ohne abschließendes Null-Byte");
    else if (!IsUtf8(body.chopped(1)))
        why = QStringLiteral("kein UTF-8");
    if (!why.isEmpty())
        return std::nullopt;
    auto commands = ParseProgmanCommands(std::string_view(body.constData(), body.size() - 1));
    if (!commands)
        why = QStringLiteral("keine gültigen Befehle");
    return commands;
}
