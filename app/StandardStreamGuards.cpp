#include "app/StandardStreamGuards.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>

void guardStandardStreams()
{
    for (int descriptor = 0; descriptor <= 2; ++descriptor)
    {
        if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF)
            continue;
        // open() takes the lowest free number, this one: those below it are
        // open by now. Without /dev/null the descriptor stays closed.
        open("/dev/null", O_RDWR);
    }
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}
