#pragma once

// Stored keyed archives damaged the ways a home can hold them: records whose
// contents name a class nothing here knows, and archives edited after writing
// so that a reference leads past the object table or back to the list that
// holds it. Shared by the unit tests of the stores and the damaged-home runs
// of the real program.

#include "model/KDMediaInfo.h"
#include "platform/foundation/KeyedArchiver.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <plist/plist.h>

#include <cstdlib>
#include <functional>
#include <memory>

namespace testsupport {

// An object of a class nothing here knows.
struct UnknownThing : foundation::Coding {
    QStringList archiveClassChain() const override { return {QStringLiteral("VTUnknownThing"), QStringLiteral("NSObject")}; }
    void encodeWithCoder(foundation::KeyedArchiver&) const override {}
};

// A stored element that claims to be a media record but whose file name is
// an object of an unknown class: the record cannot be decoded.
struct DamagedRecord : foundation::Coding {
    QStringList archiveClassChain() const override { return {QStringLiteral("KDMediaInfo"), QStringLiteral("NSObject")}; }
    void encodeWithCoder(foundation::KeyedArchiver& coder) const override
    {
        coder.encodeInt32(KDMediaLocationDocuments, QStringLiteral("location"));
        coder.encodeObject(foundation::CodingPtr(std::make_shared<UnknownThing>()), QStringLiteral("filename"));
    }
};

// A stored manual server whose uuid reads but whose host is an object of an
// unknown class: the server record cannot be decoded.
struct DamagedServer : foundation::Coding {
    static QString uuid() { return QStringLiteral("DAMAGED-UUID"); }
    QStringList archiveClassChain() const override { return {QStringLiteral("KDCustomServer"), QStringLiteral("NSObject")}; }
    void encodeWithCoder(foundation::KeyedArchiver& coder) const override
    {
        coder.encodeString(uuid(), QStringLiteral("uuid"));
        coder.encodeInt32(0, QStringLiteral("type"));
        coder.encodeObject(foundation::CodingPtr(std::make_shared<UnknownThing>()), QStringLiteral("host"));
    }
};

// The archive of a list of the given objects.
inline QByteArray archivedList(const QList<foundation::CodingPtr>& objects)
{
    QVariantList list;
    for (const foundation::CodingPtr& object : objects)
        list.append(QVariant::fromValue(object));
    return foundation::KeyedArchiver::archivedDataWithRootObject(QVariant(list));
}

// Changes the parsed archive `data` with `edit(objects, rootUid)` and writes it again.
inline QByteArray editArchive(const QByteArray& data, const std::function<void(plist_t objects, quint64 root)>& edit)
{
    plist_t root = nullptr;
    plist_from_bin(data.constData(), uint32_t(data.size()), &root);
    uint64_t rootUid = 0;
    plist_get_uid_val(plist_dict_get_item(plist_dict_get_item(root, "$top"), "root"), &rootUid);
    edit(plist_dict_get_item(root, "$objects"), rootUid);
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    QByteArray result(bytes, qsizetype(length));
    free(bytes);
    plist_free(root);
    return result;
}

// The references of the root list.
inline plist_t rootReferences(plist_t objects, quint64 root)
{
    return plist_dict_get_item(plist_array_get_item(objects, uint32_t(root)), "NS.objects");
}

// The list archive `data` whose list also holds a reference to itself.
inline QByteArray withListReferringToItself(const QByteArray& data)
{
    return editArchive(data, [](plist_t objects, quint64 root) {
        plist_array_append_item(rootReferences(objects, root), plist_new_uid(root));
    });
}

// The list archive `data` whose list also holds a reference past the object table.
inline QByteArray withReferencePastTheObjects(const QByteArray& data)
{
    return editArchive(data, [](plist_t objects, quint64 root) {
        plist_array_append_item(rootReferences(objects, root), plist_new_uid(100000));
    });
}

// The archive `data` whose root collection (a list or a dictionary) has its
// last reference replaced by `uid(root)`.
inline QByteArray withLastRootReference(const QByteArray& data, quint64 (*uid)(quint64 root))
{
    return editArchive(data, [uid](plist_t objects, quint64 root) {
        plist_t references = rootReferences(objects, root);
        plist_array_set_item(references, plist_new_uid(uid(root)), plist_array_get_size(references) - 1);
    });
}

// The archive `data` whose root collection's last element is the collection itself.
inline QByteArray withLastElementReferringToTheRoot(const QByteArray& data)
{
    return withLastRootReference(data, [](quint64 root) { return root; });
}

// The archive `data` whose root collection's last element lies past the object table.
inline QByteArray withLastElementPastTheObjects(const QByteArray& data)
{
    return withLastRootReference(data, [](quint64) -> quint64 { return 100000; });
}

} // namespace testsupport
