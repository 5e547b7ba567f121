// Keyed archiving of a store-sized list: 1,000 records of about twenty fields
// each (strings, integers, booleans, doubles and one nested array) in one
// root array, encoded and decoded again; beside it the anchor: libplist alone
// reading and writing the same archive bytes.

#include "platform/foundation/KeyedArchiver.h"

#include <benchmark/benchmark.h>

#include <QString>
#include <QLatin1Char>
#include <QVariant>

#include <plist/plist.h>

#include <array>

namespace {

using foundation::CodingPtr;
using foundation::KeyedArchiver;
using foundation::KeyedUnarchiver;

// One record of the measured list. The field counts (8 strings, 5 integers, 3 flags, 3 doubles)
// return as loop bounds in the coding methods and in makeRecords, so a changed array size has to
// be carried into all of them.
struct BenchRecord : foundation::Coding {
    QString strings[8];
    qint32 ints[5] = {};
    bool flags[3] = {};
    double reals[3] = {};
    QVariantList subtitles;

    // The field names ("s0".."s7", "i0"..), made once: real records name their
    // fields with literals.
    static const QString& key(char prefix, int i)
    {
        // Each row gets 8 names, though only the strings use them all. The table is static, so the
        // returned reference stays valid; i must lie in 0 to 7, as the indexing is unchecked.
        static const auto names = [] {
            std::array<std::array<QString, 8>, 4> made;
            const char prefixes[] = {'s', 'i', 'b', 'd'};
            for (size_t row = 0; row < made.size(); ++row)
                for (size_t n = 0; n < made[row].size(); ++n)
                    made[row][n] = QLatin1Char(prefixes[row]) + QString::number(n);
            return made;
        }();
        // The rows follow the order of prefixes above, with the last one as the fallback: key('d',
        // 2) reads names[3][2], which is "d2".
        const size_t row = prefix == 's' ? 0 : prefix == 'i' ? 1 : prefix == 'b' ? 2 : 3;
        return names[row][size_t(i)];
    }

    // The first name has to match the one registered with the unarchiver below, which ties it to
    // initWithCoder.
    QStringList archiveClassChain() const override { return {QStringLiteral("VTBenchRecord"), QStringLiteral("NSObject")}; }

    // Each value goes under a key that initWithCoder asks for again, so both must agree on name
    // and type.
    void encodeWithCoder(KeyedArchiver& coder) const override
    {
        for (int i = 0; i < 8; ++i)
            coder.encodeString(strings[i], key('s', i));
        for (int i = 0; i < 5; ++i)
            coder.encodeInt32(ints[i], key('i', i));
        for (int i = 0; i < 3; ++i)
            coder.encodeBool(flags[i], key('b', i));
        for (int i = 0; i < 3; ++i)
            coder.encodeDouble(reals[i], key('d', i));
        coder.encodeObject(QVariant(subtitles), QStringLiteral("subtitles"));
    }

    // Static, because it is registered as a plain function pointer and makes the record itself.
    static CodingPtr initWithCoder(KeyedUnarchiver& coder)
    {
        auto record = std::make_shared<BenchRecord>();
        for (int i = 0; i < 8; ++i)
            record->strings[i] = coder.decodeString(key('s', i));
        for (int i = 0; i < 5; ++i)
            record->ints[i] = coder.decodeInt32(key('i', i));
        for (int i = 0; i < 3; ++i)
            record->flags[i] = coder.decodeBool(key('b', i));
        for (int i = 0; i < 3; ++i)
            record->reals[i] = coder.decodeDouble(key('d', i));
        // toList() turns a value that is not a list into an empty list, without an error.
        record->subtitles = coder.decodeObject(QStringLiteral("subtitles")).toList();
        return record;
    }
};

QVariantList makeRecords(int count)
{
    // Some strings are unique to a record and others recur: 1,000 records share one type string, 3
    // server names, 37 artists and 53 albums.
    QVariantList list;
    for (int n = 0; n < count; ++n) {
        auto record = std::make_shared<BenchRecord>();
        record->strings[0] = QStringLiteral("Episode %1 of the long-running series.mkv").arg(n);
        record->strings[1] = QStringLiteral("smb://nas.local/share/videos/series/season %1/").arg(n % 10);
        record->strings[2] = QStringLiteral("video/x-matroska");
        record->strings[3] = QStringLiteral("Title %1").arg(n);
        record->strings[4] = QStringLiteral("Artist %1").arg(n % 37);
        record->strings[5] = QStringLiteral("Album %1").arg(n % 53);
        record->strings[6] = QStringLiteral("server-%1").arg(n % 3);
        record->strings[7] = QStringLiteral("/videos/series/%1").arg(n);
        // Record 12 gets the integers -128 to -124, the flags true, false, true and doubles from
        // 4.44 up; the integers start below zero, at -500 for record 0.
        for (int i = 0; i < 5; ++i)
            record->ints[i] = n * 31 + i - 500;
        for (int i = 0; i < 3; ++i)
            record->flags[i] = (n + i) % 2 == 0;
        for (int i = 0; i < 3; ++i)
            record->reals[i] = n * 0.37 + i;
        record->subtitles = {QStringLiteral("episode %1.en.srt").arg(n), QStringLiteral("episode %1.fr.srt").arg(n),
                             qint64(n)};
        // The explicit type stores the record as a CodingPtr; a deduced one would put a shared_ptr
        // to BenchRecord in the variant, which is a different type to QVariant.
        list.append(QVariant::fromValue<CodingPtr>(record));
    }
    return list;
}

void BM_KeyedArchiveEncodeDecode1000Records(benchmark::State& state)
{
    // The library may call this function several times while it settles the iteration count; the
    // static registers the class on the first call, before anything is decoded.
    static const bool registered = [] {
        KeyedUnarchiver::registerClass(QStringLiteral("VTBenchRecord"), &BenchRecord::initWithCoder);
        return true;
    }();
    (void)registered;
    // Built ahead of the loop, so that making the records is not timed.
    const QVariant records(makeRecords(1000));
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray data = KeyedArchiver::archivedDataWithRootObject(records);
        const QVariant back = KeyedUnarchiver::unarchiveObjectWithData(data);
        // Compares the number of records only, not their fields.
        if (back.toList().size() != 1000)
            state.SkipWithError("decoded archive lost records");
        bytes = data.size();
        benchmark::DoNotOptimize(back);
    }
    state.counters["archive_bytes"] = double(bytes);
    // One item is a record both encoded and decoded.
    state.SetItemsProcessed(state.iterations() * 1000);
}

BENCHMARK(BM_KeyedArchiveEncodeDecode1000Records)->Unit(benchmark::kMillisecond);

// The anchor: the bytes of the same archive parsed into libplist's tree and
// written back, with nothing of ours around it.
void BM_PlistOnlyFromBinToBin1000Records(benchmark::State& state)
{
    // Archived once, outside the timing, from the same records as the benchmark above.
    const QByteArray data = KeyedArchiver::archivedDataWithRootObject(QVariant(makeRecords(1000)));
    for (auto _ : state) {
        plist_t root = nullptr;
        plist_from_bin(data.constData(), uint32_t(data.size()), &root);
        char* bytes = nullptr;
        uint32_t length = 0;
        plist_to_bin(root, &bytes, &length);
        benchmark::DoNotOptimize(bytes);
        // The tree and the output buffer are new in each iteration and released in it, so the time
        // includes freeing them.
        plist_to_bin_free(bytes);
        plist_free(root);
    }
    state.counters["archive_bytes"] = double(data.size());
    // Counted as above, so the two item rates compare directly.
    state.SetItemsProcessed(state.iterations() * 1000);
}

BENCHMARK(BM_PlistOnlyFromBinToBin1000Records)->Unit(benchmark::kMillisecond);

} // namespace
