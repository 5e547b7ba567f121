/*
 * Sets a flag and, on the first cancel only, makes a non-blocking eventfd readable, so polling and
 * flag-checking callers both notice.
 */
#include "platform/smb/SmbCancel.h"

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace smb {

Cancel::Cancel()
    : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

Cancel::~Cancel()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void Cancel::cancel()
{
    if (m_cancelled.exchange(true) || m_fd < 0)
        return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_fd, &one, sizeof one);
}

} // namespace smb
