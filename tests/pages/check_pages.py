#!/usr/bin/python3
"""The service's pages in a real browser: headless Chromium driven by Selenium.

    check_pages.py --server PATH/korvane-server --out DIR   (starts the server on a free port)
    check_pages.py --url http://127.0.0.1:8080 --out DIR    (a server that already runs)

Loads "/", "/api" and "/no/such/page" and checks, from the browser's own network log, that every
stylesheet, font, image and script the page asked for came from the server with status 200 and
that nothing was asked of another host; that no web font failed and Lato was drawn from the
site's files (the browser sees no installed fonts but DejaVu); that no script error was logged;
that "Show code" on the API page expands the VBA code; and, in a narrow window, that the header's
menu toggle opens the navigation. Every stored font file is also loaded into the browser as a
font, so a damaged one shows even when no page needs it. Screenshots of each page go to DIR.

Exit status 0 when every check passed, 1 otherwise (each failure is printed).
"""

import argparse
import base64
import contextlib
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

PAGES = {
    "/": {
        "shot": "index.png",
        "status": 200,
        "title": "korvane selmarsh Edition",
        "resources": ["/css/bootstrap.min.css", "/css/style.css", "/css/selmarsh.css", "/fonts/lato.css",
                      "/images/korvane-logo-large.png"],
        "scripts": False,
    },
    "/api": {
        "shot": "api.png",
        "status": 200,
        "title": "PDF to Excel API - How it Works \u2014 korvane selmarsh Edition",
        "resources": ["/css/bootstrap.min.css", "/css/style.css", "/fonts/lato.css", "/images/korvane-logo.png",
                      "/images/header-highlight.png", "/js/jquery.min.js", "/js/bootstrap.min.js"],
        "scripts": True,
    },
    "/no/such/page": {
        "shot": "not-found.png",
        "status": 404,
        "title": "Page not found \u2014 korvane selmarsh Edition",
        "resources": ["/css/bootstrap.min.css", "/css/style.css", "/fonts/lato.css", "/images/korvane-logo.png",
                      "/images/header-highlight.png", "/js/jquery.min.js", "/js/bootstrap.min.js"],
        "scripts": True,
    },
}

# Font files of the store that no page needs to draw its text; the browser must still take them.
EXTRA_FONTS = [
    "/fonts/lato-regular-400-ext.woff2", "/fonts/lato-bold-700-ext.woff2", "/fonts/lato-light-300.woff2",
    "/fonts/lato-light-300-ext.woff2", "/fonts/lato-regular-400-ext.ttf", "/fonts/lato-bold-700-ext.ttf",
    "/fonts/lato-light-300-ext.ttf", "/fonts/glyphicons-halflings-regular.woff2",
    "/fonts/glyphicons-halflings-regular.woff", "/fonts/glyphicons-halflings-regular.ttf",
]

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, flush=True)
    return ok


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@contextlib.contextmanager
def running_server(path, workdir):
    """Starts korvane-server on a free loopback port with settings of this test's own: a PEM file
    without certificates and a metadata address on loopback, so it never looks elsewhere."""
    pem = os.path.join(workdir, "selmarsh.pem")
    open(pem, "w").close()
    port = free_port()
    env = dict(os.environ, PORT=str(port), SELMARSH_PEM=pem,
               AWS_EC2_METADATA_SERVICE_ENDPOINT="http://127.0.0.1:9", SSL_PORT=str(free_port()))
    log = open(os.path.join(workdir, "server.log"), "w+")
    proc = subprocess.Popen([path], env=env, stdout=log, stderr=subprocess.STDOUT)
    try:
        base = "http://127.0.0.1:%d" % port
        deadline = time.monotonic() + 20
        while True:
            try:
                urllib.request.urlopen(base + "/version", timeout=2).read()
                break
            except OSError:
                if proc.poll() is not None or time.monotonic() > deadline:
                    log.seek(0)
                    raise SystemExit("korvane-server did not start:\n" + log.read()[-4000:])
                time.sleep(0.05)
        yield base
    finally:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        check(proc.returncode == 0, "korvane-server ended with %s on SIGTERM" % proc.returncode)
        # Serving pages and their files is no occasion for a log line of the HTTP layer.
        log.seek(0)
        for line in log.read(1 << 20).splitlines():
            check(not any(w in line for w in ("http: ", "panic", "Failed")), "server log: " + line)
        log.close()


def fontconfig_without_lato(workdir):
    """A font configuration that offers only DejaVu, so the pages' local("Lato ...") sources miss
    and the browser draws Lato from the site's files, as a visitor without Lato installed would."""
    conf = os.path.join(workdir, "fonts.conf")
    with open(conf, "w") as f:
        f.write('<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "fonts.dtd">\n<fontconfig>\n'
                '  <dir>/usr/share/fonts/truetype/dejavu</dir>\n'
                '  <include ignore_missing="yes">/etc/fonts/conf.d</include>\n'
                '  <cachedir>%s</cachedir>\n</fontconfig>\n' % os.path.join(workdir, "fontcache"))
    return conf


def start_browser(workdir):
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for arg in ["--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--disable-dev-shm-usage", "--hide-scrollbars", "--force-device-scale-factor=1",
                "--user-data-dir=" + os.path.join(workdir, "profile")]:
        options.add_argument(arg)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium refuses to run as root with its sandbox
    options.set_capability("goog:loggingPrefs", {"performance": "ALL", "browser": "ALL"})
    service = Service(shutil.which("chromedriver") or "/usr/bin/chromedriver",
                      log_path=os.path.join(workdir, "chromedriver.log"))
    driver = webdriver.Chrome(service=service, options=options)
    driver.set_page_load_timeout(30)
    # Every page fetches its files anew, so each page's own requests are checked.
    driver.execute_cdp_cmd("Network.enable", {})
    driver.execute_cdp_cmd("Network.setCacheDisabled", {"cacheDisabled": True})
    return driver


def network_log(driver):
    """The requests of the page load just finished: url -> {"status", "type", "error"}."""
    requests = {}
    for entry in driver.get_log("performance"):
        msg = json.loads(entry["message"])["message"]
        params = msg.get("params", {})
        rid = params.get("requestId")
        if msg["method"] == "Network.requestWillBeSent":
            requests[rid] = {"url": params["request"]["url"], "status": None, "type": params.get("type"),
                             "error": None}
        elif msg["method"] == "Network.responseReceived" and rid in requests:
            requests[rid]["status"] = params["response"]["status"]
        elif msg["method"] == "Network.loadingFailed" and rid in requests:
            requests[rid]["error"] = params.get("errorText") or "failed"
    return {r["url"]: r for r in requests.values()}


def settle(driver):
    WebDriverWait(driver, 20).until(lambda d: d.execute_script(
        "return document.readyState === 'complete'"))
    driver.execute_async_script("const done = arguments[arguments.length - 1];"
                                "document.fonts.ready.then(() => done(true));")


def full_page_screenshot(driver, path):
    width, height = driver.execute_script(
        "return [document.documentElement.scrollWidth, document.documentElement.scrollHeight];")
    shot = driver.execute_cdp_cmd("Page.captureScreenshot", {
        "format": "png", "captureBeyondViewport": True,
        "clip": {"x": 0, "y": 0, "width": width, "height": height, "scale": 1}})
    with open(path, "wb") as f:
        f.write(base64.b64decode(shot["data"]))


def check_page(driver, base, path, spec, out):
    driver.get_log("performance")
    driver.get_log("browser")
    driver.get(base + path)
    settle(driver)
    log = network_log(driver)
    page_url = base + path
    check(driver.title == spec["title"], "%s: title %r" % (path, driver.title))
    doc = log.get(page_url)
    check(doc is not None and doc["status"] == spec["status"],
          "%s: page status %s, want %s" % (path, doc and doc["status"], spec["status"]))
    for url, req in log.items():
        if url == page_url or url.startswith("data:"):
            continue
        check(url.startswith(base + "/"), "%s: request to another host: %s" % (path, url))
        check(req["error"] is None and req["status"] == 200,
              "%s: %s (%s) status %s error %s" % (path, url, req["type"], req["status"], req["error"]))
    for res in spec["resources"]:
        check(base + res in log, "%s: %s was not requested" % (path, res))
    fonts = [u for u in log if u.startswith(base + "/fonts/") and not u.endswith(".css")]
    check(any(u.endswith("/fonts/lato-regular-400.woff2") for u in fonts),
          "%s: Lato regular not fetched from the site (fonts: %s)" % (path, fonts))
    states = driver.execute_script(
        "return Array.from(document.fonts).map(f => [f.family, f.weight, f.status]);")
    for family, weight, status in states:
        check(status != "error", "%s: font %s %s failed to load" % (path, family, weight))
    loaded = {(fam.strip("'\""), w) for fam, w, st in states if st == "loaded"}
    for weight in ("400", "700"):
        check(("Lato", weight) in loaded, "%s: Lato %s not loaded (%s)" % (path, weight, states))
    scripts = driver.execute_script("return [typeof window.jQuery, typeof (window.jQuery && jQuery.fn.collapse)];")
    if spec["scripts"]:
        check(scripts == ["function", "function"], "%s: jQuery and Bootstrap's collapse: %s" % (path, scripts))
    else:
        check(scripts[0] == "undefined", "%s: loads scripts" % path)
    for entry in driver.get_log("browser"):
        # The not-found page's own 404 is what it should be; anything else severe is a fault.
        if entry["level"] == "SEVERE" and not (spec["status"] == 404 and page_url in entry["message"]):
            check(False, "%s: browser log: %s" % (path, entry["message"]))
    full_page_screenshot(driver, os.path.join(out, spec["shot"]))


def check_show_code(driver, base, out):
    driver.get(base + "/api")
    settle(driver)
    code = driver.find_element(By.ID, "vba-code")
    check(not code.is_displayed(), "/api: the VBA code shows before \"Show code\" is pressed")
    button = driver.find_element(By.XPATH, "//button[normalize-space()='Show code']")
    driver.execute_script("arguments[0].scrollIntoView({block: 'center'});", button)
    button.click()
    try:
        WebDriverWait(driver, 5).until(lambda d: code.is_displayed() and "in" in code.get_attribute("class").split()
                                       and code.size["height"] > 200)
    except Exception:
        check(False, "/api: \"Show code\" did not expand the code")
        return
    text = code.text
    check("Sub ConvertPDFsToExcel()" in text, "/api: expanded code lacks the entry macro")
    check(base + "/api?format=xlsx-single" in text, "/api: expanded code lacks the endpoint")
    driver.execute_script("arguments[0].scrollIntoView({block: 'start'});", button)
    driver.save_screenshot(os.path.join(out, "api-show-code.png"))


def help_layout(driver):
    return driver.execute_script("""
        const box = e => e.getBoundingClientRect();
        const nav = box(document.querySelector('.help-nav')), text = box(document.querySelector('.help-text'));
        return {navRight: nav.right, navBottom: nav.bottom, navWidth: nav.width, textLeft: text.left, textTop: text.top};""")


def check_help_layout(driver, base, out):
    """Wide: the side navigation box (240 px) stands left of the text; narrow: above it."""
    driver.get(base + "/api")
    settle(driver)
    wide = help_layout(driver)
    check(abs(wide["navWidth"] - 240) < 1 and wide["navRight"] <= wide["textLeft"],
          "/api, wide window: navigation box not beside the text: %s" % wide)
    driver.set_window_size(400, 900)
    try:
        driver.get(base + "/api")
        settle(driver)
        narrow = help_layout(driver)
        check(narrow["navBottom"] <= narrow["textTop"], "/api, narrow window: navigation box not above the text: %s" % narrow)
        width = driver.execute_script("return document.documentElement.scrollWidth;")
        check(width <= 400, "/api, narrow window: the page is %d px wide" % width)
        driver.save_screenshot(os.path.join(out, "api-narrow.png"))
    finally:
        driver.set_window_size(1280, 1000)


def check_menu_toggle(driver, base, out):
    driver.set_window_size(400, 900)
    try:
        driver.get(base + "/no/such/page")
        settle(driver)
        toggle = driver.find_element(By.CSS_SELECTOR, "#header .navbar-toggle")
        menu = driver.find_element(By.ID, "navbar-main")
        check(toggle.is_displayed(), "narrow window: no menu toggle")
        check(not menu.is_displayed(), "narrow window: navigation open before the toggle")
        toggle.click()
        try:
            WebDriverWait(driver, 5).until(lambda d: "in" in menu.get_attribute("class").split())
        except Exception:
            check(False, "narrow window: the menu toggle did not open the navigation")
        states = driver.execute_script(
            "return Array.from(document.fonts).filter(f => f.family.includes('Glyphicons')).map(f => f.status);")
        check("loaded" in states, "narrow window: the Glyphicons font of the toggle did not load: %s" % states)
        driver.save_screenshot(os.path.join(out, "not-found-narrow.png"))
    finally:
        driver.set_window_size(1280, 1000)


def check_font_files(driver, base):
    """Each stored font file loads as a font in the browser; the two formats it cannot use (EOT,
    SVG) at least arrive whole."""
    driver.get(base + "/")
    settle(driver)
    results = driver.execute_async_script("""
        const [urls, done] = [arguments[0], arguments[arguments.length - 1]];
        Promise.all(urls.map((u, i) => new FontFace('check' + i, 'url(' + u + ')').load()
            .then(() => [u, 'loaded'], e => [u, String(e)]))).then(done);""", EXTRA_FONTS)
    for url, status in results:
        check(status == "loaded", "%s: not a font the browser takes: %s" % (url, status))
    for path in ("/fonts/glyphicons-halflings-regular.eot", "/fonts/glyphicons-halflings-regular.svg"):
        with urllib.request.urlopen(base + path, timeout=10) as r:
            body = r.read()
            check(r.status == 200 and len(body) > 10000, "%s: status %d, %d bytes" % (path, r.status, len(body)))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    who = ap.add_mutually_exclusive_group(required=True)
    who.add_argument("--server", help="korvane-server to start")
    who.add_argument("--url", help="base address of a running server")
    ap.add_argument("--out", required=True, help="directory for the screenshots")
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="korvane-pages-") as workdir:
        os.environ["FONTCONFIG_FILE"] = fontconfig_without_lato(workdir)
        server = running_server(args.server, workdir) if args.server else contextlib.nullcontext(args.url)
        with server as base:
            driver = start_browser(workdir)
            try:
                driver.set_window_size(1280, 1000)
                for path, spec in PAGES.items():
                    check_page(driver, base, path, spec, args.out)
                check_show_code(driver, base, args.out)
                check_help_layout(driver, base, args.out)
                check_menu_toggle(driver, base, args.out)
                check_font_files(driver, base)
            finally:
                driver.quit()
    print("pages: %s; screenshots in %s" % ("%d checks failed" % len(failures) if failures else "every check passed",
                                            args.out))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
