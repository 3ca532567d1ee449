#!/usr/bin/env python3
"""Each translated help file (resources/quarrix_LANG.hlp) has every topic of
the English quarrix.hlp, and names the window's buttons, menu items, labels
and messages as the window does in that language: each such text the English
help names in bold or italics, the translated help names by the translation
that resources/translations/quarrix_LANG.ts gives it."""
import glob
import html
import os
import re
import sys
import xml.etree.ElementTree as ET

source = sys.argv[1]


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def plain(text):
    # "E&xtract" and "Extract" are the same name; "&amp;" is a real "&".
    return re.sub(r"&(?!&)", "", text).replace("&&", "&").strip()


def topics(text):
    return re.findall(r'<a name="([^"]+)">', text)


def named(text):
    """The texts in bold or italics, menu paths ("File > Preferences") split."""
    names = []
    for m in re.finditer(r"<(b|i)>(.*?)</\1>", text, re.S):
        inner = " ".join(html.unescape(re.sub(r"<[^>]+>", "", m.group(2))).split())
        names += [part.strip() for part in inner.split(" > ")]
    return names


english = read(os.path.join(source, "resources/quarrix.hlp"))
failures = []
for help_path in sorted(glob.glob(os.path.join(source, "resources/quarrix_*.hlp"))):
    lang = re.match(r"quarrix_(.+)\.hlp$", os.path.basename(help_path)).group(1)
    translated = read(help_path)
    name = os.path.basename(help_path)
    missing = [t for t in topics(english) if t not in topics(translated)]
    if missing:
        failures.append(f"{name} lacks the topics {', '.join(missing)} of quarrix.hlp")
    ts = os.path.join(source, f"resources/translations/quarrix_{lang}.ts")
    window = {}
    for message in ET.parse(ts).getroot().iter("message"):
        tr = message.find("translation")
        if tr is not None and tr.text and "%" not in message.find("source").text:
            window.setdefault(plain(message.find("source").text).lower(), set()).add(plain(tr.text))
    said = {n.lower() for n in named(translated)}
    for text in named(english):
        if text.lower() in window and not any(t.lower() in said for t in window[text.lower()]):
            failures.append(f'{name}: "{text}" is not named as the window names it: '
                            + " or ".join(f'"{t}"' for t in sorted(window[text.lower()])))

for failure in dict.fromkeys(failures):
    print(failure)
if failures:
    sys.exit(1)
print("the translated help files have every topic and the window's names")
