#!/usr/bin/python3
"""Benchmarks of korvane-server's secure listener on loopback, each bounded in time and count.

    bench/tls/run.sh BUILD_DIR [SECTION ...]     (runs this inside a private network namespace)

Sections (all when none is named):
  transfer  a 1 GiB upload to "/api" and a large "csv" reply from it, over HTTP/2 against the
            same over HTTPS/1.1 (curl, paired runs in alternating order, medians), with the
            server's peak resident memory during each run; fake leafpress and korvane-html
            (the latter cats a generated markup file) keep the extraction out of the figures
  static    requests/s of "/css/bootstrap.min.css" over HTTPS/1.1 (wrk -t8 -c64) and over
            HTTP/2 (h2load -t8 -c64 -m10), 5 s each, against nginx-light serving the same file
            with the same certificate
  transport the transport alone (bench/tls/tls_bench_server): 1 GiB up and down, both protocols

Timings are whole-process wall times on this machine, which other builds may be loading.
"""
import os
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

BUILD = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else "build"
BIN = os.path.join(BUILD, "bin")
SRC = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WORK = tempfile.mkdtemp(prefix="korvane-tls-bench-")
os.chmod(WORK, 0o755)  # nginx's workers read the served file as an unprivileged user
PROCS = []


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    p = s.getsockname()[1]
    s.close()
    return p


def wait_port(port, seconds=10):
    until = time.time() + seconds
    while time.time() < until:
        try:
            socket.create_connection(("127.0.0.1", port), 0.5).close()
            return True
        except OSError:
            time.sleep(0.05)
    return False


def certificate():
    key, crt = os.path.join(WORK, "key.pem"), os.path.join(WORK, "cert.pem")
    if not os.path.exists(crt):
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                        "-keyout", key, "-out", crt, "-days", "2", "-subj", "/CN=localhost",
                        "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"],
                       check=True, capture_output=True)
    return crt, key


class Korvane:
    """korvane-server with a PEM file of its own, a loopback metadata endpoint and fakes on PATH."""

    def __init__(self, path, name):
        crt, key = certificate()
        self.dir = os.path.join(WORK, name)
        os.makedirs(os.path.join(self.dir, "tmp"))
        pem = os.path.join(self.dir, "selmarsh.pem")
        with open(pem, "w") as f:
            f.write(open(crt).read() + open(key).read())
        self.port, self.ssl_port = free_port(), free_port()
        env = dict(os.environ, PATH=path, PORT=str(self.port), SSL_PORT=str(self.ssl_port),
                   TMPDIR=os.path.join(self.dir, "tmp"), SELMARSH_PEM=pem,
                   AWS_EC2_METADATA_SERVICE_ENDPOINT="http://127.0.0.1:9")
        self.log = open(os.path.join(self.dir, "log"), "w")
        self.proc = subprocess.Popen([os.path.join(BIN, "korvane-server")], env=env, stderr=self.log)
        PROCS.append(self.proc)
        if not (wait_port(self.port) and wait_port(self.ssl_port)):
            raise SystemExit("korvane-server did not start: see " + self.log.name)

    def peak_reset(self):
        with open("/proc/%d/clear_refs" % self.proc.pid, "w") as f:
            f.write("5")  # resets VmHWM to the current resident size

    def peak(self):
        m = re.search(r"VmHWM:\s+(\d+)", open("/proc/%d/status" % self.proc.pid).read())
        return int(m.group(1))

    def url(self, path):
        return "https://127.0.0.1:%d%s" % (self.ssl_port, path)

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        self.proc.wait()


def fakes(markup):
    d = os.path.join(WORK, "fakes-" + os.path.basename(markup))
    os.makedirs(d)
    with open(os.path.join(d, "leafpress"), "w") as f:
        f.write("#!/bin/sh\nprintf '\\001\\200'\n")  # MessagePack: version 1, an empty map
    with open(os.path.join(d, "korvane-html"), "w") as f:
        f.write("#!/bin/sh\nexec cat %s\n" % markup)
    for n in ("leafpress", "korvane-html"):
        os.chmod(os.path.join(d, n), 0o755)
    return d + ":/usr/bin:/bin"


def curl(args):
    t = time.time()
    r = subprocess.run(["curl", "-sS", "-k", "--noproxy", "*", "--max-time", "300"] + args, capture_output=True)
    took = time.time() - t
    if r.returncode != 0:
        raise SystemExit("curl %s: %s" % (" ".join(args), r.stderr.decode()))
    return took, r.stdout


def paired(name, srv, run, pairs):
    """Runs run(proto) for HTTP/2 and HTTP/1.1 in alternating order; prints medians and peaks."""
    times = {"--http2": [], "--http1.1": []}
    peaks = {"--http2": [], "--http1.1": []}
    for i in range(pairs):
        for proto in (("--http2", "--http1.1") if i % 2 == 0 else ("--http1.1", "--http2")):
            srv.peak_reset()
            times[proto].append(run(proto))
            peaks[proto].append(srv.peak())
    h2, h1 = statistics.median(times["--http2"]), statistics.median(times["--http1.1"])
    print("  %s: HTTP/2 %.2f s (%s), HTTPS/1.1 %.2f s (%s), ratio %.2f" %
          (name, h2, " ".join("%.2f" % t for t in times["--http2"]), h1,
           " ".join("%.2f" % t for t in times["--http1.1"]), h2 / h1))
    print("    server peak resident memory: HTTP/2 %s kB, HTTPS/1.1 %s kB" %
          (max(peaks["--http2"]), max(peaks["--http1.1"])))


def section_transfer(pairs=3):
    print("transfer (korvane-server, curl, %d pairs)" % pairs)
    upload = os.path.join(WORK, "upload.pdf")
    with open(upload, "wb") as f:
        f.truncate(1 << 30)
    small = os.path.join(WORK, "small.xml")
    with open(small, "w") as f:
        f.write('<document page-count="1"><page number="1"><table><tr><td>1</td></tr></table></page></document>')
    big = os.path.join(WORK, "big.xml")
    subprocess.run(["/usr/bin/python3", os.path.join(SRC, "bench/csvforge/gen_markup.py"), "400", big], check=True)

    srv = Korvane(fakes(small), "upload")
    rss0 = srv.peak()
    paired("1 GiB upload", srv,
           lambda proto: curl([proto, "-F", "f=@" + upload, "-o", "/dev/null", srv.url("/api?format=csv")])[0], pairs)
    print("    resident memory at start: %d kB" % rss0)
    srv.stop()

    srv = Korvane(fakes(big), "reply")
    size = [0]

    def reply(proto):
        took, out = curl([proto, "-F", "f=@" + small, "-o", "/dev/null", "-w", "%{size_download}",
                          srv.url("/api?format=csv")])
        size[0] = int(out)
        return took
    paired("csv reply", srv, reply, pairs)
    print("    reply size: %d MB" % (size[0] // 1000000))
    srv.stop()


def nginx(root, crt, key):
    d = os.path.join(WORK, "nginx")
    os.makedirs(d, exist_ok=True)
    port = free_port()
    conf = os.path.join(d, "nginx.conf")
    with open(conf, "w") as f:
        f.write("""
worker_processes auto;
pid %(d)s/nginx.pid;
error_log %(d)s/error.log;
daemon off;
events { worker_connections 4096; }
http {
  access_log off;
  # No cap on requests per connection, as korvane-server has none (nginx closes after 1000).
  keepalive_requests 100000000;
  client_body_temp_path %(d)s/body;
  proxy_temp_path %(d)s/proxy;
  fastcgi_temp_path %(d)s/fastcgi;
  uwsgi_temp_path %(d)s/uwsgi;
  scgi_temp_path %(d)s/scgi;
  include /etc/nginx/mime.types;
  sendfile on;
  server {
    listen 127.0.0.1:%(port)d ssl http2;
    ssl_certificate %(crt)s;
    ssl_certificate_key %(key)s;
    root %(root)s;
  }
}
""" % dict(d=d, port=port, crt=crt, key=key, root=root))
    proc = subprocess.Popen(["nginx", "-c", conf, "-p", d], stderr=subprocess.DEVNULL)
    PROCS.append(proc)
    if not wait_port(port):
        raise SystemExit("nginx did not start")
    return proc, port


def wrk(url):
    out = subprocess.run(["wrk", "-t8", "-c64", "-d5s", url], capture_output=True, text=True).stdout
    if "Non-2xx" in out:
        print("    wrk: " + re.search(r"Non-2xx[^\n]*", out).group(0))
    m = re.search(r"Requests/sec:\s+([\d.]+)", out)
    return float(m.group(1)) if m else 0.0


def h2load(url):
    out = subprocess.run(["h2load", "-t8", "-c64", "-m10", "-D", "5", url], capture_output=True, text=True).stdout
    m = re.search(r"finished in [^,]+, ([\d.]+) req/s", out)
    codes = re.search(r"status codes: (\d+) 2xx, (\d+) 3xx, (\d+) 4xx, (\d+) 5xx", out)
    if not codes or int(codes.group(3)) + int(codes.group(4)) > 0 or not m:
        print("    h2load: " + (codes.group(0) if codes else out[-300:]))
    return float(m.group(1)) if m else 0.0


def section_static(runs=3):
    print("static files, requests/s (%d runs of 5 s each, alternating, medians)" % runs)
    crt, key = certificate()
    root = os.path.join(WORK, "www")
    os.makedirs(os.path.join(root, "css"), exist_ok=True)
    srv = Korvane(BIN + ":/usr/bin:/bin", "static")
    # The same bytes korvane-server serves, for nginx to serve from disk.
    for path in ("/css/bootstrap.min.css", "/favicon.ico"):
        _, body = curl([srv.url(path)])
        with open(root + path, "wb") as f:
            f.write(body)
    ng, ngport = nginx(root, crt, key)
    for path in ("/css/bootstrap.min.css", "/favicon.ico"):
        print("  %s (%d bytes)" % (path, os.path.getsize(root + path)))
        ours, theirs = srv.url(path), "https://127.0.0.1:%d%s" % (ngport, path)
        for name, tool in (("HTTPS/1.1 (wrk)", wrk), ("HTTP/2 (h2load)", h2load)):
            k, n = [], []
            for i in range(runs):
                for which in ((0, 1) if i % 2 == 0 else (1, 0)):
                    (k if which == 0 else n).append(tool(ours if which == 0 else theirs))
            print("    %s: korvane-server %.0f, nginx %.0f, ratio %.2f   (%s / %s)" %
                  (name, statistics.median(k), statistics.median(n), statistics.median(k) / statistics.median(n),
                   " ".join("%.0f" % x for x in k), " ".join("%.0f" % x for x in n)))
    print("  server peak resident memory %d kB" % srv.peak())
    srv.stop()
    ng.send_signal(signal.SIGQUIT)
    ng.wait()


def section_transport(pairs=3):
    print("transport alone (tls_bench_server, curl, %d pairs)" % pairs)
    crt, key = certificate()
    proc = subprocess.Popen([os.path.join(BIN, "tls_bench_server"), crt, key], stdout=subprocess.PIPE, text=True)
    PROCS.append(proc)
    port = int(proc.stdout.readline())
    upload = os.path.join(WORK, "transport.bin")
    with open(upload, "wb") as f:
        f.truncate(1 << 30)
    for name, args in (("1 GiB down", ["-o", "/dev/null", "https://127.0.0.1:%d/download?mb=1024" % port]),
                       ("1 GiB up", ["-T", upload, "-o", "/dev/null", "https://127.0.0.1:%d/upload" % port])):
        times = {"--http2": [], "--http1.1": []}
        for i in range(pairs):
            for proto in (("--http2", "--http1.1") if i % 2 == 0 else ("--http1.1", "--http2")):
                times[proto].append(curl([proto] + args)[0])
        h2, h1 = statistics.median(times["--http2"]), statistics.median(times["--http1.1"])
        print("  %s: HTTP/2 %.2f s, HTTPS/1.1 %.2f s, ratio %.2f" % (name, h2, h1, h2 / h1))
    proc.terminate()
    proc.wait()


def main():
    sections = sys.argv[2:] or ["transfer", "static", "transport"]
    try:
        for s in sections:
            globals()["section_" + s]()
    finally:
        for p in PROCS:
            if p.poll() is None:
                p.kill()
                p.wait()
        shutil.rmtree(WORK, ignore_errors=True)


if __name__ == "__main__":
    main()
