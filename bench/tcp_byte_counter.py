#!/usr/bin/env python3
"""Counts the bytes of every TCP connection that passes through it.

    tcp_byte_counter.py TARGET_PORT COUNT_FILE

Listens on a free loopback port (printed on the first line of standard output), forwards every
connection to 127.0.0.1:TARGET_PORT, and writes "<bytes to target> <bytes from target>", the totals over all connections, to
COUNT_FILE whenever a connection's direction ends (so read it after the client has finished). Used by the macro benchmark to measure
what the agent sends to and receives from the gateway.
"""
import os
import socket
import sys
import threading

lock = threading.Lock()
totals = [0, 0]


def write_totals(path):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write(f"{totals[0]} {totals[1]}\n")
    os.replace(tmp, path)


def pump(src, dst, index, path):
    try:
        while True:
            data = src.recv(65536)
            if not data:
                break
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
        threading.Thread(target=pump, args=(client, upstream, 0, path), daemon=True).start()
        threading.Thread(target=pump, args=(upstream, client, 1, path), daemon=True).start()


if __name__ == "__main__":
    main()
