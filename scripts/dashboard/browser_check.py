#!/usr/bin/python3
"""Drives headless Chromium through the dashboard: signs in with the form, opens the fleet page
and a unit's page, checks what they show and takes a screenshot of each.

  browser_check.py URL OPERATOR LIVE_UNIT SILENT_UNIT STALE_TABLE SHOT_DIR
The operator's password comes on standard input. Exits 1 with the failed checks listed.
"""
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

import websocket  # python3-websocket

TIMEOUT = 30


class Page:
    def __init__(self, ws_url):
        self.ws = websocket.create_connection(ws_url, timeout=TIMEOUT)
        self.next_id = 0

    def call(self, method, **params):
        self.next_id += 1
        self.ws.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            answer = json.loads(self.ws.recv())
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise RuntimeError(f"{method}: {answer['error']}")
                return answer.get("result", {})

    def eval(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True)
        return result.get("result", {}).get("value")

    def wait_for(self, expression, what):
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            if self.eval(f"document.readyState === 'complete' && ({expression})"):
                return
            time.sleep(0.1)
        raise RuntimeError(f"timed out waiting for {what} (at {self.eval('location.href')})")

    def screenshot(self, path):
        height = self.eval("Math.ceil(document.documentElement.scrollHeight)") or 900
        self.call("Emulation.setDeviceMetricsOverride", width=1400, height=min(int(height), 2400),
                  deviceScaleFactor=1, mobile=False)
        data = self.call("Page.captureScreenshot", format="png", captureBeyondViewport=True)["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))


def start_chromium(profile):
    # The browser picks a free port and writes it into its profile folder.
    proc = subprocess.Popen(
        ["chromium", "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
         "--disable-extensions", "--disable-background-networking", "--remote-debugging-port=0",
         "--remote-debugging-address=127.0.0.1", f"--user-data-dir={profile}",
         "--window-size=1400,900", "about:blank"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    port_file = os.path.join(profile, "DevToolsActivePort")
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            raise RuntimeError("chromium ended at start")
        if os.path.exists(port_file):
            lines = open(port_file).read().split()
            if lines:
                return proc, int(lines[0])
        time.sleep(0.1)
    raise RuntimeError("chromium never opened its debugging port")


def page_socket(port):
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list", timeout=5) as r:
            for target in json.load(r):
                if target.get("type") == "page":
                    return target["webSocketDebuggerUrl"]
        time.sleep(0.1)
    raise RuntimeError("chromium shows no page")


def main():
    url, operator, live, silent, stale_table, shots = sys.argv[1:7]
    password = sys.stdin.readline().rstrip("\r\n")
    failures = []

    def check(ok, what):
        print(("ok   " if ok else "FAIL ") + what)
        if not ok:
            failures.append(what)

    profile = tempfile.mkdtemp(prefix="tarko-chromium-")
    proc = None
    try:
        proc, port = start_chromium(profile)
        page = Page(page_socket(port))
        page.call("Page.enable")
        page.call("Runtime.enable")

        # Signed out, the fleet page sends the browser to the sign-in form.
        page.call("Page.navigate", url=url + "/")
        page.wait_for("document.querySelector('form.signin') !== null", "the sign-in form")
        check(page.eval("location.pathname") == "/signin", "an anonymous visit lands on /signin")
        page.eval(f"""(() => {{
            const f = document.querySelector('form.signin');
            f.name.value = {json.dumps(operator)};
            f.password.value = {json.dumps(password)};
            f.submit(); }})()""")
        page.wait_for("document.getElementById('fleet') !== null", "the fleet page")
        check(page.eval("document.cookie") == "", "the session cookie is not readable by script")

        row = lambda code: f"document.querySelector('tr[data-unit=\"{code}\"]')"
        check(page.eval(f"{row(live)} !== null"), f"the fleet lists unit {live}")
        check(page.eval(f"{row(silent)} !== null"), f"the fleet lists unit {silent}")
        check(page.eval(f"{row(silent)}.classList.contains('silent')"),
              f"unit {silent} is marked silent")
        check(not page.eval(f"{row(live)}.classList.contains('silent')"),
              f"unit {live} is not marked silent")
        live_cells = page.eval(f"Array.from({row(live)}.cells).map(c => c.innerText.trim())") or []
        print("     fleet row of", live, ":", live_cells)
        check(len(live_cells) == 10 and live_cells[2] != "never", "the live unit has a heartbeat")
        check(len(live_cells) == 10 and live_cells[3] != "", "the live unit shows its agent version")
        check(len(live_cells) == 10 and live_cells[8] not in ("", "0", "?"),
              "the live unit counts a stale table")
        check(len(live_cells) == 10 and live_cells[9] == "0", "the live unit has no table in error")
        check(page.eval("document.body.innerText.includes('silent')"), "the page names silent units")
        page.screenshot(os.path.join(shots, "dashboard-fleet.png"))

        # Sorting by the stale count puts the unit with stale tables on top.
        page.call("Page.navigate", url=url + "/?sort=stale&dir=desc")
        page.wait_for("location.search.includes('sort=stale') && "
                      "document.getElementById('fleet') !== null", "the sorted fleet page")
        first = page.eval("document.querySelector('#fleet tbody tr').dataset.unit")
        check(first == live, f"sorted by stale tables, {live} comes first (got {first})")

        page.call("Page.navigate", url=f"{url}/unit/{live}")
        page.wait_for("document.getElementById('tables') !== null", "the unit's page")
        tables = page.eval("""Array.from(document.querySelectorAll('#tables tbody tr')).map(r =>
            ({name: r.dataset.table, stale: r.classList.contains('stale'),
              cells: Array.from(r.cells).map(c => c.innerText.trim())}))""") or []
        for t in tables:
            print("     table", t["name"], "stale" if t["stale"] else "fresh", t["cells"][2:8])
        names = {t["name"]: t for t in tables}
        check(len(tables) >= 6, f"the unit's page lists its tables ({len(tables)})")
        check(stale_table in names and names[stale_table]["stale"],
              f"table {stale_table} is shown stale")
        fresh = [t for t in tables if not t["stale"]]
        check(len(fresh) > 0 and all(t["cells"][6] != "never" for t in fresh),
              "fresh tables show when they were last proven identical")
        check(page.eval("document.querySelector('svg rect') !== null"),
              "the unit's page charts the rows sent")
        check(page.eval("document.querySelectorAll('#runs tbody tr').length") > 0,
              "the unit's page shows its table send log")
        check(page.eval("document.querySelectorAll('#cycles tbody tr').length") > 0,
              "the unit's page shows its cycle send log")
        page.screenshot(os.path.join(shots, "dashboard-unit.png"))

        # Signed out, the unit's page is closed again.
        page.eval("document.querySelector('header form').submit()")
        page.wait_for("document.querySelector('form.signin') !== null", "the sign-in form again")
        page.call("Page.navigate", url=f"{url}/unit/{live}")
        page.wait_for("document.querySelector('form.signin') !== null", "a refusal")
        check(page.eval("location.pathname") == "/signin", "after signing out the unit page is closed")
    except Exception as e:  # a driver failure is a test failure with its reason
        failures.append(str(e))
        print("FAIL", e)
    finally:
        if proc:
            proc.terminate()
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
        shutil.rmtree(profile, ignore_errors=True)
    print("PASS" if not failures else f"{len(failures)} check(s) failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
