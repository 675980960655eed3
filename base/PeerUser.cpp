#include "base/PeerUser.h"

#include <sys/socket.h>

bool PeerIsOwnUser(int fd, uid_t own)
{
    struct ucred cred {};
    socklen_t len = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred &&
           cred.uid == own;
}
