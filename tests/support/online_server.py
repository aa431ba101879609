#!/usr/bin/env python3
"""A stand-in for the rendezvous server's online query, on a free loopback port.

  tests/support/online_server.py [--key-exchange] [--alternate] ID [ID ...]

Prints the port it listens on as the first line of standard output, then answers every
connection's one online request: the IDs given on the command line are online, every other ID
asked is offline. With --key-exchange it sends a key exchange message first, as some servers do.
With --alternate every other peer of a request is online instead, starting with the first in
one request and the second in the next, so that each request changes every state it answers.
It runs until it is killed.

What it assumes of the server: a length header of 1 to 4 little-endian bytes whose lowest two bits
are its length less one and whose value shifted right by two is the payload's length; a
RendezvousMessage whose field 23 is OnlineRequest {string id = 1; repeated string peers = 2},
answered with field 24, OnlineResponse {bytes states = 1}, the first peer the most significant
bit of the first byte; field 25 is KeyExchange {repeated bytes keys = 1}.
"""
import socket
import sys
import threading


def varint(value):
    out = bytearray()
    while value >= 0x80:
        out.append((value & 0x7F) | 0x80)
        value >>= 7
    out.append(value)
    return bytes(out)


def read_varint(data, at):
    value, shift = 0, 0
    while True:
        byte = data[at]
        at += 1
        value |= (byte & 0x7F) << shift
        if not byte & 0x80:
            return value, at
        shift += 7


def length_field(number, payload):
    return varint(number << 3 | 2) + varint(len(payload)) + payload


def framed(payload):
    n = len(payload)
    size = 1 if n <= 0x3F else 2 if n <= 0x3FFF else 3 if n <= 0x3FFFFF else 4
    return ((n << 2) | (size - 1)).to_bytes(size, "little") + payload


def fields(data):
    at = 0
    while at < len(data):
        tag, at = read_varint(data, at)
        length, at = read_varint(data, at)
        yield tag >> 3, data[at:at + length]
        at += length


def read_frame(connection):
    data = b""
    while True:
        if data:
            size = (data[0] & 3) + 1
            if len(data) >= size:
                n = int.from_bytes(data[:size], "little") >> 2
                if len(data) >= size + n:
                    return data[size:size + n]
        chunk = connection.recv(65536)
        if not chunk:
            return None
        data += chunk


def answer(connection, online, key_exchange, alternate):
    with connection:
        payload = read_frame(connection)
        if payload is None:
            return
        peers = []
        for number, value in fields(payload):
            if number == 23:
                peers = [peer.decode() for field, peer in fields(value) if field == 2]
        states = bytearray((len(peers) + 7) // 8)
        for i, peer in enumerate(peers):
            if peer in online if alternate is None else (i + alternate) % 2 == 0:
                states[i // 8] |= 0x80 >> (i % 8)
        if key_exchange:
            connection.sendall(framed(length_field(25, length_field(1, b"k" * 32))))
        connection.sendall(framed(length_field(24, length_field(1, bytes(states)))))


def main():
    arguments = sys.argv[1:]
    options = {"--key-exchange", "--alternate"}
    key_exchange = "--key-exchange" in arguments
    alternating = "--alternate" in arguments
    online = {argument for argument in arguments if argument not in options}
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    print(listener.getsockname()[1], flush=True)
    requests = 0
    while True:
        connection, _ = listener.accept()
        alternate = requests % 2 if alternating else None
        requests += 1
        threading.Thread(target=answer, args=(connection, online, key_exchange, alternate),
                         daemon=True).start()


if __name__ == "__main__":
    main()
