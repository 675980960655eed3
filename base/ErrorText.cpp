#include "base/ErrorText.h"

#include <cerrno>
#include <cstring>

std::string ErrorText(int iError)
{
    switch (iError) {
    case EIO:
        return "Ein-/Ausgabefehler";
    case EMFILE:
    case ENFILE:
        return "zu viele offene Dateien";
    case EACCES:
    case EPERM:
        return "keine Berechtigung";
    case ENOMEM:
        return "kein Speicher frei";
    case EROFS:
        return "das Dateisystem ist schreibgeschützt";
    case ENOSPC:
        return "kein Platz mehr auf dem Datenträger";
    case EDQUOT:
        return "das Kontingent auf dem Datenträger ist erschöpft";
    case ENOENT:
        return "nicht vorhanden";
    case ENOTDIR:
        return "ein Teil des Pfads ist kein Ordner";
    case EISDIR:
        return "ist ein Ordner";
    case ENAMETOOLONG:
        return "der Name ist zu lang";
    case ELOOP:
        return "zu viele Verweise";
    default:
        return std::strerror(iError);
    }
}
