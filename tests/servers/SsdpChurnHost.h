#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class QTcpServer;
class QTcpSocket;
class QUdpSocket;

// A host on the link that keeps announcing media servers it has never
// announced before, as a misbehaving device or a hostile one does: on each of
// its addresses, at `perSecond` a second, an SSDP NOTIFY ssdp:alive to the
// group for a fresh UUID, and a byebye for each of the three UUIDs that
// address announced before (a byebye repeated, so that one whose description
// was still being read is ended too). Each address serves a small
// MediaServer description for any UUID at "/d/<uuid>.xml" on a port of its
// own, and answers any other request with 404.
//
// It runs where its addresses are (a process in a test's network namespace,
// the addresses added to the namespace's veth end). Not thread-safe; it
// lives on the thread that made it, whose event loop must run.
class SsdpChurnHost : public QObject {
public:
    // Starts serving and announcing from `addresses`; false when an address
    // cannot be bound.
    bool start(const QStringList& addresses, int perSecond);
    // Stops announcing (descriptions are still served).
    void stop();
    // Announces one more fresh server from the first address, now; its UUID.
    QString announceOne();
    // Fresh servers announced so far, over all addresses.
    int announced() const { return m_announced; }

    // The UUID of the `n`-th server of the address at `index`: the same in
    // every run, distinct for every address and n.
    static QString uuidOf(int index, int n);

private:
    struct Address {
        QHostAddress address;
        int index = 0;
        QUdpSocket* announcer = nullptr;
        QTcpServer* server = nullptr;
        int next = 0; // the n of its next fresh server
    };

    void tick();
    void announce(const Address& address, int n, bool alive);
    void accept(QTcpServer* server);
    void answer(QTcpSocket* socket, const QByteArray& path);

    QList<Address> m_addresses;
    QTimer m_timer;
    int m_announced = 0;
};
