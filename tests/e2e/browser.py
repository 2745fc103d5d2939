"""Drives Debian's Chromium, headless, through the DevTools protocol, for end-to-end tests of
pages: open a page at a size, with touch, read its DOM, dispatch touches with several points at
once, take screenshots, close it.

The browser runs with a fresh profile in a temporary folder and is ended by close(). Every
command and every wait is bounded in time. Uses python3-websockets (Debian's, version 10: its
asyncio client, run here one command at a time).
"""

import asyncio
import base64
import itertools
import json
import os
import shutil
import subprocess
import tempfile
import time

import websockets

CHROMIUM = "/usr/bin/chromium"
COMMAND_TIMEOUT = 15.0  # seconds for any one DevTools command
START_TIMEOUT = 30.0
POLL_INTERVAL = 0.02


class BrowserError(AssertionError):
    pass


class Browser:
    """One headless Chromium; open() gives pages (tabs) of it."""

    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="kov-chromium-")
        self.log = open(os.path.join(self.profile, "chromium.log"), "wb")
        args = [CHROMIUM, "--headless=new", "--remote-debugging-port=0",
                "--user-data-dir=" + self.profile, "--no-first-run",
                "--no-default-browser-check", "--disable-extensions", "--disable-sync",
                "--disable-background-networking", "--disable-component-update",
                "--disable-default-apps", "--mute-audio", "--disable-gpu",
                "--password-store=basic", "about:blank"]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")  # Chromium's sandbox refuses to run as root
        self.process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=self.log,
                                        stderr=subprocess.STDOUT)
        self.loop = asyncio.new_event_loop()
        asyncio.set_event_loop(self.loop)  # websockets 10 takes the loop when it is called
        self.ids = itertools.count(1)
        self.events = []  # DevTools events received while waiting for answers
        self.socket = None
        try:
            port, path = self._devtools_address()
            self.socket = self._run(websockets.connect(
                "ws://127.0.0.1:%d%s" % (port, path), max_size=None, ping_interval=None),
                START_TIMEOUT)
        except BaseException:
            self.close()
            raise

    def _devtools_address(self):
        """Chromium writes its DevTools port and path into the profile once it listens."""
        name = os.path.join(self.profile, "DevToolsActivePort")
        deadline = time.monotonic() + START_TIMEOUT
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise BrowserError("chromium ended with %d; see %s"
                                   % (self.process.returncode, self.log.name))
            if os.path.exists(name):
                with open(name) as f:
                    lines = f.read().split("\n")
                if len(lines) >= 2 and lines[1]:
                    return int(lines[0]), lines[1]
            time.sleep(POLL_INTERVAL)
        raise BrowserError("chromium did not open its DevTools port within %.0f s"
                           % START_TIMEOUT)

    def _run(self, coroutine, timeout=COMMAND_TIMEOUT):
        try:
            return self.loop.run_until_complete(asyncio.wait_for(coroutine, timeout))
        except asyncio.TimeoutError:
            raise BrowserError("no answer from chromium within %.0f s" % timeout) from None

    def command(self, method, params=None, session=None, timeout=COMMAND_TIMEOUT):
        """Sends one DevTools command and returns its result; raises on its error."""
        message_id = next(self.ids)
        message = {"id": message_id, "method": method, "params": params or {}}
        if session is not None:
            message["sessionId"] = session

        async def exchange():
            await self.socket.send(json.dumps(message))
            while True:
                answer = json.loads(await self.socket.recv())
                if answer.get("id") == message_id:
                    return answer
                if "method" in answer:
                    self.events.append(answer)

        answer = self._run(exchange(), timeout)
        if "error" in answer:
            raise BrowserError("%s: %s" % (method, answer["error"].get("message")))
        return answer.get("result", {})

    def open(self, url, width=1280, height=800, mobile=False):
        """A new tab at the given size, with touch input, showing url once it has loaded."""
        target = self.command("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = self.command("Target.attachToTarget",
                               {"targetId": target, "flatten": True})["sessionId"]
        page = Page(self, target, session)
        page.call("Emulation.setDeviceMetricsOverride",
                  {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": mobile})
        page.call("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 10})
        page.call("Page.enable")
        page.call("Network.enable")
        page.status = page.navigate(url)
        return page

    def close(self):
        if self.socket is not None:
            try:
                self._run(self.socket.close(), 5)
            except BrowserError:
                pass
            self.socket = None
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(10)
        self.loop.close()
        asyncio.set_event_loop(None)
        self.log.close()
        shutil.rmtree(self.profile, ignore_errors=True)


class Page:
    """One tab of the browser."""

    def __init__(self, browser, target, session):
        self.browser = browser
        self.target = target
        self.session = session

    def call(self, method, params=None, timeout=COMMAND_TIMEOUT):
        return self.browser.command(method, params, self.session, timeout)

    def navigate(self, url, timeout=COMMAND_TIMEOUT):
        """Loads url, waits until the document (or the browser's error page) has loaded and
        returns the HTTP status of its response."""
        events = self.browser.events
        del events[:]
        self.call("Page.navigate", {"url": url})

        def response():
            for event in events:
                params = event.get("params", {})
                if (event.get("sessionId") == self.session
                        and event["method"] == "Network.responseReceived"
                        and params.get("type") == "Document"):
                    return params["response"]["status"]
            return None

        deadline = time.monotonic() + timeout
        while response() is None or self.evaluate("document.readyState") != "complete":
            if time.monotonic() >= deadline:
                raise BrowserError("timed out after %.1f s waiting for %s to load"
                                   % (timeout, url))
            time.sleep(POLL_INTERVAL)
        return response()

    def evaluate(self, expression):
        """The value of a JavaScript expression in the page (JSON-like values only)."""
        result = self.call("Runtime.evaluate",
                           {"expression": expression, "returnByValue": True,
                            "awaitPromise": True})
        if "exceptionDetails" in result:
            raise BrowserError("%s: %s" % (expression, result["exceptionDetails"]))
        return result["result"].get("value")

    def wait_for(self, expression, timeout, description):
        """Polls the expression until it is truthy, and returns its value."""
        deadline = time.monotonic() + timeout
        while True:
            value = self.evaluate(expression)
            if value:
                return value
            if time.monotonic() >= deadline:
                raise BrowserError("timed out after %.1f s waiting for %s (%s is %r)"
                                   % (timeout, description, expression, value))
            time.sleep(POLL_INTERVAL)

    def touch(self, kind, points):
        """One touch event: kind is "touchStart", "touchMove", "touchEnd" or "touchCancel";
        points are the (id, x, y) of the fingers on the screen after it, in CSS pixels."""
        self.call("Input.dispatchTouchEvent",
                  {"type": kind,
                   "touchPoints": [{"id": i, "x": x, "y": y, "radiusX": 2, "radiusY": 2,
                                    "force": 1} for i, x, y in points]})

    def mouse(self, kind, x, y):
        """One event of the mouse's left button: kind is "mousePressed", "mouseMoved" (with the
        button down) or "mouseReleased"; x and y in CSS pixels."""
        self.call("Input.dispatchMouseEvent",
                  {"type": kind, "x": x, "y": y, "button": "left",
                   "buttons": 0 if kind == "mouseReleased" else 1, "clickCount": 1})

    def screenshot(self, path):
        data = self.call("Page.captureScreenshot", {"format": "png"})["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))
        return path

    def close(self):
        self.browser.command("Target.closeTarget", {"targetId": self.target})
