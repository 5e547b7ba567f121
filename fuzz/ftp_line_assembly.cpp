// An FTP listing as it arrives in parts cut anywhere: each part is one byte
// giving its length (0-255) and that many bytes; the rest of the input is the
// last. After every part the reader has handed over exactly the entries of
// the complete lines so far, as one pass of the line parser over all the
// bytes reads them, and keeps nothing but the line still arriving; a line
// that cannot be part of a listing stops it for good and it keeps nothing.
#include "platform/ftp/ListingReader.h"

#include <QList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

bool sameEntry(const ftp::ListingEntry& a, const ftp::ListingEntry& b)
{
    return a.name == b.name && a.type == b.type && a.size == b.size && a.linkTarget == b.linkTarget;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char*>(data), qsizetype(size));
    QList<ftp::ListingEntry> read;
    ftp::ListingReader reader([&read](ftp::ListingEntry&& entry) { read.append(std::move(entry)); });

    QByteArray arrived;           // every byte given so far
    qsizetype expectedOffset = 0; // where the reference pass stands in `arrived`
    QList<ftp::ListingEntry> expected;
    qsizetype checked = 0; // entries already found equal
    bool refused = false;
    qsizetype at = 0;
    while (at < input.size()) {
        const qsizetype length = std::min<qsizetype>(uchar(input[at]), input.size() - at - 1);
        const QByteArrayView part = input.sliced(at + 1, length);
        at += 1 + length;

        const bool accepted = reader.add(part);
        if (refused) {
            if (accepted || !reader.pending().isEmpty() || read.size() != expected.size())
                std::abort();
            continue;
        }
        arrived.append(part);
        while (expectedOffset < arrived.size()) {
            std::optional<ftp::ListingEntry> entry;
            const qsizetype used = ftp::parseListingLine(QByteArrayView(arrived).sliced(expectedOffset), &entry);
            if (used == 0)
                break;
            if (used < 0) {
                refused = true;
                break;
            }
            expectedOffset += used;
            if (entry)
                expected.append(std::move(*entry));
        }
        if (accepted == refused || reader.isReadable() == refused || read.size() != expected.size())
            std::abort();
        for (; checked < read.size(); ++checked) {
            if (!sameEntry(read.at(checked), expected.at(checked)))
                std::abort();
        }
        const QByteArrayView kept = reader.pending();
        if (refused ? !kept.isEmpty() : kept != QByteArrayView(arrived).sliced(expectedOffset))
            std::abort();
    }
    return 0;
}
