#include "platform/foundation/BinaryPlistCheck.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace foundation {

namespace {

// Largest buffer accepted at all (libplist also takes only a 32-bit length).
constexpr quint64 kMaxPlistSize = 256ULL * 1024 * 1024;

// Upper bound of the memory a list may expand to once shared references are
// copied out (libplist copies every referenced object): each object counts
// kNodeCost, string and data bytes count twice (UTF-16 grows up to 3/2 in
// UTF-8).
constexpr quint64 kMaxExpandedCost = 256ULL * 1024 * 1024;
constexpr quint64 kNodeCost = 32;

// What is known of one object of the list being checked. Only `state` and
// `keyChecked` start out cleared; the offset is read for every object first
// and the measures are written when the object is done.
struct ObjectInfo {
    quint64 offset;
    quint64 treeSize; // the object and everything below it, expanded
    quint64 cost;
    quint32 depth;
    unsigned char state;   // 0 not visited, 1 on the walk's stack, 2 done
    bool keyChecked;       // known to be a sound dictionary key
};

// An object on the walk's stack.
struct WalkFrame {
    quint64 index;
    quint64 content; // offset of the first reference
    quint64 next;    // next reference to visit
    quint64 refs;
    quint64 keys;    // the first `keys` references are dictionary keys
    quint64 size;    // the object and its children, expanded
    quint64 cost;
    quint64 depth;
};

// The working memory of a check.
struct CheckScratch {
    std::vector<ObjectInfo> objects; // by object index
    std::vector<WalkFrame> stack;
};

// The object records of a check stay allocated on its thread for the next
// check when they are no more than this many: a large block allocated and
// freed on every check would cost more than the check itself (with glibc, a
// large request first merges every small block freed before it, so the
// nodes of a tree freed just before cannot be reused cheaply by the next
// one, such as the tree libplist builds right after the check).
constexpr size_t kKeptObjectRecords = 64 * 1024;

quint64 addCost(quint64 a, quint64 b)
{
    return (a > kMaxExpandedCost || b > kMaxExpandedCost) ? kMaxExpandedCost + 1 : a + b;
}

class BinaryPlistCheck {
public:
    BinaryPlistCheck(const QByteArray& data, const BinaryPlistLimits& limits, CheckScratch& scratch)
        : m_data(reinterpret_cast<const unsigned char*>(data.constData()))
        , m_size(quint64(data.size()))
        , m_limits(limits)
        , m_objects(scratch.objects)
        , m_stack(scratch.stack)
    {
    }

    bool check(QString* why)
    {
        if (!checkTrailer(why))
            return false;
        if (m_objects.size() < m_count)
            m_objects.resize(m_count);
        for (quint64 i = 0; i < m_count; ++i) {
            const quint64 offset = readBE(m_offsetTable + i * m_offsetSize, m_offsetSize);
            if (offset < 8 || offset >= m_offsetTable)
                return fail(why, QStringLiteral("object offset out of range"));
            ObjectInfo& info = m_objects[i];
            info.offset = offset;
            info.state = 0;
            info.keyChecked = false;
        }
        m_budget = 2 * m_size + 16;
        return walk(m_top, why);
    }

private:
    struct Object {
        unsigned char type = 0;
        quint64 length = 0;  // count of elements, bytes or characters
        quint64 content = 0; // offset of the first byte after the marker (and length)
        quint64 bytes = 0;   // size of the content
    };

    static bool fail(QString* why, const QString& text)
    {
        if (why)
            *why = text;
        return false;
    }

    quint64 readBE(quint64 at, unsigned width) const
    {
        // References and offsets are mostly one to three bytes wide.
        if (width == 1)
            return m_data[at];
        if (width == 2)
            return (quint64(m_data[at]) << 8) | m_data[at + 1];
        if (width == 3)
            return (quint64(m_data[at]) << 16) | (quint64(m_data[at + 1]) << 8) | m_data[at + 2];
        quint64 value = 0;
        for (unsigned i = 0; i < width; ++i)
            value = (value << 8) | m_data[at + i];
        return value;
    }

    bool checkTrailer(QString* why)
    {
        if (m_size < 8 + 32 + 1 || std::memcmp(m_data, "bplist00", 8) != 0)
            return fail(why, QStringLiteral("not a binary property list"));
        if (m_size > kMaxPlistSize)
            return fail(why, QStringLiteral("property list too large"));
        const quint64 trailer = m_size - 32;
        m_offsetSize = m_data[trailer + 6];
        m_refSize = m_data[trailer + 7];
        m_count = readBE(trailer + 8, 8);
        m_top = readBE(trailer + 16, 8);
        m_offsetTable = readBE(trailer + 24, 8);
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8)
            return fail(why, QStringLiteral("bad trailer sizes"));
        if (m_count == 0 || m_top >= m_count || m_offsetTable < 9 || m_offsetTable >= trailer)
            return fail(why, QStringLiteral("bad trailer"));
        // m_count * m_offsetSize must fit between the table start and the trailer.
        if (m_count > (trailer - m_offsetTable) / m_offsetSize)
            return fail(why, QStringLiteral("offset table out of range"));
        return true;
    }

    // Reads an object's marker and length; checks that its content lies
    // inside the object area and that strings are sound.
    bool readObject(quint64 index, Object* object, QString* why) const
    {
        quint64 at = m_objects[index].offset;
        const unsigned char marker = m_data[at++];
        object->type = marker >> 4;
        const unsigned low = marker & 0x0f;
        quint64 length = low;
        const bool sized = object->type == 0x4 || object->type == 0x5 || object->type == 0x6
                           || object->type == 0xA || object->type == 0xD;
        if (sized && low == 0x0f) {
            if (at >= m_offsetTable)
                return fail(why, QStringLiteral("object length out of range"));
            const unsigned char lengthMarker = m_data[at++];
            if ((lengthMarker >> 4) != 0x1 || (lengthMarker & 0x0f) > 3)
                return fail(why, QStringLiteral("bad object length"));
            const unsigned width = 1u << (lengthMarker & 0x0f);
            if (at + width > m_offsetTable)
                return fail(why, QStringLiteral("object length out of range"));
            length = readBE(at, width);
            at += width;
        }
        quint64 bytes = 0;
        switch (object->type) {
        case 0x0: // only true and false; null and fill are not values
            if (marker != 0x08 && marker != 0x09)
                return fail(why, QStringLiteral("unsupported object"));
            break;
        case 0x1: // integer of 1, 2, 4, 8 or 16 bytes
            if (low > 4)
                return fail(why, QStringLiteral("bad integer size"));
            bytes = 1ull << low;
            break;
        case 0x2: // real of 4 or 8 bytes
            if (low != 2 && low != 3)
                return fail(why, QStringLiteral("bad real size"));
            bytes = 1ull << low;
            break;
        case 0x3: // date: an 8-byte real
            if (marker != 0x33)
                return fail(why, QStringLiteral("bad date"));
            bytes = 8;
            break;
        case 0x4: // data
        case 0x5: // ASCII string
            bytes = length;
            break;
        case 0x6: // UTF-16 string
            if (length > m_size)
                return fail(why, QStringLiteral("object length out of range"));
            bytes = length * 2;
            break;
        case 0x8: // UID of 1, 2, 4 or 8 bytes
            if (low != 0 && low != 1 && low != 3 && low != 7)
                return fail(why, QStringLiteral("bad UID size"));
            bytes = low + 1;
            break;
        case 0xA:
            if (length > m_size)
                return fail(why, QStringLiteral("object length out of range"));
            bytes = length * m_refSize;
            break;
        case 0xD:
            if (length > m_size)
                return fail(why, QStringLiteral("object length out of range"));
            bytes = length * 2 * m_refSize;
            break;
        default:
            return fail(why, QStringLiteral("unsupported object type"));
        }
        if (bytes > m_offsetTable || at > m_offsetTable - bytes)
            return fail(why, QStringLiteral("object extends past the object table"));
        object->length = length;
        object->content = at;
        object->bytes = bytes;
        if (object->type == 0x6 && !validUtf16(at, length))
            return fail(why, QStringLiteral("malformed UTF-16 string"));
        if (!m_limits.nulInStrings && hasNul(*object))
            return fail(why, QStringLiteral("NUL inside a string"));
        return true;
    }

    bool hasNul(const Object& object) const
    {
        if (object.type == 0x5)
            return std::memchr(m_data + object.content, 0, object.length) != nullptr;
        if (object.type == 0x6) {
            for (quint64 i = 0; i < object.length; ++i) {
                if (readBE(object.content + 2 * i, 2) == 0)
                    return true;
            }
        }
        return false;
    }

    // Surrogates come in high-low pairs.
    bool validUtf16(quint64 at, quint64 units) const
    {
        for (quint64 i = 0; i < units; ++i) {
            const quint64 unit = readBE(at + 2 * i, 2);
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                if (i + 1 >= units)
                    return false;
                const quint64 next = readBE(at + 2 * (i + 1), 2);
                if (next < 0xDC00 || next > 0xDFFF)
                    return false;
                ++i;
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                return false;
            }
        }
        return true;
    }

    // Keys are shared between dictionaries, so each is checked once.
    bool isKeyObject(quint64 index, QString* why)
    {
        if (m_objects[index].keyChecked)
            return true;
        Object key;
        if (!readObject(index, &key, why))
            return false;
        if (key.type != 0x5 && key.type != 0x6)
            return fail(why, QStringLiteral("dictionary key is not a string"));
        if (hasNul(key))
            return fail(why, QStringLiteral("NUL inside a dictionary key"));
        m_objects[index].keyChecked = true;
        return true;
    }

    // Depth-first over the references with an explicit stack: detects cycles
    // and measures depth, expanded object count and expanded cost of every
    // object once. A frame sums its children's measures as it meets them and
    // checks the totals once all its children are done.
    bool walk(quint64 root, QString* why)
    {
        using Frame = WalkFrame;
        const size_t maxDepth = size_t(std::max(m_limits.maxDepth, 1));
        std::vector<Frame>& stack = m_stack;
        stack.clear();
        auto push = [&](quint64 index) -> bool {
            Object object;
            if (!readObject(index, &object, why))
                return false;
            Frame frame{index, object.content, 0, 0, 0, 1, kNodeCost, 1};
            if (object.type == 0xA) {
                frame.refs = object.length;
            } else if (object.type == 0xD) {
                frame.refs = object.length * 2;
                frame.keys = object.length;
            } else if (object.type == 0x4 || object.type == 0x5 || object.type == 0x6) {
                frame.cost = addCost(frame.cost, object.bytes * 2);
            }
            m_objects[index].state = 1;
            stack.push_back(frame);
            return true;
        };
        // Child sizes are each within the budget (or checking stopped), so
        // the sums cannot overflow; costs saturate.
        auto addChild = [](Frame& parent, const ObjectInfo& child) {
            parent.size += child.treeSize;
            parent.cost = addCost(parent.cost, child.cost);
            parent.depth = std::max<quint64>(parent.depth, child.depth + 1);
        };
        if (!push(root))
            return false;
        while (!stack.empty()) {
            Frame& frame = stack.back();
            // The references of this object up to the first child not yet
            // measured, which is then walked first.
            bool descended = false;
            while (frame.next < frame.refs) {
                const quint64 ref = readBE(frame.content + frame.next * m_refSize, m_refSize);
                const bool isKey = frame.next < frame.keys;
                ++frame.next;
                if (ref >= m_count)
                    return fail(why, QStringLiteral("object reference out of range"));
                if (isKey && !isKeyObject(ref, why))
                    return false;
                const ObjectInfo& child = m_objects[ref];
                if (child.state == 2) {
                    addChild(frame, child);
                    continue;
                }
                if (child.state == 1)
                    return fail(why, QStringLiteral("reference cycle"));
                if (stack.size() >= maxDepth)
                    return fail(why, QStringLiteral("nesting too deep"));
                if (!push(ref))
                    return false;
                descended = true;
                break;
            }
            if (descended)
                continue;
            // All children are done.
            if (frame.size > m_budget || frame.cost > kMaxExpandedCost)
                return fail(why, QStringLiteral("property list expands too much"));
            if (frame.depth > maxDepth)
                return fail(why, QStringLiteral("nesting too deep"));
            ObjectInfo& info = m_objects[frame.index];
            info.treeSize = frame.size;
            info.cost = frame.cost;
            info.depth = quint32(frame.depth);
            info.state = 2;
            stack.pop_back();
            if (!stack.empty())
                addChild(stack.back(), info);
        }
        return true;
    }

    const unsigned char* m_data;
    quint64 m_size;
    BinaryPlistLimits m_limits;
    unsigned m_offsetSize = 0;
    unsigned m_refSize = 0;
    quint64 m_count = 0;
    quint64 m_top = 0;
    quint64 m_offsetTable = 0;
    quint64 m_budget = 0;
    std::vector<ObjectInfo>& m_objects;
    std::vector<WalkFrame>& m_stack;
};

} // namespace

bool checkBinaryPlist(const QByteArray& data, const BinaryPlistLimits& limits, QString* why)
{
    static thread_local CheckScratch scratch;
    const bool sound = BinaryPlistCheck(data, limits, scratch).check(why);
    if (scratch.objects.capacity() > kKeptObjectRecords)
        scratch = {};
    return sound;
}

} // namespace foundation
