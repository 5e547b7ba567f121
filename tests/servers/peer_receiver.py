#!/usr/bin/python3
"""A receiver of the peer link written apart from the product: it announces
itself with python3-zeroconf, accepts one inviter over TLS 1.3 with Python's
ssl, shows its pairing code and accepts at once, then splits the message at
"#" and decodes each base64 field.

Usage: peer_receiver.py NAME ADDRESS CERT_PEM KEY_PEM
Prints READY, then CODE <digits> and FIELDS <json list of hex strings>.
"""
import base64
import binascii
import hashlib
import json
import os
import socket
import ssl
import struct
import sys

from zeroconf import IPVersion, ServiceInfo, Zeroconf

HELLO, COMMIT, NONCE, ACCEPT, DECLINE, CONFIRM, MESSAGE = range(1, 8)
CONTROL_CAP = 16 * 1024
MESSAGE_CAP = 1024 * 1024
SERVICE = "_vantroc-auth._tcp.local."


def say(line):
    print(line, flush=True)


def read_exact(conn, size):
    data = b""
    while len(data) < size:
        chunk = conn.recv(size - len(data))
        if not chunk:
            raise EOFError("closed")
        data += chunk
    return data


def read_frame(conn):
    (length,) = struct.unpack(">I", read_exact(conn, 4))
    kind = read_exact(conn, 1)[0]
    cap = (MESSAGE_CAP if kind == MESSAGE else CONTROL_CAP) + 1
    if length == 0 or length > cap:
        raise ValueError("frame too large")
    return kind, read_exact(conn, length - 1)


def frame(kind, payload=b""):
    return struct.pack(">IB", len(payload) + 1, kind) + payload


def sha(data):
    return hashlib.sha256(data).digest()


def serve(conn, own_der):
    kind, payload = read_frame(conn)
    if kind != HELLO:
        return
    (name_length,) = struct.unpack(">H", payload[:2])
    inviter_der = payload[2 + name_length:]
    mine = os.urandom(16)
    conn.sendall(frame(COMMIT, sha(b"vantroc-peer commit" + mine + sha(inviter_der) + sha(own_der))))
    kind, theirs = read_frame(conn)
    if kind != NONCE or len(theirs) != 16:
        return
    conn.sendall(frame(NONCE, mine))
    digest = sha(b"vantroc-peer code" + sha(inviter_der) + sha(own_der) + theirs + mine)
    say("CODE %06d" % (struct.unpack(">I", digest[:4])[0] % 1000000))
    conn.sendall(frame(ACCEPT))
    kind, _ = read_frame(conn)
    if kind != CONFIRM:
        return
    kind, message = read_frame(conn)
    if kind != MESSAGE:
        return
    fields = [binascii.hexlify(base64.b64decode(part, validate=True)).decode()
              for part in message.decode("utf-8").split("#")]
    say("FIELDS " + json.dumps(fields))


def main():
    name, address, cert, key = sys.argv[1:5]
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_3
    context.load_cert_chain(cert, key)
    with open(cert) as f:
        own_der = ssl.PEM_cert_to_DER_cert(f.read())
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind((address, 0))
    listener.listen(4)
    port = listener.getsockname()[1]
    zc = Zeroconf(interfaces=[address], ip_version=IPVersion.V4Only)
    info = ServiceInfo(SERVICE, name + "." + SERVICE, addresses=[socket.inet_aton(address)], port=port,
                       properties={"v": "1"}, server="python-receiver.local.")
    zc.register_service(info)
    say("READY %d" % port)
    try:
        while True:
            raw, _ = listener.accept()
            try:
                with context.wrap_socket(raw, server_side=True) as conn:
                    serve(conn, own_der)
            except (OSError, EOFError, ValueError, ssl.SSLError) as error:
                say("ERROR %s" % error)
    finally:
        zc.unregister_service(info)
        zc.close()


if __name__ == "__main__":
    main()
