// Random damage to a valid archive: every mutated buffer must decode to a
// value or to null, without crashing or hanging. The generator is seeded so a
// failing mutation can be replayed.

#include "platform/foundation/KeyedArchiver.h"

#include "KeyedArchiverTestSupport.h"

#include <QtGlobal>
#include <gtest/gtest.h>

#include <random>

using foundation::CodingPtr;
using foundation::KeyedArchiver;
using foundation::KeyedUnarchiver;

namespace {

// Silences the unarchiver's log lines while many broken buffers are decoded.
struct QuietLog {
    QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    ~QuietLog() { qInstallMessageHandler(previous); }
};

QByteArray mutate(const QByteArray& source, std::mt19937& rng)
{
    QByteArray data = source;
    auto pick = [&](qsizetype bound) { return qsizetype(std::uniform_int_distribution<qsizetype>(0, bound)(rng)); };
    const int edits = 1 + int(rng() % 4);
    for (int e = 0; e < edits && !data.isEmpty(); ++e) {
        switch (rng() % 6) {
        case 0: // flip one bit
            data[pick(data.size() - 1)] ^= char(1 << (rng() % 8));
            break;
        case 1: // replace a byte, biased towards the boundary values parsers trip on
        {
            static const char interesting[] = {'\x00', '\x01', '\x0f', '\x7f', '\x80', '\xff', '\xaf', '\xdf', '\x5f', '\x4f'};
            data[pick(data.size() - 1)] = rng() % 2 ? interesting[rng() % sizeof(interesting)] : char(rng());
            break;
        }
        case 2: // truncate
            data.truncate(pick(data.size() - 1));
            break;
        case 3: // insert random bytes
            data.insert(pick(data.size()), QByteArray(1 + int(rng() % 8), char(rng())));
            break;
        case 4: // damage the trailer, where sizes and offsets live
            if (data.size() >= 32)
                data[data.size() - 1 - pick(31)] = char(rng());
            break;
        case 5: // remove a span
        {
            const qsizetype at = pick(data.size() - 1);
            data.remove(at, 1 + pick(15));
            break;
        }
        }
    }
    return data;
}

} // namespace

TEST(KeyedArchiverFuzz, RandomlyDamagedArchivesDecodeOrFailCleanly)
{
    archivertest::TestRecord::registerOnce();
    const QVariantList roots{QVariant::fromValue<CodingPtr>(archivertest::makeFullRecord()),
                             QVariant::fromValue<CodingPtr>(archivertest::makeFullRecord())};
    const QByteArray valid = KeyedArchiver::archivedDataWithRootObject(QVariant(roots));
    ASSERT_TRUE(KeyedUnarchiver::unarchiveObjectWithData(valid).isValid());

    QuietLog quiet;
    std::mt19937 rng(20240611);
    int decoded = 0;
    for (int i = 0; i < 600; ++i) {
        const QByteArray damaged = mutate(valid, rng);
        SCOPED_TRACE(i);
        const QVariant value = KeyedUnarchiver::unarchiveObjectWithData(damaged);
        const QVariant secure = KeyedUnarchiver::unarchivedObjectOfClasses({"NSArray", "NSDictionary", "VTTestRecord"}, damaged);
        if (value.isValid()) {
            ++decoded;
            // Whatever decoded archives again.
            EXPECT_FALSE(KeyedArchiver::archivedDataWithRootObject(value).isEmpty());
        }
        (void)secure;
    }
    // Some mutations (inside string bytes, doubles) leave a readable archive;
    // the check above must have seen both outcomes.
    EXPECT_GT(decoded, 0);
    EXPECT_LT(decoded, 600);
}
