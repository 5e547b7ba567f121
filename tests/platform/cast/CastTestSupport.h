/*
 * Starts two receivers on loopback, registers both with a responder and puts the responder's
 * address into VANTROC_MDNS_DESTINATION, which the destructor sets back if it held a value before.
 * start() must return true before a test uses the members: on failure the responder can still be
 * null and the variable is untouched.
 */
#pragma once

#include "servers/CastReceiver.h"

#include <gtest/gtest.h>

#include <memory>

// Two receivers (video and audio out, audio out only) on addresses of their
// own, answered for by one mDNS responder that the querier is pointed at.
struct CastPeers {
    std::unique_ptr<CastReceiver> tv;
    std::unique_ptr<CastReceiver> speaker;
    std::unique_ptr<CastMdnsResponder> responder;
    QByteArray savedDestination;

    bool start(QString* error)
    {
        tv = std::make_unique<CastReceiver>(QStringLiteral("a1b2c3d4e5f60718293a4b5c6d7e8f90"),
                                            QStringLiteral("Living Room TV"), 5, CastReceiver::loopbackAddress());
        speaker = std::make_unique<CastReceiver>(QStringLiteral("0f1e2d3c4b5a69788796a5b4c3d2e1f0"),
                                                 QStringLiteral("Kitchen Speaker"), 4,
                                                 CastReceiver::loopbackAddress());
        if (!tv->start(error) || !speaker->start(error))
            return false;
        responder = std::make_unique<CastMdnsResponder>();
        if (!responder->start()) {
            *error = QStringLiteral("no UDP port for the responder");
            return false;
        }
        // The responder is handed plain pointers while the unique_ptrs keep ownership; declared
        // after the receivers, it is destroyed before them.
        responder->add(tv.get());
        responder->add(speaker.get());
        savedDestination = qgetenv("VANTROC_MDNS_DESTINATION");
        qputenv("VANTROC_MDNS_DESTINATION", responder->destination());
        return true;
    }
    ~CastPeers()
    {
        if (!savedDestination.isNull())
            qputenv("VANTROC_MDNS_DESTINATION", savedDestination);
    }
};
