#!/usr/bin/python3
"""The --serve page in headless Chromium: it loads, the image appears, a parameter shows its
description and unit as a tooltip, an edit of "Density"
changes the image, a bad expression shows the command line's message beside its field and keeps
the image, a second page sees the same state, and "Save" downloads a scene that vq_render renders
to exactly the page's last full-quality image (the PFM bytes of /full.pfm, the floats as rendered).

Usage: page_test.py BUILD_DIR SCENE WORK_DIR [SCREENSHOT]"""
import json
import os
import signal
import socket
import subprocess
import sys
import time
import urllib.request

from selenium import webdriver
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

WIDTH, HEIGHT, THREADS = 96, 54, 2
TIMEOUT = 60


def start_server(build, scene):
    command = [f"{build}/refhost/vq_render", "--module", f"{build}/module/vq_fog_e6.so", "--scene", scene,
               "--serve", "--port", "0", "--width", str(WIDTH), "--height", str(HEIGHT), "--threads", str(THREADS)]
    server = subprocess.Popen(command, stdout=subprocess.PIPE, text=True, cwd=os.path.dirname(scene))
    line = server.stdout.readline()
    if "http://127.0.0.1:" not in line:
        server.kill()
        sys.exit(f"vq_render --serve did not start: {line!r}")
    return server, line.split("http://")[1].split("/")[0]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def await_answer(url, process, what):
    deadline = time.time() + TIMEOUT
    while True:
        try:
            return urllib.request.urlopen(url, timeout=1).read()
        except OSError:
            if time.time() > deadline or process.poll() is not None:
                process.kill()
                sys.exit(f"FAIL: {what} did not start")
            time.sleep(0.1)


class Browser:
    """Headless Chromium, started here with its DevTools on 127.0.0.1, and a chromedriver of its
    own that attaches to it there: chromedriver and Selenium's driver service would otherwise
    reach each other and the browser through the name "localhost", which a machine need not
    resolve (a fresh chroot has no /etc/hosts)."""

    def __init__(self, downloads, profile):
        self.chromium = self.chromedriver = None
        try:
            self.start(downloads, profile)
        except BaseException:
            self.stop()
            raise

    def start(self, downloads, profile):
        devtools, control = free_port(), free_port()
        self.chromium = subprocess.Popen(
            ["/usr/bin/chromium", "--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
             "--window-size=1400,900", f"--remote-debugging-port={devtools}", "--remote-debugging-address=127.0.0.1",
             f"--user-data-dir={profile}", "about:blank"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        await_answer(f"http://127.0.0.1:{devtools}/json/version", self.chromium, "chromium")
        self.chromedriver = subprocess.Popen(["/usr/bin/chromedriver", f"--port={control}"],
                                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        await_answer(f"http://127.0.0.1:{control}/status", self.chromedriver, "chromedriver")
        options = webdriver.ChromeOptions()
        options.debugger_address = f"127.0.0.1:{devtools}"
        self.driver = webdriver.Remote(command_executor=f"http://127.0.0.1:{control}", options=options)
        # An attached browser takes its download folder through DevTools rather than preferences.
        self.driver.command_executor._commands["cdp"] = ("POST", "/session/$sessionId/goog/cdp/execute")
        self.driver.execute("cdp", {"cmd": "Browser.setDownloadBehavior",
                                    "params": {"behavior": "allow", "downloadPath": downloads}})

    def stop(self):
        for process in (self.chromedriver, self.chromium):
            if process and process.poll() is None:
                process.terminate()
                process.wait(timeout=TIMEOUT)

    def quit(self):
        try:
            self.driver.quit()
        finally:
            self.stop()


def canvas_state(driver):
    return driver.execute_script(
        "const c = document.getElementById('image');"
        "return [c.dataset.pass, c.dataset.edit, c.toDataURL()];")


def await_full_image(driver, edit):
    WebDriverWait(driver, TIMEOUT).until(lambda d: canvas_state(d)[:2] == ["full", str(edit)])
    return canvas_state(driver)[2]


def await_settled(driver, address):
    """Waits until the server has rendered its last edit in full and the page shows that image."""
    def settled(_):
        status = json.load(urllib.request.urlopen(f"http://{address}/status"))
        return status["edits"] if status["pass"] == "idle" and status["full"]["serial"] == status["edits"] else None
    edits = WebDriverWait(driver, TIMEOUT).until(settled)
    return edits, await_full_image(driver, edits)


def row(driver, key, slot=-1):
    return driver.find_element(By.CSS_SELECTOR, f'.row[data-slot="{slot}"][data-key="{key}"]')


def type_into(field, text):
    # As a user types over a field; clearing it first would take the focus out of the field, and
    # the page rebuilds a field that changed once the user has left it.
    field.send_keys(Keys.CONTROL, "a")
    field.send_keys(Keys.BACKSPACE, text, Keys.ENTER)


def check(condition, message):
    if not condition:
        sys.exit("FAIL: " + message)
    print("ok:", message)


def main():
    build, scene, work = sys.argv[1], sys.argv[2], sys.argv[3]
    screenshot = sys.argv[4] if len(sys.argv) > 4 else None
    downloads = os.path.join(work, "downloads")
    os.makedirs(downloads, exist_ok=True)
    server, address = start_server(build, scene)
    chromium = None
    try:
        chromium = Browser(downloads, os.path.join(work, "profile-1"))
        driver = chromium.driver
        driver.get(f"http://{address}/")
        first = await_full_image(driver, 0)
        check(driver.find_elements(By.CSS_SELECTOR, ".row[data-key]"), "the page lists the parameters")
        check(first.startswith("data:image/png"), "the image appears in full quality")
        tooltip = row(driver, "Density").find_element(By.CSS_SELECTOR, "label").get_attribute("title") or ""
        check(tooltip.startswith("How thick the fog is") and tooltip.endswith("[per Scale(m) metres]"),
              "a parameter's name shows its description and unit as a tooltip")

        type_into(row(driver, "Density").find_element(By.CSS_SELECTOR, "input.num"), "0.2")
        edited = await_full_image(driver, 1)
        check(edited != first, "changing \"Density\" changes the image")

        type_into(row(driver, "Density").find_element(By.CSS_SELECTOR, "input.expr"), "1.5*(x")
        error = row(driver, "Density").find_element(By.CSS_SELECTOR, ".error")
        WebDriverWait(driver, TIMEOUT).until(lambda d: error.text != "")
        check(error.text.startswith("--set Density=1.5*(x: Density: the expression") and "does not parse" in error.text,
              "a bad expression shows the command line's message: " + error.text)
        time.sleep(1)
        check(canvas_state(driver) == ["full", "1", edited], "the last good image stays")

        slider = row(driver, "Higher altitude").find_element(By.CSS_SELECTOR, "input.slider")
        ActionChains(driver).click_and_hold(slider).move_by_offset(20, 0).pause(0.3).move_by_offset(20, 0) \
            .release().perform()
        edits, dragged = await_settled(driver, address)
        field = row(driver, "Higher altitude").find_element(By.CSS_SELECTOR, "input.num").get_attribute("value")
        check(edits > 1 and dragged != edited and field != "400",
              f"dragging \"Higher altitude\" to {field} renders in full once let go ({edits - 1} edits)")
        edited = dragged

        other = Browser(downloads, os.path.join(work, "profile-2"))
        try:
            second = other.driver
            second.get(f"http://{address}/")
            await_full_image(second, edits)
            value = row(second, "Density").find_element(By.CSS_SELECTOR, "input.num").get_attribute("value")
            check(value == "0.2", "a second page sees the same state")
        finally:
            other.quit()

        if screenshot:
            driver.save_screenshot(screenshot)
        driver.find_element(By.ID, "download").click()
        saved = os.path.join(downloads, os.path.basename(scene))
        WebDriverWait(driver, TIMEOUT).until(lambda d: os.path.exists(saved))
        page_image = urllib.request.urlopen(f"http://{address}/full.pfm").read()
        rendered = os.path.join(work, "saved.pfm")
        subprocess.run([f"{build}/refhost/vq_render", "--module", f"{build}/module/vq_fog_e6.so", "--scene", saved,
                        "--width", str(WIDTH), "--height", str(HEIGHT), "--threads", str(THREADS), "--quiet",
                        "--no-progress", "--output", rendered], check=True, cwd=work)
        with open(rendered, "rb") as f:
            check(f.read() == page_image, "the saved scene renders to the page's last full-quality image, bit for bit")
    finally:
        if chromium:
            chromium.quit()
        server.send_signal(signal.SIGTERM)
        status = server.wait(timeout=TIMEOUT)
    check(status == 0, "the server stops on SIGTERM with status 0")


if __name__ == "__main__":
    main()
