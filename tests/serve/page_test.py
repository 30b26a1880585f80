#!/usr/bin/python3
"""The --serve page in headless Chromium: it loads, the image appears fitted to the window (and at
one image pixel to a screen pixel on asking), a parameter shows its description and unit as a
tooltip, an edit of "Density" changes the image, a bad expression shows the command line's
message beside its field and keeps the image, colour swatches show the colour through the sRGB curve, a colour given as an expression shows the expression and
keeps it when one number is edited, a second page sees the same state, "Save" downloads a scene
that vq_render renders to exactly the page's last full-quality image (the PFM bytes of /full.pfm,
the floats as rendered), and "Save image" downloads that image as the PNG --output writes. An
animated scene opens at its first frame, and its frame slider shows the frame --frames renders.

Usage: page_test.py BUILD_DIR SCENE ANIMATED_SCENE WORK_DIR [SCREENSHOT]"""
import json
import os
import signal
import socket
import subprocess
import sys
import time
import urllib.request

from selenium import webdriver
from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

WIDTH, HEIGHT, THREADS = 96, 54, 2
TIMEOUT = 60


def start_server(build, scene):
    # Started in the scene's folder and given its name, as a user does: the page shows that name.
    command = [f"{build}/refhost/vq_render", "--module", f"{build}/module/vq_fog_e6.so",
               "--scene", os.path.basename(scene),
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


def canvas_box(driver):
    return driver.execute_script(
        "const r = document.getElementById('image').getBoundingClientRect();"
        "const v = document.getElementById('view');"
        "return [r.width, r.height, v.clientWidth, v.clientHeight];")


def check_image_size(driver):
    width, height, room, tall = canvas_box(driver)
    check(width > 4 * WIDTH and width <= room and height <= tall and abs(width / height - WIDTH / HEIGHT) < 0.05,
          f"the image fits the window: {width:.0f} x {height:.0f} in {room} x {tall}")
    driver.find_element(By.ID, "actual-size").click()
    width, height = canvas_box(driver)[:2]
    check((width, height) == (WIDTH, HEIGHT), f"\"1:1 pixels\" shows the image at its size: {width} x {height}")
    driver.find_element(By.ID, "actual-size").click()


def srgb_hex(linear):
    """Hand-made sRGB codes: 0.95 -> 249 (f9), 0.97 -> 252 (fc), 1.0 -> 255 (ff)."""
    return "#" + "".join({0.95: "f9", 0.97: "fc", 1.0: "ff"}[v] for v in linear)


def check_colours(driver, address):
    picker = row(driver, "Absorbance").find_element(By.CSS_SELECTOR, "input.picker").get_attribute("value")
    check(picker == srgb_hex([0.95, 0.97, 1.0]),
          f"the swatch of [0.95, 0.97, 1.0] goes through the sRGB curve: {picker}")
    type_into(row(driver, "Reemission").find_element(By.CSS_SELECTOR, "input.expr"), '["0.5*altitude", 0.5, 0.25]')
    driver.find_element(By.ID, "file").click()  # leave the field, so that the panel follows the edit

    def rebuilt(d):
        fields = row(d, "Reemission").find_elements(By.CSS_SELECTOR, "input.channel")
        return fields if fields[0].get_attribute("disabled") else None
    # The row is built anew as the state arrives: a field found may be replaced before it is read.
    fields = WebDriverWait(driver, TIMEOUT, ignored_exceptions=[StaleElementReferenceException]).until(rebuilt)
    expression = row(driver, "Reemission").find_element(By.CSS_SELECTOR, "input.expr").get_attribute("value")
    check([f.get_attribute("value") for f in fields] == ["", "0.5", "0.25"] and "0.5*altitude" in expression,
          f"a colour given as an expression shows it: {expression}")
    type_into(fields[1], "0.75")

    def reemission(_):
        scene = json.load(urllib.request.urlopen(f"http://{address}/scene"))
        value = [p["value"] for p in scene["atmosphere"]["parameters"] if p["key"] == "Reemission"][0]
        return value if value != ["0.5*altitude", 0.5, 0.25] else None
    value = WebDriverWait(driver, TIMEOUT).until(reemission)
    check(value == ["0.5*altitude", 0.75, 0.25], f"editing one number keeps the expression of the others: {value}")


def check_animation(build, scene, work, downloads):
    """The animated scene at its first frame, then at frame 10 through the frame field."""
    server, address = start_server(build, scene)
    browser = None
    try:
        browser = Browser(downloads, os.path.join(work, "profile-3"))
        driver = browser.driver
        driver.get(f"http://{address}/")
        await_full_image(driver, 0)
        slider = driver.find_element(By.ID, "frame-slider")
        shown = [slider.get_attribute(a) for a in ("min", "max", "value")]
        check(driver.find_element(By.ID, "frames").is_displayed() and shown == ["1", "48", "1"],
              f"an animated scene opens at its first frame, with a slider over its frames: {shown}")
        type_into(driver.find_element(By.ID, "frame-number"), "10")
        await_settled(driver, address)
        page_image = urllib.request.urlopen(f"http://{address}/full.pfm").read()
        subprocess.run([f"{build}/refhost/vq_render", "--module", f"{build}/module/vq_fog_e6.so", "--scene", scene,
                        "--frames", "10-10", "--width", str(WIDTH), "--height", str(HEIGHT), "--threads",
                        str(THREADS), "--quiet", "--no-progress", "--output", "frame.####.pfm"], check=True, cwd=work)
        with open(os.path.join(work, "frame.0010.pfm"), "rb") as f:
            check(f.read() == page_image, "frame 10 on the page is the frame --frames 10-10 renders, bit for bit")
    finally:
        if browser:
            browser.quit()
        server.send_signal(signal.SIGTERM)
        server.wait(timeout=TIMEOUT)


def main():
    build, scene, animated, work = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
    screenshot = sys.argv[5] if len(sys.argv) > 5 else None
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
        check(not driver.find_element(By.ID, "frames").is_displayed(), "a still has no frame slider")
        check_image_size(driver)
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
        check_colours(driver, address)
        edits, edited = await_settled(driver, address)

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
            driver.find_element(By.ID, "file").click()  # no field in use: the panel follows the state
            settled = await_settled(driver, address)[0]
            WebDriverWait(driver, TIMEOUT).until(lambda d: d.execute_script("return shown.edits") == settled)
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

        await_settled(driver, address)
        driver.find_element(By.ID, "save-image").click()
        png = os.path.join(downloads, os.path.splitext(os.path.basename(scene))[0] + ".png")
        WebDriverWait(driver, TIMEOUT).until(lambda d: os.path.exists(png) and os.path.getsize(png) > 0)
        subprocess.run([f"{build}/refhost/vq_render", "--module", f"{build}/module/vq_fog_e6.so", "--scene", saved,
                        "--width", str(WIDTH), "--height", str(HEIGHT), "--threads", str(THREADS), "--quiet",
                        "--no-progress", "--output", "saved.png"], check=True, cwd=work)
        with open(png, "rb") as page_png, open(os.path.join(work, "saved.png"), "rb") as written:
            check(page_png.read() == written.read(), "\"Save image\" downloads the PNG --output writes, byte for byte")
    finally:
        if chromium:
            chromium.quit()
        server.send_signal(signal.SIGTERM)
        status = server.wait(timeout=TIMEOUT)
    check(status == 0, "the server stops on SIGTERM with status 0")
    check_animation(build, animated, work, downloads)


if __name__ == "__main__":
    main()
