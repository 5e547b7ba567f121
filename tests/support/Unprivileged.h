#pragma once

// Checks that rest on file permissions, which never stop the superuser (and
// tests run as root on CI): they run as an ordinary user instead of skipping.

#include <QString>

#include <functional>

namespace testsupport {

// Runs `checks` (GoogleTest assertions) as an ordinary user: in this process
// when it is not root; as root, in a forked child that first gives up root
// for the user "nobody" (groups included). The child prints the failures of
// its checks, and any of them, a child that could not give up root, or one
// still running after `timeoutMs` (it is then killed) fails the calling test.
// What the checks change in memory stays in the child. Whatever they must
// reach belongs to that user: see giveToUnprivilegedUser.
void runUnprivileged(const std::function<void()>& checks, int timeoutMs = 60000);

// Makes `path` and everything below it the property of the user the checks
// run as; nothing to do when this process is not root. False when it could not.
bool giveToUnprivilegedUser(const QString& path);

} // namespace testsupport
