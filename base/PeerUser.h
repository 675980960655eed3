#pragma once
// Who is at the other end of a local socket: a server that only this user
// may use (the Program Manager's, the single-copy socket) serves no other
// user's process, whatever the socket file's mode lets through.

#include <sys/types.h>
#include <unistd.h>

// True when the process at the other end of the connected local socket fd
// runs as the user own, this process's user unless told (its credentials
// taken when it connected).
bool PeerIsOwnUser(int fd, uid_t own);
inline bool PeerIsOwnUser(int fd) { return PeerIsOwnUser(fd, ::getuid()); }
