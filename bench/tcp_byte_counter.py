#!/usr/bin/env python3
"""Counts the bytes of every TCP connection that passes through it.

    tcp_byte_counter.py TARGET_PORT COUNT_FILE [BITS_PER_SECOND]

Listens on a free loopback port (printed on the first line of standard output), forwards every
connection to 127.0.0.1:TARGET_PORT, and writes "<bytes to target> <bytes from target>", the totals over all connections, to
COUNT_FILE whenever a connection's direction ends (so read it after the client has finished). Used by the macro benchmark to measure
what the agent sends to and receives from the gateway.

With BITS_PER_SECOND each direction is limited to that rate over all connections together (a
full-duplex link of that speed), so the benchmark can run the agent over a slow hospital link.
"""
import os
import socket
import sys
import threading
import time

lock = threading.Lock()
totals = [0, 0]
# Per direction: the time the link is free again, and its rate in bytes per second (0: no limit).
link_lock = threading.Lock()
link_free = [0.0, 0.0]
rate = [0.0]
CHUNK = 8192


def wait_for_link(index, size):
    """Holds a chunk until a link of the given rate would have carried it."""
    if rate[0] <= 0:
        return
    with link_lock:
        start = max(time.monotonic(), link_free[index])
        link_free[index] = start + size / rate[0]
        done = link_free[index]
    delay = done - time.monotonic()
    if delay > 0:
        time.sleep(delay)


def write_totals(path):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write(f"{totals[0]} {totals[1]}\n")
    os.replace(tmp, path)


def pump(src, dst, index, path):
    try:
        while True:
            data = src.recv(CHUNK if rate[0] > 0 else 65536)
            if not data:
                break
            wait_for_link(index, len(data))
            dst.sendall(data)
            with lock:
                totals[index] += len(data)
    except OSError:
        pass
    finally:
        with lock:
            write_totals(path)
        for s in (src, dst):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def main():
    target_port, path = int(sys.argv[1]), sys.argv[2]
    if len(sys.argv) > 3:
        rate[0] = float(sys.argv[3]) / 8
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(128)
    with lock:
        write_totals(path)
    print(listener.getsockname()[1], flush=True)
    while True:
        client, _ = listener.accept()
        upstream = socket.create_connection(("127.0.0.1", target_port))
        # Both ends speak with Nagle off; a proxy with it on would hold an answer's body until
        # the agent acknowledged its head (a delayed ACK: 40 ms a call) and add that to every run.
        for s in (client, upstream):
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        threading.Thread(target=pump, args=(client, upstream, 0, path), daemon=True).start()
        threading.Thread(target=pump, args=(upstream, client, 1, path), daemon=True).start()


if __name__ == "__main__":
    main()
