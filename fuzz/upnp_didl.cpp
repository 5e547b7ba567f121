// DIDL-Lite documents as ContentDirectory pages carry them, read into objects
// and each object on to a media item with address rewriting. Whatever the
// quick reader takes, the stream reader must read to the same objects. The
// same bytes as the SOAP answer around such a page: whatever the quick
// envelope reader takes, the stream reader must read to the same arguments.
#include "platform/upnp/Didl.h"
#include "platform/upnp/Soap.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

bool sameResource(const upnp::MediaResource& a, const upnp::MediaResource& b)
{
    return a.uri == b.uri && a.protocolInfo == b.protocolInfo && a.mimeType == b.mimeType
        && a.profileName == b.profileName && a.conversion == b.conversion && a.durationSeconds == b.durationSeconds
        && a.size == b.size && a.resolution == b.resolution && a.subtitleFileUri == b.subtitleFileUri;
}

bool sameObject(const upnp::MediaObject& a, const upnp::MediaObject& b)
{
    if (a.isContainer != b.isContainer || a.objectClass != b.objectClass || a.id != b.id || a.parentId != b.parentId
        || a.title != b.title || a.artists != b.artists || a.album != b.album || a.albumArts != b.albumArts
        || a.captionInfo != b.captionInfo || a.subtitleFile != b.subtitleFile
        || a.subtitleDescriptions != b.subtitleDescriptions || a.didl != b.didl
        || a.resources.size() != b.resources.size())
        return false;
    for (qsizetype i = 0; i < a.resources.size(); ++i)
        if (!sameResource(a.resources.at(i), b.resources.at(i)))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray xml(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QString& action : {QStringLiteral("Browse"), QStringLiteral("Search")}) {
        if (const auto quick = upnp::parseSoapEnvelopeQuickly(xml, action)) {
            const upnp::SoapResponse full = upnp::parseSoapEnvelopeFully(xml, action);
            if (!quick->ok || !full.ok || quick->arguments != full.arguments || full.errorCode != 0
                || !full.errorDescription.isEmpty())
                std::abort();
        }
        (void)upnp::parseSoapResponse(xml, action);
    }
    const QString text = QString::fromUtf8(xml);
    if (const auto quick = upnp::parseDidlQuickly(text, 50)) {
        const auto full = upnp::parseDidlFully(text, nullptr, 50);
        if (!full || full->size() != quick->size())
            std::abort();
        for (qsizetype i = 0; i < quick->size(); ++i)
            if (!sameObject(quick->at(i), full->at(i)))
                std::abort();
    }
    if (const auto objects = upnp::parseDidl(xml)) {
        for (const upnp::MediaObject& object : *objects) {
            // The object's own document reads back.
            (void)upnp::parseDidl(object.didl.toUtf8());
            for (const upnp::MediaResource& res : object.resources)
                (void)upnp::parseDuration(res.protocolInfo);
        }
    }
    return 0;
}
