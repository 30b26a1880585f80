#!/usr/bin/python3
"""The --serve page in headless Chromium: it loads, the image appears, an edit of "Density"
changes the image, a bad expression shows the command line's message beside its field and keeps
the image, a second page sees the same state, and "Save" downloads a scene that vq_render renders
to exactly the page's last full-quality image (the PFM bytes of /full.pfm, the floats as rendered).

Usage: page_test.py BUILD_DIR SCENE WORK_DIR [SCREENSHOT]"""
import os
import signal
import subprocess
import sys
import time
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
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


def browser(downloads):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=1400,900"):
        options.add_argument(argument)
    options.add_experimental_option("prefs", {"download.default_directory": downloads,
                                              "download.prompt_for_download": False})
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def canvas_state(driver):
    return driver.execute_script(
        "const c = document.getElementById('image');"
        "return [c.dataset.pass, c.dataset.edit, c.toDataURL()];")


def await_full_image(driver, edit):
    WebDriverWait(driver, TIMEOUT).until(lambda d: canvas_state(d)[:2] == ["full", str(edit)])
    return canvas_state(driver)[2]


def row(driver, key, slot=-1):
    return driver.find_element(By.CSS_SELECTOR, f'.row[data-slot="{slot}"][data-key="{key}"]')


def type_into(field, text):
    field.clear()
    field.send_keys(text + Keys.ENTER)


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
    driver = None
    try:
        driver = browser(downloads)
        driver.get(f"http://{address}/")
        first = await_full_image(driver, 0)
        check(driver.find_elements(By.CSS_SELECTOR, ".row[data-key]"), "the page lists the parameters")
        check(first.startswith("data:image/png"), "the image appears in full quality")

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

        second = browser(downloads)
        try:
            second.get(f"http://{address}/")
            await_full_image(second, 1)
            value = row(second, "Density").find_element(By.CSS_SELECTOR, "input.num").get_attribute("value")
            check(value == "0.2", "a second page sees the same state")
        finally:
            second.quit()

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
        if driver:
            driver.quit()
        server.send_signal(signal.SIGTERM)
        status = server.wait(timeout=TIMEOUT)
    check(status == 0, "the server stops on SIGTERM with status 0")


if __name__ == "__main__":
    main()
