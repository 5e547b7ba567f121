#pragma once

// Builders of property lists by hand, for archives with damage or layouts the
// keyed archiver itself never writes.

#include <QByteArray>
#include <QtGlobal>

#include <plist/plist.h>

#include <cstdlib>
#include <initializer_list>
#include <utility>

namespace handbuilt {

inline plist_t str(const char* value)
{
    return plist_new_string(value);
}

inline plist_t uid(quint64 value)
{
    return plist_new_uid(value);
}

inline plist_t integer(qint64 value)
{
    return plist_new_uint(static_cast<uint64_t>(value));
}

inline plist_t dict(std::initializer_list<std::pair<const char*, plist_t>> items)
{
    plist_t node = plist_new_dict();
    for (const auto& [key, value] : items)
        plist_dict_set_item(node, key, value);
    return node;
}

inline plist_t array(std::initializer_list<plist_t> items)
{
    plist_t node = plist_new_array();
    for (plist_t item : items)
        plist_array_append_item(node, item);
    return node;
}

inline plist_t classEntry(const char* name)
{
    return dict({{"$classname", str(name)}, {"$classes", array({str(name), str("NSObject")})}});
}

// The binary form of `root`, which it frees.
inline QByteArray toBinary(plist_t root)
{
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    QByteArray result(bytes, qsizetype(length));
    free(bytes);
    plist_free(root);
    return result;
}

// A standard archive whose $objects are "$null" followed by `objects`.
inline QByteArray archiveOf(std::initializer_list<plist_t> objects, quint64 root = 1)
{
    plist_t list = array({str("$null")});
    for (plist_t object : objects)
        plist_array_append_item(list, object);
    return toBinary(dict({{"$version", integer(100000)},
                          {"$archiver", str("NSKeyedArchiver")},
                          {"$top", dict({{"root", uid(root)}})},
                          {"$objects", list}}));
}

} // namespace handbuilt
