#!/usr/bin/python3
"""Benchmarks of korvane-server on loopback, each bounded in time and count.

    /usr/bin/python3 bench/server/bench.py BUILD_DIR [SECTION ...]

Sections (all when none is named):
  wrk       requests/s of "/" and "/css/bootstrap.min.css", plain and gzip, side by side with
            the HTTP platform's 2 KiB handler (bench/http), wrk -t8 -c64 for 5 s each
  latency   a "csv" and an "xlsx-multiple" conversion of a 50-page PDF through the server,
            against korvane-html piped into csvforge / xlsxforge directly (paired runs, medians)
  parallel  100 conversions at once, every reply compared with a serial one
  faults    1,000 requests with faults (cut uploads, clients gone mid-output, failing
            children), then the temporary files, children and descriptors left
  memory    the server's peak resident memory for a 1 GiB upload and for 2,000 idle keep-alive
            connections (and a request answered while they are open)

Run it inside a private network namespace (unshare -n, lo up): the server gets a loopback
metadata endpoint and no certificate. Timings are whole-process wall times on this machine.
"""
import os
import random
import re
import resource
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

BUILD = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else "build"
BIN = os.path.join(BUILD, "bin")
SRC = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WORK = tempfile.mkdtemp(prefix="korvane-server-bench-")


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    p = s.getsockname()[1]
    s.close()
    return p


SERVERS = []


class Server:
    """korvane-server with PATH `path`, a private TMPDIR and its log in a file."""

    def __init__(self, path=None, name="server"):
        self.dir = os.path.join(WORK, name)
        self.tmp = os.path.join(self.dir, "tmp")
        os.makedirs(self.tmp)
        self.port = free_port()
        env = dict(os.environ)
        env.update(PATH=path or (BIN + ":/usr/bin:/bin"), PORT=str(self.port), TMPDIR=self.tmp,
                   SELMARSH_PEM=os.path.join(self.dir, "none.pem"),
                   AWS_EC2_METADATA_SERVICE_ENDPOINT="http://127.0.0.1:9")
        self.log = open(os.path.join(self.dir, "stderr.log"), "wb")
        self.proc = subprocess.Popen([os.path.join(BIN, "korvane-server")], env=env, stderr=self.log,
                                     stdin=subprocess.DEVNULL)
        SERVERS.append(self.proc)
        for _ in range(500):
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.01)
        time.sleep(0.2)
        self.fds0 = self.fds()

    def status(self, key):
        for line in open("/proc/%d/status" % self.proc.pid):
            if line.startswith(key + ":"):
                return int(line.split()[1])  # kB
        return 0

    def fds(self):
        return len(os.listdir("/proc/%d/fd" % self.proc.pid))

    def children(self):
        out = []
        for t in os.listdir("/proc/%d/task" % self.proc.pid):
            out += open("/proc/%d/task/%s/children" % (self.proc.pid, t)).read().split()
        return out

    def leftovers(self):
        return os.listdir(self.tmp), self.children(), self.fds() - self.fds0

    def settle(self, seconds=60):
        until = time.monotonic() + seconds
        while time.monotonic() < until:
            files, kids, fds = self.leftovers()
            if not files and not kids and fds <= 0:
                break
            time.sleep(0.1)
        return self.leftovers()

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        return self.proc.wait(10)


def multipart(name, data, boundary="benchBoundary"):
    head = ("--%s\r\nContent-Disposition: form-data; name=\"f\"; filename=\"%s\"\r\n"
            "Content-Type: application/pdf\r\n\r\n" % (boundary, name)).encode()
    return head + data + ("\r\n--%s--\r\n" % boundary).encode()


def request(port, fmt, body, extra=b""):
    return (b"POST /api?format=" + fmt.encode() + b" HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extra +
            b"Content-Type: multipart/form-data; boundary=benchBoundary\r\nContent-Length: " +
            str(len(body)).encode() + b"\r\n\r\n" + body)


def exchange(port, raw, timeout=120):
    s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    s.sendall(raw)
    chunks = []
    while True:
        b = s.recv(1 << 16)
        if not b:
            break
        chunks.append(b)
    s.close()
    data = b"".join(chunks)
    head, _, body = data.partition(b"\r\n\r\n")
    if b"transfer-encoding: chunked" in head.lower():
        out, p = [], 0
        while True:
            nl = body.index(b"\r\n", p)
            n = int(body[p:nl], 16)
            if n == 0:
                break
            out.append(body[nl + 2:nl + 2 + n])
            p = nl + 2 + n + 2
        body = b"".join(out)
    code = int(head.split(b" ", 2)[1]) if head else 0
    return code, body


def fixtures():
    pdfs = os.path.join(WORK, "pdf")
    if not os.path.exists(pdfs):
        os.makedirs(pdfs)
        gen = os.path.join(SRC, "tests/extract/tablegen.py")
        subprocess.run(["/usr/bin/python3", gen, "pages", os.path.join(pdfs, "p50.pdf"), "50"], check=True)
        subprocess.run(["/usr/bin/python3", gen, "fixtures", pdfs], check=True)
    return pdfs


def wall(cmd):
    t = time.monotonic()
    subprocess.run(cmd, shell=True, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.monotonic() - t


def section_wrk():
    print("== requests/s, wrk -t8 -c64 -d5s on loopback (median of 3 runs each)")
    fifo = os.path.join(WORK, "bench-port")
    base = subprocess.Popen([os.path.join(BIN, "http_bench_server")], stdout=subprocess.PIPE)
    base_port = int(base.stdout.readline())
    srv = Server(name="wrk")
    cases = [("2 KiB handler (bench/http)", base_port, "/", None),
             ("/", srv.port, "/", None),
             ("/ gzip", srv.port, "/", "Accept-Encoding: gzip"),
             ("/css/bootstrap.min.css", srv.port, "/css/bootstrap.min.css", None),
             ("/css/bootstrap.min.css gzip", srv.port, "/css/bootstrap.min.css", "Accept-Encoding: gzip")]
    results = {}
    for _ in range(3):
        for name, port, path, header in cases:
            cmd = ["wrk", "-t8", "-c64", "-d5s", "http://127.0.0.1:%d%s" % (port, path)]
            if header:
                cmd[1:1] = ["-H", header]
            out = subprocess.run(cmd, capture_output=True, text=True, timeout=60).stdout
            m = re.search(r"Requests/sec:\s+([0-9.]+)", out)
            results.setdefault(name, []).append(float(m.group(1)) if m else 0.0)
    ref = statistics.median(results[cases[0][0]])
    for name, *_ in cases:
        med = statistics.median(results[name])
        print("  %-30s %10.0f req/s  (%.2f of the 2 KiB handler; runs %s)" %
              (name, med, med / ref, ", ".join("%.0f" % r for r in results[name])))
    print("  server peak memory %d kB" % srv.status("VmHWM"))
    srv.stop()
    base.terminate()
    base.wait()


def section_latency(runs=11):
    pdfs = fixtures()
    p50 = os.path.join(pdfs, "p50.pdf")
    body = multipart("p50.pdf", open(p50, "rb").read())
    srv = Server(name="latency")
    print("== conversion of a 50-page PDF: server against the direct pipeline, %d paired runs" % runs)
    print("   (server: a client in this process posts the PDF and reads the whole reply; direct: sh -c "
          "'korvane-html PDF | CONVERTER > /dev/null'; curl: the same upload by curl, its start included)")
    for fmt, conv in (("csv", "csvforge"), ("xlsx-multiple", "xlsxforge multiple")):
        raw = request(srv.port, fmt, body)
        def through():
            t = time.monotonic()
            code, out = exchange(srv.port, raw)
            assert code == 200 and out, (code, out[:200])
            return time.monotonic() - t
        curl = "curl -s -S -o /dev/null -F f=@%s 'http://127.0.0.1:%d/api?format=%s'" % (p50, srv.port, fmt)
        direct = "%s/korvane-html %s | %s/%s > /dev/null" % (BIN, p50, BIN, conv)
        with_meta = "%s/leafpress --meta-only %s > /dev/null 2>&1; %s" % (BIN, p50, direct)
        a, b, c, d = [], [], [], []
        through()
        for _ in range(runs):
            a.append(through())
            b.append(wall(direct))
            c.append(wall(with_meta))
            d.append(wall(curl))
        ratios = [x / y for x, y in zip(a, b)]
        ratios_meta = [x / y for x, y in zip(a, c)]
        print("  %-14s server %.3f s, direct %.3f s: ratio %.2f (%.2f-%.2f); direct with leafpress first %.3f s: "
              "ratio %.2f; curl %.3f s" %
              (fmt, statistics.median(a), statistics.median(b), statistics.median(ratios), min(ratios),
               max(ratios), statistics.median(c), statistics.median(ratios_meta), statistics.median(d)))
    print("  leftovers (files, children, descriptors):", srv.settle())
    srv.stop()


def section_parallel(n=100):
    pdfs = fixtures()
    pdf = open(os.path.join(pdfs, "tables.pdf"), "rb").read()
    srv = Server(name="parallel")
    body = multipart("tables.pdf", pdf)
    for fmt in ("csv", "xlsx-multiple"):
        code, want = exchange(srv.port, request(srv.port, fmt, body))
        results = [None] * n
        def one(i):
            try:
                results[i] = exchange(srv.port, request(srv.port, fmt, body))
            except OSError as e:
                results[i] = (0, str(e).encode())
        t = time.monotonic()
        threads = [threading.Thread(target=one, args=(i,)) for i in range(n)]
        for th in threads:
            th.start()
        for th in threads:
            th.join()
        took = time.monotonic() - t
        if fmt == "csv":
            good = sum(1 for r in results if r == (200, want))
        else:
            # Workbooks are compared by their content: the archive bytes are the same run to run.
            good = sum(1 for r in results if r[0] == 200 and r[1] == want)
        print("== %d concurrent %s conversions: %d correct, %.2f s in all, peak memory %d kB" %
              (n, fmt, good, took, srv.status("VmHWM")))
    print("  leftovers (files, children, descriptors):", srv.settle())
    srv.stop()


def fake_dir():
    d = os.path.join(WORK, "fakes")
    os.makedirs(d, exist_ok=True)
    def add(name, body):
        p = os.path.join(d, name)
        open(p, "w").write("#!/bin/sh\n" + body + "\n")
        os.chmod(p, 0o755)
    # korvane-html that writes part of a document and fails; leafpress that fails at random.
    add("korvane-html", "%s/korvane-html \"$1\" | head -c 20000; exit 1" % BIN)
    add("leafpress", "case $(( $$ %% 3 )) in 0) echo 'Incorrect password' >&2; exit 1;; "
                     "*) exec %s/leafpress \"$@\";; esac" % BIN)
    return d + ":/usr/bin:/bin"  # no xlsxforge: its start fails


def section_faults(total=1000, workers=16):
    pdfs = fixtures()
    p50 = open(os.path.join(pdfs, "p50.pdf"), "rb").read()
    tables = open(os.path.join(pdfs, "tables.pdf"), "rb").read()
    bad = [open(os.path.join(pdfs, f), "rb").read() for f in ("encrypted.pdf", "truncated.pdf", "notes.pdf")]
    real = Server(name="faults-real")
    failing = Server(path=fake_dir(), name="faults-fake")
    rng = random.Random(1)
    kinds = {}

    def cut_upload(port):
        body = request(port, "csv", multipart("cut.pdf", p50))
        s = socket.create_connection(("127.0.0.1", port))
        s.sendall(body[:rng.randint(10, len(body) - 10)])
        s.close()

    def gone_mid_output(port):
        fmt = rng.choice(["xml", "csv", "html", "xlsx-single"])
        s = socket.create_connection(("127.0.0.1", port))
        s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\0\0\0\0\0\0\0")
        s.sendall(request(port, fmt, multipart("gone.pdf", p50)))
        s.settimeout(30)
        try:
            s.recv(rng.choice([1, 100, 5000]))
        except OSError:
            pass
        s.close()

    def failing_child(port):
        fmt = rng.choice(["xml", "csv", "html", "xlsx-single", "xlsx-multiple"])
        exchange(port, request(port, fmt, multipart("f.pdf", rng.choice([tables] + bad))), timeout=60)

    jobs = []
    for i in range(total):
        k = i % 3
        jobs.append(["cut upload", "gone mid-output", "failing child"][k])
    rng.shuffle(jobs)
    lock = threading.Lock()

    def worker():
        while True:
            with lock:
                if not jobs:
                    return
                job = jobs.pop()
            port = failing.port if (job == "failing child" and rng.random() < 0.6) else real.port
            try:
                {"cut upload": cut_upload, "gone mid-output": gone_mid_output, "failing child": failing_child}[job](port)
            except OSError:
                pass
            with lock:
                kinds[job] = kinds.get(job, 0) + 1

    t = time.monotonic()
    threads = [threading.Thread(target=worker) for _ in range(workers)]
    for th in threads:
        th.start()
    for th in threads:
        th.join()
    print("== %d requests with faults (%s) in %.1f s, %d at a time" %
          (total, ", ".join("%d %s" % (v, k) for k, v in sorted(kinds.items())), time.monotonic() - t, workers))
    for name, srv in (("real programs", real), ("failing programs", failing)):
        files, kids, fds = srv.settle()
        print("  %-16s left: %d temporary files, %d children, %+d descriptors; still serving: %s" %
              (name, len(files), len(kids), fds, exchange(srv.port, b"GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")[0] == 200))
        srv.stop()


def section_memory():
    srv = Server(name="memory")
    rss0 = srv.status("VmRSS")
    # 1 GiB upload, streamed: multipart head, 1 GiB of non-PDF bytes, the closing boundary.
    size = 1 << 30
    head = ("--benchBoundary\r\nContent-Disposition: form-data; name=\"f\"; filename=\"big.pdf\"\r\n\r\n").encode()
    tail = b"\r\n--benchBoundary--\r\n"
    s = socket.create_connection(("127.0.0.1", srv.port))
    s.sendall(b"POST /api?format=csv HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
              b"Content-Type: multipart/form-data; boundary=benchBoundary\r\nContent-Length: " +
              str(len(head) + size + len(tail)).encode() + b"\r\n\r\n" + head)
    block = (b"%PDF-1.4 " + bytes(range(256)) * 4096)[: 1 << 20]
    t = time.monotonic()
    for _ in range(size // len(block)):
        s.sendall(block)
    s.sendall(tail)
    reply = b""
    while True:
        b = s.recv(65536)
        if not b:
            break
        reply += b
    s.close()
    took = time.monotonic() - t
    print("== 1 GiB upload: %.1f s (%.0f MB/s), reply %r" % (took, size / took / 1e6, reply.split(b"\r\n")[0]))
    print("  server resident memory: %d kB before, peak %d kB" % (rss0, srv.status("VmHWM")))
    print("  leftovers (files, children, descriptors):", srv.settle())
    srv.stop()

    srv = Server(name="idle")
    resource.setrlimit(resource.RLIMIT_NOFILE, (resource.getrlimit(resource.RLIMIT_NOFILE)[1],) * 2)
    rss0 = srv.status("VmRSS")
    conns = []
    for _ in range(2000):
        c = socket.create_connection(("127.0.0.1", srv.port))
        c.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n\r\n")
        conns.append(c)
    for c in conns:
        got = b""
        c.settimeout(30)
        while b"</html>" not in got:
            got += c.recv(65536)
    time.sleep(0.5)
    rss1 = srv.status("VmRSS")
    t = time.monotonic()
    code, _ = exchange(srv.port, b"GET /version HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
    took = time.monotonic() - t
    print("== 2,000 idle keep-alive connections: resident memory %d kB before, %d kB with them open "
          "(%.1f kB each), threads %d; a new request meanwhile: %d in %.1f ms" %
          (rss0, rss1, (rss1 - rss0) / 2000.0, srv.status("Threads"), code, took * 1000))
    for c in conns:
        c.close()
    srv.stop()


def main():
    sections = sys.argv[2:] or ["wrk", "latency", "parallel", "faults", "memory"]
    try:
        for s in sections:
            globals()["section_" + s]()
    finally:
        # However a section ended, no server outlives the run.
        for proc in SERVERS:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        # Sanitizer builds: anything a server reported is worth seeing.
        for root, _, files in os.walk(WORK):
            for f in files:
                if f == "stderr.log":
                    text = open(os.path.join(root, f), errors="replace").read()
                    if "Sanitizer" in text or "runtime error" in text:
                        print("== %s:\n%s" % (os.path.join(root, f), text[:4000]))
        shutil.rmtree(WORK, ignore_errors=True)


if __name__ == "__main__":
    main()
