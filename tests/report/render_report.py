#!/usr/bin/python3
"""The report of a real map rendered by headless Chromium.

Writes the report of a map, checks that it loads nothing from elsewhere,
then has Chromium lay it out and take a screenshot (kept in OUT_DIR for a
person to look at) while its console is logged: any console error, failed
load or blocked resource fails the test. Exits 77 (skipped) when no Chromium
is installed.

usage: render_report.py TAVREL_CLI MAP OUT_DIR
"""
import os
import re
import shutil
import subprocess
import sys


def chromium():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    return None


def main():
    cli, map_path, out_dir = sys.argv[1:4]
    browser = chromium()
    if browser is None:
        print("no chromium: skipped")
        return 77
    os.makedirs(out_dir, exist_ok=True)
    html = os.path.join(out_dir, "report.html")
    shot = os.path.join(out_dir, "report.png")
    for path in (html, shot):
        if os.path.exists(path):
            os.remove(path)
    subprocess.run([cli, "report", map_path, "-o", html, "--quiet"], check=True)
    page = open(html, encoding="utf-8").read()

    # Self-contained: every src= and href= is a data: URI or a plain link to
    # a page (none here); no script, no stylesheet link, no url() in the style.
    for attr, value in re.findall(r'\b(src|href)\s*=\s*"([^"]*)"', page):
        if attr == "src" and not value.startswith("data:image/"):
            raise SystemExit(f"{attr}={value[:60]!r} is not inline")
        if attr == "href" and re.match(r"(file|data|javascript):", value):
            raise SystemExit(f"href={value[:60]!r} loads a resource")
    for banned in ("<script", "<link", "@import", "url("):
        if banned in page:
            raise SystemExit(f"the page holds {banned!r}")

    profile = os.path.join(out_dir, "chromium-profile")
    common = [browser, "--headless", "--disable-gpu", "--no-sandbox", "--hide-scrollbars",
              "--no-first-run", "--disable-extensions", f"--user-data-dir={profile}",
              "--enable-logging=stderr", "--v=0"]
    url = "file://" + os.path.abspath(html)
    run = subprocess.run(common + ["--window-size=1280,5800", f"--screenshot={shot}", url],
                         capture_output=True, text=True, timeout=180)
    log = run.stdout + run.stderr
    if run.returncode != 0 or not os.path.exists(shot):
        print(log)
        raise SystemExit(f"chromium failed ({run.returncode})")
    dom = subprocess.run(common + ["--dump-dom", url], capture_output=True, text=True,
                         timeout=180)
    log += dom.stderr
    if "</html>" not in dom.stdout or dom.stdout.count("<img") != page.count("<img"):
        raise SystemExit("chromium did not lay out the whole page")

    # What the page's console said (Chromium logs it as CONSOLE lines), and
    # resources it could not load.
    bad = [line for line in log.splitlines()
           if re.search(r"CONSOLE|Uncaught|Failed to load|net::ERR_|Not allowed to load", line)]
    if bad:
        print("\n".join(bad))
        raise SystemExit("the page's console shows errors")
    print(f"screenshot: {shot} ({os.path.getsize(shot)} bytes)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
