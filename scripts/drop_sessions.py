#!/usr/bin/env python3
"""Drops real sessions at random moments and checks the nodes are left clean.

Runs ROUNDS rounds of two nodes at once (node 1 and node 2 share one
configuration and so one WORK DIRECTORY), each a real session of the built
door for a caller on a loopback socket. Each caller does a random few of:
page the text, open the nested archive, Enter, Q; and hangs up at a random
moment (or quits). After every round the unpack directories and the work
directory (with any node subdirectory) must hold no file at all, and no
process the round started may still run.

  scripts/drop_sessions.py BUILD_DIR [ROUNDS]
"""
import os
import random
import shutil
import socket
import subprocess
import sys
import tempfile
import time

build = os.path.abspath(sys.argv[1])
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 50
src = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def make_board():
    t = tempfile.mkdtemp(prefix="zgdrop")
    for d in ("MAKE/IN", "DROP", "NODE1", "NODE2", "WORK"):
        os.makedirs(os.path.join(t, d), exist_ok=True)
    with open(os.path.join(t, "MAKE/README.TXT"), "w") as f:
        f.writelines("Readme line %d\r\n" % i for i in range(400))
    with open(os.path.join(t, "MAKE/FILE_ID.DIZ"), "w") as f:
        f.write("Drop test\r\n")
    for i in range(5):
        with open(os.path.join(t, "MAKE/IN/DEEP%d.TXT" % i), "w") as f:
            f.write("deep\r\n" * 200)
    subprocess.run("cd MAKE/IN && zip -q ../INNER.ZIP *.TXT && cd .. && "
                   "zip -q ../DEMO.ZIP README.TXT FILE_ID.DIZ INNER.ZIP",
                   shell=True, cwd=t, check=True)
    shutil.copy(os.path.join(src, "tests/fixtures/dropfiles/DOOR.SYS"),
                os.path.join(t, "DROP/DOOR.SYS"))
    with open(os.path.join(t, "ZG.CTL"), "w") as f:
        f.write("BBSTYPE DOORSYS\r\nARCHIVE DIRECTORY %s/archivers\r\n"
                "WORK DIRECTORY WORK\r\n" % build)
    return t


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def start(board, node):
    port = free_port()
    env = dict(os.environ, ZIPGLASS_COM2="tcp-listen:127.0.0.1:%d" % port)
    door = subprocess.Popen(
        [build + "/zipglass", "/TZG.CTL", "/FDEMO.ZIP", "/DNODE%d" % node,
         "/PDROP\\", "/N%d" % node],
        cwd=board, env=env, stdin=subprocess.DEVNULL,
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(200):
        try:
            return door, socket.create_connection(("127.0.0.1", port), timeout=1)
        except OSError:
            time.sleep(0.02)
    raise RuntimeError("door did not listen")


def drain(sock, seconds):
    end = time.time() + seconds
    sock.settimeout(0.02)
    while time.time() < end:
        try:
            if not sock.recv(65536):
                return False
        except socket.timeout:
            pass
        except OSError:
            return False
    return True


def caller(sock, rnd):
    steps = ["README.TXT\r", "INNER.ZIP\r", "\r", "C", "N", "Q\r", "DEEP1.TXT\r"]
    for _ in range(rnd.randint(0, 4)):
        if not drain(sock, rnd.uniform(0, 0.6)):
            return
        sock.sendall(rnd.choice(steps).encode())
    drain(sock, rnd.uniform(0, 0.3))
    if rnd.random() < 0.2:
        # Q with the hang-up right behind it.
        try:
            sock.sendall(b"Q\r")
        except OSError:
            pass
    sock.close()


def files_under(d):
    return [os.path.join(r, n) for r, _, names in os.walk(d) for n in names]


def main():
    rnd = random.Random(int(os.environ.get("SEED", "1")))
    board = make_board()
    left = 0
    try:
        for i in range(rounds):
            a, sa = start(board, 1)
            b, sb = start(board, 2)
            for sock in (sa, sb):
                caller(sock, rnd)
            for door in (a, b):
                try:
                    door.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    print("round %d: door %d still runs" % (i, door.pid))
                    door.kill()
                    left += 1
            found = []
            for d in ("NODE1", "NODE2", "WORK"):
                found += files_under(os.path.join(board, d))
            if found:
                left += 1
                print("round %d: left %s" % (i, found))
                for f in found:
                    os.remove(f)
        print("%d sessions in %d rounds, %d rounds left something" %
              (2 * rounds, rounds, left))
    finally:
        shutil.rmtree(board)
    return 1 if left else 0


sys.exit(main())
