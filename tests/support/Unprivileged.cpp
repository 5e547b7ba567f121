/*
 * Runs permission checks in a forked child that has dropped root and brings the outcome back as an
 * exit status, because GoogleTest results recorded in the child never reach the parent's memory.
 * Files the checks need are handed over beforehand with giveToUnprivilegedUser(), which looks up
 * the same account. Without root, the checks run directly and no owner changes.
 */
#include "support/Unprivileged.h"

#include <QDirIterator>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {

struct Account {
    uid_t uid = 0;
    gid_t gid = 0;
    bool found = false;
};

Account unprivilegedAccount()
{
    Account account;
    if (const passwd* entry = ::getpwnam("nobody")) {
        account.uid = entry->pw_uid;
        account.gid = entry->pw_gid;
        // An account with uid 0 counts as not found: it would still bypass file permissions.
        account.found = account.uid != 0;
    }
    return account;
}

// Failed parts of the running test so far.
int failedParts()
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!test)
        return 0;
    const ::testing::TestResult* result = test->result();
    int failed = 0;
    for (int i = 0; i < result->total_part_count(); ++i) {
        if (result->GetTestPartResult(i).failed())
            ++failed;
    }
    return failed;
}

constexpr int kChecksFailed = 1;
constexpr int kStillRoot = 2;

} // namespace

void runUnprivileged(const std::function<void()>& checks, int timeoutMs)
{
    if (::geteuid() != 0) {
        checks();
        return;
    }
    const Account account = unprivilegedAccount();
    ASSERT_TRUE(account.found) << "no user \"nobody\" to run the checks as";
    // What is buffered would otherwise be written twice, once by the child.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0) << std::strerror(errno);
    if (child == 0) {
        int status = kStillRoot;
        // Groups go first, since after setuid() the child may no longer change them. The last test
        // must fail to regain root, or the checks do not run.
        if (::setgroups(0, nullptr) == 0 && ::setgid(account.gid) == 0 && ::setuid(account.uid) == 0
            && ::geteuid() != 0 && ::setuid(0) != 0) {
            // The child inherits the failures recorded before the fork, so only an increase
            // counts: 2 before and 3 after gives kChecksFailed, 2 and 2 gives 0.
            const int before = failedParts();
            checks();
            status = failedParts() > before ? kChecksFailed : 0;
        }
        // _exit() skips the exit handlers inherited from the parent, and flushes no stdio buffers
        // either.
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(status);
    }
    int status = 0;
    pid_t ended = 0;
    const bool done = QTest::qWaitFor(
        [&] {
            // 0 means still running; -1 also ends the wait and fails the comparison with `child`
            // below.
            ended = ::waitpid(child, &status, WNOHANG);
            return ended != 0;
        },
        timeoutMs);
    if (!done) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        ADD_FAILURE() << "the checks as \"nobody\" did not end within " << timeoutMs << " ms";
        return;
    }
    ASSERT_EQ(ended, child) << std::strerror(errno);
    ASSERT_TRUE(WIFEXITED(status)) << "the checks as \"nobody\" ended by signal " << WTERMSIG(status);
    const int exitCode = WEXITSTATUS(status);
    ASSERT_NE(exitCode, kStillRoot) << "the child could not give up root";
    EXPECT_EQ(exitCode, 0) << "the checks as \"nobody\" failed (see above)";
}

bool giveToUnprivilegedUser(const QString& path)
{
    if (::geteuid() != 0)
        return true;
    const Account account = unprivilegedAccount();
    if (!account.found)
        return false;
    // lchown() changes a symbolic link itself, so a target outside the tree keeps its owner.
    const auto give = [&account](const QString& entry) {
        return ::lchown(QFile::encodeName(entry).constData(), account.uid, account.gid) == 0;
    };
    if (!give(path))
        return false;
    // Hidden and System add dot files, sockets and broken links; linked folders are not entered.
    QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (!give(it.next()))
            return false;
    }
    return true;
}

} // namespace testsupport
